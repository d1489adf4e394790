#pragma once

// What the rack file says of a slot bridged to GPIO lines: the chip, and
// the lines that carry its inputs and outputs with how they are requested.
// Channel n of the slot is entry n of its line list; a list names each line
// by its offset on the chip or by its name, and names are looked up on the
// chip each time the lines are requested.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace bridge {

// A gpio slot's poll_ms unless the rack file says: the levels are read
// again only to check the edge events.
inline constexpr int kGpioPollMs = 100;

enum class GpioBias { AsIs, Disable, PullUp, PullDown };
enum class GpioDrive { PushPull, OpenDrain, OpenSource };

// One entry of di_lines or do_lines.
struct GpioLineRef {
    std::variant<unsigned, std::string> line; // offset or name
    int fileLine = 0;                         // of the rack file, for errors

    // "3" or "\"BUTTON1\"", as the rack file wrote it.
    std::string Text() const;
};

struct GpioSlot {
    std::string chip; // label, name (gpiochip0) or path
    std::vector<GpioLineRef> diLines;
    std::vector<GpioLineRef> doLines;
    bool diActiveLow = false;
    bool doActiveLow = false;
    GpioBias diBias = GpioBias::AsIs;
    GpioDrive doDrive = GpioDrive::PushPull;
    std::uint32_t doInitial = 0;

    // What zelsim shows: "gpio CHIP di 0-3 do 4-7".
    std::string EndpointText() const;
};

} // namespace bridge

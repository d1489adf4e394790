#pragma once

// The rack's wires and the faults of its modules, as the simulator side puts
// them on and shows them (SimulatorSide.h): a wire from DO channels of one
// slot to DI channels of another (or of the same one), stuck channels, a
// power cycle with its power-on word, and the host watchdog. Channels count
// from 1 here, as a user types them.

#include "Rack.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace backplane {

struct Wire {
    int fromSlot = 0;
    int fromFirst = 0; // the first DO channel
    int toSlot = 0;
    int toFirst = 0; // the first DI channel
    int width = 0;
    bool inverted = false;

    bool operator==(const Wire&) const = default;
};

// The DI channels of its slot that the wire drives, as a mask.
inline std::uint32_t DrivenInputs(const Wire& wire)
{
    return ChannelMask(wire.width) << (wire.toFirst - 1);
}

// The first of the wires that drives an input outside the mask too: taking
// the wires off the mask's inputs alone would cut through it, so zelsim
// unwire and the scenario runner refuse. None when each lies within.
std::optional<Wire> WireCutThrough(const std::vector<Wire>& wires, std::uint32_t inputs);

// Why a wire cannot be made; none when it can. The clashing wire names the
// one already driving an input, or one on the way round a loop.
enum class WireClash : std::uint8_t {
    None,
    EmptySlot,  // either end holds no module
    Bridged,    // either end is a real module
    OutOfRange, // a channel outside its module, or a width of 0
    Looped,     // the input follows its own output in loopback
    Driven,     // the input is driven by the clashing wire
    Loop,       // the driven slot's outputs already reach the driving one
};

struct WireCheck {
    WireClash clash = WireClash::None;
    Wire clashing{};
};

// The ends as zelsim wire takes them: "2:DO1-8" and "5:DI9-16" ("2:DO3" for
// one channel), and the wire as zelsim status shows it: "2:DO1-8 5:DI9-16",
// with " inverted" after an inverting one.
std::string DrivingEndText(const Wire& wire);
std::string DrivenEndText(const Wire& wire);
std::string WireText(const Wire& wire);

// Why the wire was refused, naming the clash, for zelsim and the scenario
// runner alike.
std::string WireClashText(const WireCheck& check, const Wire& wire);

enum class StuckLevel : std::uint8_t { High, Low, Off };

// A module's channels stuck at a level, whatever drives or writes them.
struct StuckChannels {
    std::uint32_t diHigh = 0;
    std::uint32_t diLow = 0;
    std::uint32_t doHigh = 0;
    std::uint32_t doLow = 0;

    bool Any() const { return (diHigh | diLow | doHigh | doLow) != 0; }
    bool operator==(const StuckChannels&) const = default;
};

enum class WatchdogState : std::uint8_t { Off, Armed, Tripped };

// The name a watchdog's state goes by wherever a user reads it (zelsim get,
// zelmqtt's state message).
constexpr const char* WatchdogStateName(WatchdogState state)
{
    switch (state) {
    case WatchdogState::Off:
        return "off";
    case WatchdogState::Armed:
        return "armed";
    case WatchdogState::Tripped:
        return "tripped";
    }
    return "?";
}

struct ModuleFaults {
    StuckChannels stuck;
    WatchdogState watchdog = WatchdogState::Off;
    std::uint32_t watchdogTimeoutMs = 0;
    std::uint32_t watchdogSafe = 0;
    // Within a power cycle's off time: every call on the slot fails.
    bool poweredOff = false;
    std::uint32_t powerOnWord = 0;

    bool operator==(const ModuleFaults&) const = default;
};

} // namespace backplane

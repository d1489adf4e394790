#pragma once

// What zelmqtt tells of a slot: the module's channels, its levels and
// latches as they stood at one instant, and whether it is bridged and its
// link up. Two reports compare equal when a subscriber would see nothing
// new, so that only a change is published.

#include "Backplane.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mqtt {

struct SlotReport {
    int slot = 0;
    bool empty = true;
    int diChannels = 0;
    int doChannels = 0;
    std::uint32_t di = 0;
    std::uint32_t doWord = 0;
    std::uint32_t diHigh = 0;
    std::uint32_t diLow = 0;
    std::uint32_t doHigh = 0;
    std::uint32_t doLow = 0;
    bool bridged = false;
    bool linkUp = true;
    // The module's faults and the wires into or out of the slot.
    backplane::ModuleFaults faults;
    std::vector<backplane::Wire> wires;

    bool operator==(const SlotReport&) const = default;
};

SlotReport ReportSlot(const backplane::Backplane& backplane, int slot);

// The retained state message: {"slot":N,"di_channels":16,...,"time":TIME},
// or {"slot":N,"empty":true}. The module's faults and wires are "stuck"
// ({"DI4":"high"}), "watchdog" ("off", "armed", "tripped") and "wires"
// ([{"from":"1:DO1-8","to":"3:DI1-8","inverted":false}]).
std::string StateMessage(const SlotReport& report, std::string_view time);

// Now in UTC as RFC 3339 with milliseconds: 2026-03-01T12:00:00.123Z.
std::string UtcTimeNow();

// "0x5": lower-case hex, as the state message and zelsim give words.
std::string HexWord(std::uint32_t word);

} // namespace mqtt

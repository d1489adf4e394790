#pragma once

// What sits in a slot and how it is set up: the module's channel counts, its
// loopback, whether zelbridge keeps it in step with a real device, and the
// calls made to fail on it.

#include "Rack.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace backplane {

// The calls whose failure can be injected per slot.
enum class FaultCall : std::uint8_t {
    Read,
    LatchHigh,
    LatchLow,
    Clear,
    Write,
};
inline constexpr int kFaultCallCount = 5;

// The name a fault call goes by wherever a user types or reads it (zelsim
// fault, scenario files, status lines).
constexpr const char* FaultCallName(FaultCall call)
{
    switch (call) {
    case FaultCall::Read:
        return "read";
    case FaultCall::LatchHigh:
        return "latch-high";
    case FaultCall::LatchLow:
        return "latch-low";
    case FaultCall::Clear:
        return "clear";
    case FaultCall::Write:
        return "write";
    }
    return "?";
}

// The call a name stands for, or nothing for a name that is none.
constexpr std::optional<FaultCall> FindFaultCall(std::string_view name)
{
    for (int call = 0; call < kFaultCallCount; ++call) {
        auto faultCall = static_cast<FaultCall>(call);
        if (name == FaultCallName(faultCall))
            return faultCall;
    }
    return std::nullopt;
}

struct SlotConfig {
    bool present = false;
    int diChannels = 0;
    int doChannels = 0;
    bool loopback = false;
    // A real module kept in step by zelbridge: its calls also need the
    // bridge and the device's link.
    bool bridged = false;
    // Wires into or out of the slot, or faults of the module (stuck
    // channels, a power cycle, the watchdog): see Rig.h.
    bool rigged = false;
    std::uint32_t faults = 0; // bit n: FaultCall n fails
    // DI channels driven by a wire, from this slot's outputs or another's;
    // known from the rack's wires, not from the config word.
    std::uint32_t wiredInputs = 0;

    bool operator==(const SlotConfig&) const = default;

    // A module with channel counts in range; the calls refuse anything else,
    // whatever another process may have stored.
    bool HoldsModule() const
    {
        return present && diChannels >= 1 && diChannels <= kMaxChannels && doChannels >= 1 &&
               doChannels <= kMaxChannels;
    }
    bool Faulted(FaultCall call) const { return (faults >> static_cast<int>(call) & 1) != 0; }

    // DI channels that follow a DO channel in loopback, and those the
    // simulator may drive: none of a bridged module, whose inputs are the
    // device's, nor a wired one.
    std::uint32_t LoopedInputs() const { return loopback ? ChannelMask(std::min(diChannels, doChannels)) : 0; }
    std::uint32_t FreeInputs() const { return bridged ? 0 : ChannelMask(diChannels) & ~LoopedInputs() & ~wiredInputs; }
};

} // namespace backplane

#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// What sits in a slot and how it is set up, packed into the slot's config
// word so that a call sees the module, its loopback and its faults in one
// atomic load. Only the simulator side changes a config word. Decoding is
// inline: every library call does it.

#include "BackplaneImage.h"

#include <algorithm>
#include <cstdint>

namespace zelsdk {

// The calls whose failure can be injected per slot.
enum class FaultCall : std::uint8_t {
    Read,
    LatchHigh,
    LatchLow,
    Clear,
    Write,
};
inline constexpr int kFaultCallCount = 5;

// Bit layout of the config word.
namespace config_word {
inline constexpr std::uint32_t kPresentBit = 1u << 0;
inline constexpr int kDiShift = 1;
inline constexpr int kDoShift = 7;
inline constexpr std::uint32_t kChannelFieldMask = 0x3f;
inline constexpr std::uint32_t kLoopbackBit = 1u << 13;
inline constexpr std::uint32_t kBridgedBit = 1u << 14;
inline constexpr int kFaultShift = 16;
inline constexpr std::uint32_t kFaultFieldMask = (1u << kFaultCallCount) - 1;
} // namespace config_word

struct SlotConfig {
    bool present = false;
    int diChannels = 0;
    int doChannels = 0;
    bool loopback = false;
    // A real module kept in step by zelbridge: its calls also need the
    // bridge and the device's link (BridgeLink.h).
    bool bridged = false;
    std::uint32_t faults = 0; // bit n: FaultCall n fails

    // Whether a word read from a file describes a slot with a module the
    // calls can use or an empty one; anything else is a corrupt file.
    static bool IsValidWord(std::uint32_t word);
    static SlotConfig Decode(std::uint32_t word);
    std::uint32_t Encode() const;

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
    // device's.
    std::uint32_t LoopedInputs() const { return loopback ? ChannelMask(std::min(diChannels, doChannels)) : 0; }
    std::uint32_t FreeInputs() const { return bridged ? 0 : ChannelMask(diChannels) & ~LoopedInputs(); }
};

inline SlotConfig SlotConfig::Decode(std::uint32_t word)
{
    using namespace config_word;
    SlotConfig config;
    config.present = (word & kPresentBit) != 0;
    config.diChannels = static_cast<int>(word >> kDiShift & kChannelFieldMask);
    config.doChannels = static_cast<int>(word >> kDoShift & kChannelFieldMask);
    config.loopback = (word & kLoopbackBit) != 0;
    config.bridged = (word & kBridgedBit) != 0;
    config.faults = word >> kFaultShift & kFaultFieldMask;
    return config;
}

} // namespace zelsdk

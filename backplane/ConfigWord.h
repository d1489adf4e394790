#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// A slot's config packed into the slot's config word, so that a call sees
// the module, its loopback and its faults in one atomic load. Only the
// simulator side changes a config word. Decoding is inline: every library
// call does it.

#include "SlotConfig.h"

#include <cstdint>

namespace zelsdk {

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

// Whether a word read from a file describes a slot with a module the calls
// can use or an empty one; anything else is a corrupt file.
bool IsValidConfigWord(std::uint32_t word);
std::uint32_t EncodeConfig(const SlotConfig& config);

inline SlotConfig DecodeConfig(std::uint32_t word)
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

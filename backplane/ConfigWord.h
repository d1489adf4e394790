#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// A slot's config packed into the slot's config word, so that a call sees
// the module, its loopback and its faults in one atomic load. Only the
// simulator side changes a config word. Decoding is inline: every library
// call does it.

#include "SlotConfig.h"

#include <algorithm>
#include <cstdint>

namespace backplane {

// Bit layout of the config word.
namespace config_word {
inline constexpr std::uint32_t kPresentBit = 1u << 0;
inline constexpr int kDiShift = 1;
inline constexpr int kDoShift = 7;
inline constexpr std::uint32_t kChannelFieldMask = 0x3f;
inline constexpr std::uint32_t kLoopbackBit = 1u << 13;
inline constexpr std::uint32_t kBridgedBit = 1u << 14;
// Wires or module faults (SlotRig.h): every call on the slot leaves the
// common paths for the rigged one.
inline constexpr std::uint32_t kRiggedBit = 1u << 15;
inline constexpr int kFaultShift = 16;
inline constexpr std::uint32_t kFaultFieldMask = (1u << kFaultCallCount) - 1;
} // namespace config_word

// Whether a word read from a file describes a slot with a module the calls
// can use or an empty one; anything else is a corrupt file.
bool IsValidConfigWord(std::uint32_t word);
std::uint32_t EncodeConfig(const SlotConfig& config);

// Whether a config word holds a module (SlotConfig::HoldsModule), neither
// rigged nor with the call faulted, with each total from 1 to the module's
// channels:
// the checks every library call makes, on the word as it is, with no branch
// between them. A call that needs no total of a side passes 1 for it. A
// word that fails is decoded and checked again, test by test, to say why.
inline bool ServesTotals(std::uint32_t word, FaultCall call, int diTotal, int doTotal)
{
    using namespace config_word;
    std::uint32_t diChannels = word >> kDiShift & kChannelFieldMask;
    std::uint32_t doChannels = word >> kDoShift & kChannelFieldMask;
    std::uint32_t faultBit = 1u << (kFaultShift + static_cast<int>(call));
    // A total below 1 wraps round to a count beyond any module's.
    bool diFits = static_cast<std::uint32_t>(diTotal) - 1 < diChannels;
    bool doFits = static_cast<std::uint32_t>(doTotal) - 1 < doChannels;
    // Counts of 1 to kMaxChannels: one less fits below kMaxChannels, a power
    // of two, on both sides at once.
    static_assert((kMaxChannels & (kMaxChannels - 1)) == 0);
    bool inRange = ((diChannels - 1) | (doChannels - 1)) < std::uint32_t{kMaxChannels};
    return ((word & (kPresentBit | kRiggedBit | faultBit)) == kPresentBit) & diFits & doFits & inRange;
}

// SlotConfig::LoopedInputs of a word that ServesTotals passed.
inline std::uint32_t LoopedInputsOf(std::uint32_t word)
{
    using namespace config_word;
    if ((word & kLoopbackBit) == 0)
        return 0;
    int diChannels = static_cast<int>(word >> kDiShift & kChannelFieldMask);
    int doChannels = static_cast<int>(word >> kDoShift & kChannelFieldMask);
    return ~std::uint32_t{0} >> (kMaxChannels - std::min(diChannels, doChannels));
}

inline bool IsBridgedWord(std::uint32_t word)
{
    return (word & config_word::kBridgedBit) != 0;
}

inline bool IsRiggedWord(std::uint32_t word)
{
    return (word & config_word::kRiggedBit) != 0;
}

inline SlotConfig DecodeConfig(std::uint32_t word)
{
    using namespace config_word;
    SlotConfig config;
    config.present = (word & kPresentBit) != 0;
    config.diChannels = static_cast<int>(word >> kDiShift & kChannelFieldMask);
    config.doChannels = static_cast<int>(word >> kDoShift & kChannelFieldMask);
    config.loopback = (word & kLoopbackBit) != 0;
    config.bridged = (word & kBridgedBit) != 0;
    config.rigged = (word & kRiggedBit) != 0;
    config.faults = word >> kFaultShift & kFaultFieldMask;
    return config;
}

} // namespace backplane

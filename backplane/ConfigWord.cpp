/*
 * Packs a slot's config into one 32-bit word and checks whether such a word describes a possible
 * slot.
 */
#include "ConfigWord.h"

namespace backplane {

using namespace config_word;

bool IsValidConfigWord(std::uint32_t word)
{
    constexpr std::uint32_t usedBits = kPresentBit | kChannelFieldMask << kDiShift | kChannelFieldMask << kDoShift |
                                       kLoopbackBit | kBridgedBit | kRiggedBit | kFaultFieldMask << kFaultShift;
    // Checked on the raw word, before decoding, which would otherwise lose sight of stray bits.
    if ((word & ~usedBits) != 0)
        return false;
    SlotConfig config = DecodeConfig(word);
    if (config.present)
        return config.HoldsModule() && !(config.bridged && (config.loopback || config.rigged));
    // The faults are not tested, so an empty slot may still carry them.
    return config.diChannels == 0 && config.doChannels == 0 && !config.loopback && !config.bridged && !config.rigged;
}

std::uint32_t EncodeConfig(const SlotConfig& config)
{
    std::uint32_t word = 0;
    if (config.present)
        word |= kPresentBit;
    // The mask keeps an oversized count out of the neighbouring fields but cuts it down silently,
    // so callers must check ranges beforehand.
    word |= (static_cast<std::uint32_t>(config.diChannels) & kChannelFieldMask) << kDiShift;
    word |= (static_cast<std::uint32_t>(config.doChannels) & kChannelFieldMask) << kDoShift;
    if (config.loopback)
        word |= kLoopbackBit;
    if (config.bridged)
        word |= kBridgedBit;
    if (config.rigged)
        word |= kRiggedBit;
    word |= (config.faults & kFaultFieldMask) << kFaultShift;
    return word;
}

} // namespace backplane

/*
 * Packs a slot's setup into its config word and judges whether a word could describe a real slot.
 * Encode masks each field to its width and does not check ranges; IsValidWord does that by
 * decoding the word.
 */
#include "SlotConfig.h"

namespace zelsdk {

using namespace config_word;

bool SlotConfig::IsValidWord(std::uint32_t word)
{
    // Bits 0 to 14 and 16 to 20, so a word with bit 15 or anything above bit 20 set is rejected.
    constexpr std::uint32_t usedBits = kPresentBit | kChannelFieldMask << kDiShift | kChannelFieldMask << kDoShift |
                                       kLoopbackBit | kBridgedBit | kFaultFieldMask << kFaultShift;
    if ((word & ~usedBits) != 0)
        return false;
    SlotConfig config = Decode(word);
    if (config.present)
        return config.HoldsModule() && !(config.bridged && config.loopback);
    // Faults are not looked at, since an empty slot may keep them after its module is removed.
    return config.diChannels == 0 && config.doChannels == 0 && !config.loopback && !config.bridged;
}

std::uint32_t SlotConfig::Encode() const
{
    std::uint32_t word = 0;
    if (present)
        word |= kPresentBit;
    word |= (static_cast<std::uint32_t>(diChannels) & kChannelFieldMask) << kDiShift;
    word |= (static_cast<std::uint32_t>(doChannels) & kChannelFieldMask) << kDoShift;
    if (loopback)
        word |= kLoopbackBit;
    if (bridged)
        word |= kBridgedBit;
    word |= (faults & kFaultFieldMask) << kFaultShift;
    return word;
}

} // namespace zelsdk

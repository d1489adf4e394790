#include "SlotConfig.h"

namespace zelsdk {

using namespace config_word;

bool SlotConfig::IsValidWord(std::uint32_t word)
{
    constexpr std::uint32_t usedBits = kPresentBit | kChannelFieldMask << kDiShift | kChannelFieldMask << kDoShift |
                                       kLoopbackBit | kFaultFieldMask << kFaultShift;
    if ((word & ~usedBits) != 0)
        return false;
    SlotConfig config = Decode(word);
    if (config.present)
        return config.HoldsModule();
    return config.diChannels == 0 && config.doChannels == 0 && !config.loopback;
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
    word |= (faults & kFaultFieldMask) << kFaultShift;
    return word;
}

} // namespace zelsdk

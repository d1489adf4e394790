#pragma once

// The rack as every program of the backplane sees it: seven slots, modules
// of 1 to 32 channels each way, and words whose bit n-1 is channel n.

#include <cstdint>

namespace backplane {

inline constexpr int kSlotCount = 7;
inline constexpr int kMaxChannels = 32;

// The bits of channels 1 to count.
inline constexpr std::uint32_t ChannelMask(int count)
{
    if (count <= 0)
        return 0;
    return count >= kMaxChannels ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1;
}

// A slot's inputs and outputs, or its latches of one kind, as one pair.
struct WordPair {
    std::uint32_t diWord;
    std::uint32_t doWord;
};

// The word with the channels in the mask taken from word and the others
// kept from old: a write of some channels alone.
inline constexpr std::uint32_t MergeChannels(std::uint32_t old, std::uint32_t channels, std::uint32_t word)
{
    return (old & ~channels) | (word & channels);
}

} // namespace backplane

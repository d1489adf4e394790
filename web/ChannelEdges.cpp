/*
 * Compares two snapshots of one slot bit by bit and lists what happened in between, the DI
 * channels first and then the DO channels, each in rising channel order. EdgesBetween settles
 * whether the snapshots are comparable, and AddEdges does the work once for each direction.
 */
#include "ChannelEdges.h"

namespace web {

namespace {

struct ChannelWords {
    std::uint32_t level;
    std::uint32_t high;
    std::uint32_t low;
};

// At most one edge is added per channel. Channel n is bit n-1, so channels must not exceed 32,
// where the shift would be undefined.
void AddEdges(int slot, bool output, int channels, ChannelWords before, ChannelWords after, std::uint64_t time,
              std::vector<ChannelEdge>& edges)
{
    for (int channel = 1; channel <= channels; ++channel) {
        std::uint32_t bit = std::uint32_t{1} << (channel - 1);
        int level = (after.level & bit) != 0 ? 1 : 0;
        // Only a latch that was clear in the earlier snapshot counts. With the level 0 in both and
        // the high latch going from 0 to 1, the result is a pulse of level 1.
        bool rose = (after.high & bit) != 0 && (before.high & bit) == 0;
        bool fell = (after.low & bit) != 0 && (before.low & bit) == 0;
        if ((before.level & bit) != (after.level & bit))
            edges.push_back({time, slot, output, channel, level, false});
        else if ((level == 0 && rose) || (level == 1 && fell))
            edges.push_back({time, slot, output, channel, 1 - level, true});
    }
}

} // namespace

std::vector<ChannelEdge> EdgesBetween(int slot, const backplane::SlotSnapshot& before,
                                      const backplane::SlotSnapshot& after, std::uint64_t time)
{
    std::vector<ChannelEdge> edges;
    const backplane::SlotConfig& config = after.config;
    if (!config.HoldsModule() || config.diChannels != before.config.diChannels ||
        config.doChannels != before.config.doChannels || !before.config.HoldsModule())
        return edges;
    AddEdges(slot, false, config.diChannels,
             {before.levels.diWord, before.highLatches.diWord, before.lowLatches.diWord},
             {after.levels.diWord, after.highLatches.diWord, after.lowLatches.diWord}, time, edges);
    AddEdges(slot, true, config.doChannels, {before.levels.doWord, before.highLatches.doWord, before.lowLatches.doWord},
             {after.levels.doWord, after.highLatches.doWord, after.lowLatches.doWord}, time, edges);
    return edges;
}

} // namespace web

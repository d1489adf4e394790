#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The atomic steps on one slot's shared words, used by both the library
// calls and the simulator side. Level words change only by compare-and-swap
// and the edges of each change are or-ed into the latch words by the one
// caller that made it, so no edge is lost however many processes write at
// once, and nothing is ever held that a killed process could leave behind.
// Inline, because they run inside every call.

#include "BackplaneImage.h"
#include "SlotConfig.h"

#include <cstdint>

namespace zelsdk {

struct WordPair {
    std::uint32_t diWord;
    std::uint32_t doWord;
};

inline SlotConfig LoadConfig(SlotState& state)
{
    return SlotConfig::Decode(Shared(state.config).load());
}

// A packed pair cut to the channels asked for.
inline WordPair Masked(std::uint64_t packed, int diCount, int doCount)
{
    return WordPair{DiHalf(packed) & ChannelMask(diCount), DoHalf(packed) & ChannelMask(doCount)};
}

// The looped inputs take the levels of their outputs.
inline std::uint64_t FollowOutputs(std::uint64_t levels, const SlotConfig& config)
{
    std::uint32_t looped = config.LoopedInputs();
    std::uint32_t diWord = (DiHalf(levels) & ~looped) | (DoHalf(levels) & looped);
    return PackWords(diWord, DoHalf(levels));
}

inline void LatchEdges(SlotState& state, std::uint64_t before, std::uint64_t after)
{
    std::uint64_t rising = ~before & after;
    std::uint64_t falling = before & ~after;
    if (rising != 0)
        Shared(state.highLatches).fetch_or(rising);
    if (falling != 0)
        Shared(state.lowLatches).fetch_or(falling);
}

// Applies a change to the slot's levels in one atomic step and latches the
// edges it made. Each compare-and-swap that succeeds owns exactly the
// transition from the word it replaced, so concurrent changes never lose or
// double an edge.
template <typename Change>
void ApplyChange(SlotState& state, const SlotConfig& config, Change change)
{
    std::atomic_ref<std::uint64_t> levels = Shared(state.levels);
    std::uint64_t before = levels.load();
    std::uint64_t after = 0;
    do {
        after = FollowOutputs(change(before), config);
    } while (!levels.compare_exchange_weak(before, after));
    LatchEdges(state, before, after);
}

// Brings the looped inputs to the outputs, latching their edges.
inline void SyncLoopedInputs(SlotState& state, const SlotConfig& config)
{
    ApplyChange(state, config, [](std::uint64_t levels) { return levels; });
}

// ApplyChange for a change computed with a config read before it. Loopback
// switched on after that read may have synchronised the inputs before this
// change landed, so bring them along here: either this load of the config
// sees the switch, or the switch's own synchronisation sees this change.
template <typename Change>
void ChangeLevels(SlotState& state, const SlotConfig& config, Change change)
{
    ApplyChange(state, config, change);
    if (!config.loopback) {
        SlotConfig now = LoadConfig(state);
        if (now.loopback)
            SyncLoopedInputs(state, now);
    }
}

} // namespace zelsdk

#include "SlotWords.h"

namespace zelsdk {

std::optional<std::uint64_t> SettleLevels(SlotState& state, std::uint32_t looped)
{
    if (!slot_words::Settle(state))
        return std::nullopt;
    std::uint64_t levels = LoadValue(state.levels);
    if (FollowsOutputs(levels, looped))
        return levels;
    // Loopback may have been switched off since the config was read.
    SlotConfig now = LoadConfig(state);
    if (now.loopback && !SyncLoopedInputs(state, now))
        return std::nullopt;
    return LoadValue(state.levels);
}

} // namespace zelsdk

#include "SlotWords.h"

namespace backplane {

namespace slot_words {

std::optional<SettledSlot> SettleSlowly(SlotState& state)
{
    std::optional<SettledSlot> previous;
    ContentionBackoff patience(kLongestWaitForWriter);
    for (;;) {
        // Levels first: the intent read after them is at least as new.
        SettledSlot seen{LoadTogether(state.levels), LoadTogether(state.intent)};
        std::uint64_t change = ChangeNumber(seen.intent.seq);
        if (change == seen.levels.seq)
            return seen;
        if (change == seen.levels.seq + 1) {
            // Most likely its writer finishes it in a moment; finishing it
            // here too would only take the slot's line from that writer.
            if (!patience.Spent()) {
                patience.Wait();
                continue;
            }
            // Finished on its writer's behalf, unrecorded and unannounced:
            // a writer that is only slow records and announces it once its
            // claim returns; one that was killed left neither, and the
            // change is seen by whoever looks next.
            FinishChange(state, seen.levels, seen.intent);
            continue;
        }
        // Another change got between the two reads, unless nothing moved.
        if (previous && Wide(previous->levels) == Wide(seen.levels) && Wide(previous->intent) == Wide(seen.intent))
            return std::nullopt;
        previous = seen;
    }
}

} // namespace slot_words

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

} // namespace backplane

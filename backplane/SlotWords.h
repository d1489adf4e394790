#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The atomic steps on one slot's shared words, used by both the library
// calls and the simulator side. A change of the levels is numbered and goes
// in three steps, each one compare-and-swap on a SequencedWord:
//
//   1. claim: the slot's intent takes the change's number and what it does
//      (the target levels, the inputs a pulse toggles and toggles back, or a
//      clear of the latches);
//   2. latch: the change's rising and falling edges are or-ed into the latch
//      words, each of which also records the number it has taken in; the
//      inputs and the outputs have a word each, so that a change of one side
//      alone, as a write of the outputs is, latches in one step;
//   3. publish: the levels take the target and the change's number.
//
// A clear of the latches is a change too, which empties the latch words in
// step 2 and leaves the levels as they are: so a clear and a change of the
// levels never overlap, and a clear empties every edge of a change or none.
//
// Only one change can be claimed at a time, and everything steps 2 and 3 need
// is in the slot's words. So whoever next touches the slot, a call or zelsim,
// finishes a change that a killed or stopped process left after step 1, and
// no step is done twice: a process killed at any instruction leaves the slot
// as before the change or, once the next caller has been by, as after it,
// with every edge of it latched. Nothing is ever held. A caller that meets
// a change under way first gives its writer a moment to finish it, and a
// writer that loses a claim waits a little before trying again, so that
// writers sharing a slot do not all work on its cache line at once.
//
// A change of a rigged slot (wires, module faults: SlotRig.h) is marked so
// in its intent, and whoever finishes it finishes it as SlotRig.h says: no
// edge of a stuck channel is latched, and before the levels are published
// the inputs its outputs drive are brought along, each as a numbered change
// of its own slot, so that the driving slot publishes only once every
// driven slot shows the change.
//
// Inline, because they run inside every call.

#include "BackplaneImage.h"
#include "ChangeEvent.h"
#include "ConfigWord.h"
#include "ContentionBackoff.h"
#include "SequencedWord.h"

#include <array>
#include <cstdint>
#include <optional>

namespace backplane {

// Marks a claimed change as a pulse or a clear; the rest of the intent's seq
// is the change's number.
inline constexpr std::uint64_t kPulseIntent = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kClearIntent = std::uint64_t{1} << 62;
// A change of a rigged slot, finished by FinishRiggedChange. A rigged clear
// publishes the levels its intent holds (a power cycle's outputs).
inline constexpr std::uint64_t kRiggedIntent = std::uint64_t{1} << 61;
inline constexpr std::uint64_t kChangeMarks = kPulseIntent | kClearIntent | kRiggedIntent;

inline SlotConfig LoadConfig(SlotState& state)
{
    return DecodeConfig(Shared(state.config).load());
}

// A packed pair cut to the channels asked for.
inline WordPair Masked(std::uint64_t packed, int diCount, int doCount)
{
    return WordPair{DiHalf(packed) & ChannelMask(diCount), DoHalf(packed) & ChannelMask(doCount)};
}

// ChannelMask of a total checked to be 1 to kMaxChannels, in one load: a
// shift by a count in a register takes moves around it on x86.
inline constexpr auto kTotalMasks = [] {
    std::array<std::uint32_t, kMaxChannels + 1> masks{};
    for (int total = 0; total <= kMaxChannels; ++total)
        masks[static_cast<std::size_t>(total)] = ChannelMask(total);
    return masks;
}();

inline std::uint32_t TotalMask(int total)
{
    return kTotalMasks[static_cast<std::size_t>(total)];
}

// Masked for totals checked to be 1 to kMaxChannels, as every call's are.
inline WordPair MaskedToTotals(std::uint64_t packed, int diTotal, int doTotal)
{
    return WordPair{DiHalf(packed) & TotalMask(diTotal), DoHalf(packed) & TotalMask(doTotal)};
}

// The looped inputs (SlotConfig::LoopedInputs) take the levels of their
// outputs.
inline std::uint64_t FollowOutputs(std::uint64_t levels, std::uint32_t looped)
{
    std::uint32_t diWord = (DiHalf(levels) & ~looped) | (DoHalf(levels) & looped);
    return PackWords(diWord, DoHalf(levels));
}

inline std::uint64_t FollowOutputs(std::uint64_t levels, const SlotConfig& config)
{
    return FollowOutputs(levels, config.LoopedInputs());
}

inline bool FollowsOutputs(std::uint64_t levels, std::uint32_t looped)
{
    return FollowOutputs(levels, looped) == levels;
}

// A latch word holds one side's (the inputs' or the outputs') rising edges
// in its low half and its falling edges in its high half.
namespace latch_word {

inline constexpr std::uint64_t Pack(std::uint32_t rising, std::uint32_t falling)
{
    return static_cast<std::uint64_t>(falling) << 32 | rising;
}

inline constexpr std::uint32_t Rising(std::uint64_t word)
{
    return static_cast<std::uint32_t>(word);
}

inline constexpr std::uint32_t Falling(std::uint64_t word)
{
    return static_cast<std::uint32_t>(word >> 32);
}

} // namespace latch_word

namespace slot_words {

// The number of the change an intent's seq names.
inline std::uint64_t ChangeNumber(std::uint64_t intentSeq)
{
    return intentSeq & ~kChangeMarks;
}

// Step 2 for one latch word: or in the change's edges unless the word has
// already taken that change in. A word that has taken in a later change has
// taken in this one too, or the change made no edge for it.
inline void LatchEdges(SequencedWord& latch, std::uint64_t edges, std::uint64_t change)
{
    if (edges == 0)
        return;
    for (;;) {
        std::uint64_t takenIn = LoadSeq(latch);
        if (takenIn >= change)
            return;
        std::uint64_t bits = LoadValue(latch);
        if (CompareAndSwap(latch, SequencedWord{bits, takenIn}, SequencedWord{bits | edges, change}))
            return;
    }
}

// Step 2 of a clear for one latch word: empty it unless it has already
// taken the clear in.
inline void EmptyLatches(SequencedWord& latch, std::uint64_t change)
{
    for (;;) {
        std::uint64_t takenIn = LoadSeq(latch);
        if (takenIn >= change)
            return;
        std::uint64_t bits = LoadValue(latch);
        if (CompareAndSwap(latch, SequencedWord{bits, takenIn}, SequencedWord{0, change}))
            return;
    }
}

// Steps 2 and 3 of a claimed change that latches these edges and publishes
// the target.
[[gnu::always_inline]] inline void LatchAndPublish(SlotState& state, SequencedWord from, std::uint64_t rising,
                                                   std::uint64_t falling, std::uint64_t target, std::uint64_t change)
{
    LatchEdges(state.diLatches, latch_word::Pack(DiHalf(rising), DiHalf(falling)), change);
    LatchEdges(state.doLatches, latch_word::Pack(DoHalf(rising), DoHalf(falling)), change);
    CompareAndSwap(state.levels, from, SequencedWord{target, change});
}

// Steps 2 and 3 of a claimed change of the levels to the target, neither a
// pulse nor a clear, numbered change.
[[gnu::always_inline]] inline void FinishLevelsChange(SlotState& state, SequencedWord from, std::uint64_t target,
                                                      std::uint64_t change)
{
    LatchAndPublish(state, from, ~from.value & target, from.value & ~target, target, change);
}

// Steps 2 and 3 of a claimed change marked kRiggedIntent (SlotRig.cpp).
void FinishRiggedChange(SlotState& state, SequencedWord from, SequencedWord intent);

// Steps 2 and 3 of the claimed change, from the levels it starts from.
// Inlined into every change, where the kind of the intent is known.
[[gnu::always_inline]] inline void FinishChange(SlotState& state, SequencedWord from, SequencedWord intent)
{
    std::uint64_t change = ChangeNumber(intent.seq);
    if ((intent.seq & kRiggedIntent) != 0) [[unlikely]] {
        FinishRiggedChange(state, from, intent);
    } else if ((intent.seq & kClearIntent) != 0) {
        EmptyLatches(state.diLatches, change);
        EmptyLatches(state.doLatches, change);
        CompareAndSwap(state.levels, from, SequencedWord{from.value, change});
    } else if ((intent.seq & kPulseIntent) != 0) {
        LatchAndPublish(state, from, intent.value, intent.value, from.value, change);
    } else {
        FinishLevelsChange(state, from, intent.value, change);
    }
}

// Pause instructions (see ContentionBackoff.h): the longest wait for a
// change's own writer before finishing it, and the longest wait after losing
// the claim to another writer.
inline constexpr std::uint32_t kLongestWaitForWriter = 8;
inline constexpr std::uint32_t kLongestClaimBackoff = 256;

// The slot's levels and intent once no change is left half done.
struct SettledSlot {
    SequencedWord levels;
    SequencedWord intent;
};

// Finishes whatever change is claimed and not yet published. nullopt for
// words that no run of the steps can produce (a corrupt file, or one that
// another process scribbled on): the caller fails instead of waiting on them.
std::optional<SettledSlot> SettleSlowly(SlotState& state);

// Settle, for the common case of a slot with no change under way, inline;
// the rest out of line.
inline std::optional<SettledSlot> Settle(SlotState& state)
{
    // Levels first: the intent read after them is at least as new.
    SettledSlot seen{LoadTogether(state.levels), LoadTogether(state.intent)};
    if (ChangeNumber(seen.intent.seq) == seen.levels.seq) [[likely]]
        return seen;
    return SettleSlowly(state);
}

// Step 1 and then the rest; false when the slot's words are corrupt.
// A change that turns out to change nothing is not made.
template <typename Change>
bool ClaimAndFinish(SlotState& state, Change change)
{
    ContentionBackoff backoff(kLongestClaimBackoff);
    for (;;) {
        std::optional<SettledSlot> settled = Settle(state);
        if (!settled)
            return false;
        std::optional<SequencedWord> intent = change(settled->levels);
        if (!intent)
            return true;
        if (CompareAndSwap(state.intent, settled->intent, *intent)) {
            // The levels cannot have moved since they were read: only the
            // change just claimed may publish next.
            FinishChange(state, settled->levels, *intent);
            return true;
        }
        backoff.Wait();
    }
}

// The next change's number, with its mark (0, kPulseIntent or kClearIntent).
inline std::uint64_t NextChange(const SequencedWord& levels, std::uint64_t mark)
{
    return (levels.seq + 1) | mark;
}

} // namespace slot_words

// A change of the levels handed out of line to the rigged path, by
// reference: it lives no longer than the call it is given to.
class LevelsFunction {
public:
    template <typename Change>
    explicit LevelsFunction(Change& change)
        : change_(&change),
          call_([](void* change, std::uint64_t levels) { return (*static_cast<Change*>(change))(levels); })
    {
    }
    std::uint64_t operator()(std::uint64_t levels) const { return call_(change_, levels); }

private:
    void* change_;
    std::uint64_t (*call_)(void*, std::uint64_t);
};

// ApplyChange on a rigged slot (SlotRig.cpp): the target as its wires and
// stuck channels make it.
bool ApplyRiggedChange(SlotState& state, LevelsFunction change, LevelChange* seen);

// Applies a change of the levels, computed from the levels it replaces, as
// one numbered change, with the looped inputs following their outputs.
// The levels it replaced and those it made go to seen, when given.
template <typename Change>
bool ApplyChange(SlotState& state, const SlotConfig& config, Change change, LevelChange* seen = nullptr)
{
    if (config.rigged) [[unlikely]]
        return ApplyRiggedChange(state, LevelsFunction(change), seen);
    return slot_words::ClaimAndFinish(state, [&](const SequencedWord& levels) -> std::optional<SequencedWord> {
        std::uint64_t target = FollowOutputs(change(levels.value), config);
        if (seen != nullptr)
            *seen = {levels.value, target};
        if (target == levels.value)
            return std::nullopt;
        return SequencedWord{target, slot_words::NextChange(levels, 0)};
    });
}

// Toggles the inputs in the mask and toggles them back, as one change: the
// levels stay, and both edges of every pulsed input are latched (but a
// stuck one's, on a rigged slot).
inline bool PulseLevels(SlotState& state, const SlotConfig& config, std::uint32_t mask, LevelChange& seen)
{
    std::uint64_t mark = config.rigged ? kPulseIntent | kRiggedIntent : kPulseIntent;
    return slot_words::ClaimAndFinish(state, [&](const SequencedWord& levels) -> std::optional<SequencedWord> {
        seen = {levels.value, levels.value};
        if (mask == 0)
            return std::nullopt;
        return SequencedWord{PackWords(mask, 0), slot_words::NextChange(levels, mark)};
    });
}

// Brings the looped inputs to the outputs, latching their edges.
inline bool SyncLoopedInputs(SlotState& state, const SlotConfig& config, LevelChange* seen = nullptr)
{
    return ApplyChange(
        state, config, [](std::uint64_t levels) { return levels; }, seen);
}

// SettledLevels for a slot where a change is under way or was cut short, or
// whose looped inputs are not where their outputs are.
std::optional<std::uint64_t> SettleLevels(SlotState& state, std::uint32_t looped);

// The levels with no change left half done and the looped inputs (those of
// the config the caller read) where their outputs are, which a killed change
// of loopback may have left behind. nullopt for corrupt words. Inline for
// the common case of a settled slot: three loads from one cache line.
inline std::optional<std::uint64_t> SettledLevels(SlotState& state, std::uint32_t looped)
{
    if (slot_words::ChangeNumber(LoadSeq(state.intent)) == LoadSeq(state.levels)) [[likely]] {
        std::uint64_t levels = LoadValue(state.levels);
        if (looped == 0 || FollowsOutputs(levels, looped)) [[likely]]
            return levels;
    }
    return SettleLevels(state, looped);
}

// The high (rising) or low (falling) latches of inputs and outputs, packed
// as the levels are.
inline std::uint64_t LatchesOfKind(std::uint64_t inputs, std::uint64_t outputs, bool high)
{
    if (high)
        return PackWords(latch_word::Rising(inputs), latch_word::Rising(outputs));
    return PackWords(latch_word::Falling(inputs), latch_word::Falling(outputs));
}

// The latches of one kind with no change under way, so that the inputs'
// and the outputs' words hold every edge of the same changes: read while
// the last change claimed is published and no other is claimed. looped as
// for SettledLevels. nullopt for corrupt words.
inline std::optional<std::uint64_t> SettledLatches(SlotState& state, std::uint32_t looped, bool high)
{
    for (;;) {
        std::uint64_t claimed = LoadSeq(state.intent);
        bool settled = slot_words::ChangeNumber(claimed) == LoadSeq(state.levels) &&
                       (looped == 0 || FollowsOutputs(LoadValue(state.levels), looped));
        if (!settled) [[unlikely]] {
            // Finish what a change cut short left (SettledLevels), then read
            // the latches if no other change came meanwhile.
            if (!SettleLevels(state, looped))
                return std::nullopt;
            claimed = LoadSeq(state.intent);
            if (slot_words::ChangeNumber(claimed) != LoadSeq(state.levels))
                continue;
        }
        std::uint64_t inputs = LoadValue(state.diLatches);
        std::uint64_t outputs = LoadValue(state.doLatches);
        if (LoadSeq(state.intent) == claimed) [[likely]]
            return LatchesOfKind(inputs, outputs, high);
    }
}

// Empties the latches of inputs and outputs, as one change; false when the
// slot's words are corrupt.
inline bool ClearLatchWords(SlotState& state, LevelChange* seen = nullptr)
{
    return slot_words::ClaimAndFinish(state, [seen](const SequencedWord& levels) -> std::optional<SequencedWord> {
        if (seen != nullptr)
            *seen = {levels.value, levels.value};
        return SequencedWord{0, slot_words::NextChange(levels, kClearIntent)};
    });
}

// ApplyChange for a change computed with a config read before it. Loopback
// switched on after that read, or a wire or fault put on the slot, may have
// synchronised the slot before this change landed, so bring it along here:
// either this load of the config sees the switch, or the switch's own
// synchronisation sees this change.
template <typename Change>
bool ChangeLevels(SlotState& state, const SlotConfig& config, Change change, LevelChange* seen = nullptr)
{
    if (!ApplyChange(state, config, change, seen))
        return false;
    if (!config.loopback || !config.rigged) {
        std::uint32_t now = Shared(state.config).load();
        std::uint32_t had =
            (config.loopback ? config_word::kLoopbackBit : 0) | (config.rigged ? config_word::kRiggedBit : 0);
        std::uint32_t switched = now & ~had & (config_word::kLoopbackBit | config_word::kRiggedBit);
        if (switched != 0) [[unlikely]] {
            LevelChange synced;
            if (!SyncLoopedInputs(state, DecodeConfig(now), &synced))
                return false;
            if (seen != nullptr)
                seen->after = synced.after;
        }
    }
    return true;
}

} // namespace backplane

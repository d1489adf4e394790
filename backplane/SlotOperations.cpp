/*
 * Changes and reads the slots' state in the shared image: config word, levels, latches and intent.
 * Calls judge a slot by its config word, so an insert prepares the other words first and stores
 * the config last, while a removal clears the rig before it empties the config. Changes end by
 * announcing themselves, apart from the open fault, which only sets a flag in the header. A config
 * is loaded, altered and stored back in separate steps, so two changers at once could lose an
 * update; the admin lock has to keep them apart.
 */
#include "SlotOperations.h"

#include "CallTrace.h"
#include "DefaultRack.h"

#include <algorithm>
#include <cassert>

namespace backplane {

namespace {

// The two halves are loaded separately and may not belong together; the swap then fails and the
// loop reads them again.
void StoreWord(SequencedWord& word, SequencedWord desired)
{
    while (!CompareAndSwap(word, SequencedWord{LoadValue(word), LoadSeq(word)}, desired)) {
    }
}

// Levels and latches to 0, numbered past every change the words have seen,
// so that no step of an older change, nor a corrupt number, can land on them.
// For a slot no call may use (no module in it), under the admin lock; a
// reset or an insert cut short here leaves the slot empty, and the next one
// numbers its words afresh.
void ZeroWords(SlotState& state, std::uint32_t outputs = 0)
{
    // The intent's number can carry marks, which are stripped before comparing. The result is
    // masked too, so that adding 1 to a corrupt number cannot set a mark.
    std::uint64_t newest = std::max({LoadSeq(state.levels), slot_words::ChangeNumber(LoadSeq(state.intent)),
                                     LoadSeq(state.diLatches), LoadSeq(state.doLatches)});
    SequencedWord zero{0, (newest + 1) & ~kChangeMarks};
    StoreWord(state.intent, zero);
    StoreWord(state.levels, SequencedWord{PackWords(0, outputs), zero.seq});
    StoreWord(state.diLatches, zero);
    StoreWord(state.doLatches, zero);
}

} // namespace

SlotSnapshot SlotOperations::Snapshot(int slot) const
{
    SlotState& state = StateOf(slot);
    SlotSnapshot snapshot;
    // A rigged slot is first settled up to the present, and the config is read only after that, so
    // the snapshot shows the slot as it stands now.
    if (LoadConfig(state).rigged)
        SettleRiggedSlot(image_, slot, TraceStamp(image_.clock));
    snapshot.config = Config(slot);
    snapshot.moduleFaults = ModuleFaultsOf(slot);
    // A slot without a usable module counts as having no channels, which masks all its levels and
    // latches to 0.
    int diChannels = snapshot.config.HoldsModule() ? snapshot.config.diChannels : 0;
    int doChannels = snapshot.config.HoldsModule() ? snapshot.config.doChannels : 0;
    // Corrupt words are shown as they are; an empty slot shows 0 anyway.
    auto latches = [&](bool high) {
        std::optional<std::uint64_t> settled;
        if (diChannels != 0)
            settled = SettledLatches(state, snapshot.config.LoopedInputs(), high);
        std::uint64_t word =
            settled.value_or(LatchesOfKind(LoadValue(state.diLatches), LoadValue(state.doLatches), high));
        return Masked(word, diChannels, doChannels);
    };
    snapshot.highLatches = latches(true);
    snapshot.lowLatches = latches(false);
    snapshot.levels = Masked(LoadValue(state.levels), diChannels, doChannels);
    return snapshot;
}

void SlotOperations::InsertModule(int slot, int diChannels, int doChannels, std::uint32_t powerOnWord)
{
    Insert(slot, SlotConfig{.present = true, .diChannels = diChannels, .doChannels = doChannels}, powerOnWord);
}

void SlotOperations::InsertBridgedModule(int slot, int diChannels, int doChannels)
{
    Insert(slot, SlotConfig{.present = true, .diChannels = diChannels, .doChannels = doChannels, .bridged = true});
}

// The module's channels and kind; the slot's faults stay.
void SlotOperations::Insert(int slot, SlotConfig module, std::uint32_t powerOnWord)
{
    SlotState& state = StateOf(slot);
    SlotConfig config = LoadConfig(state);
    assert(!config.present);
    SetPowerOnWord(slot, powerOnWord);
    // The outputs start at the power-on word while the inputs and latches start at 0, all before
    // the config makes the module visible.
    ZeroWords(state, powerOnWord);
    module.faults = config.faults;
    assert(module.HoldsModule());
    StoreConfig(slot, module);
    AnnounceChange(image_);
}

std::vector<Wire> SlotOperations::RemoveModule(int slot)
{
    std::vector<Wire> wires = ClearRig(slot);
    SlotConfig config = LoadConfig(StateOf(slot));
    assert(config.present);
    // Only the faults are kept; Insert copies them to the next module, so a fault outlives the
    // module it was set on.
    StoreConfig(slot, SlotConfig{.faults = config.faults});
    AnnounceChange(image_);
    return wires;
}

// Gives the same levels as before and after, for changes that are recorded without moving any.
LevelChange SlotOperations::StandingLevels(int slot) const
{
    SlotSnapshot snapshot = Snapshot(slot);
    std::uint64_t levels = PackWords(snapshot.levels.diWord, snapshot.levels.doWord);
    return {levels, levels};
}

std::optional<LevelChange> SlotOperations::SetInputs(int slot, std::uint32_t diWord)
{
    SlotState& state = StateOf(slot);
    SlotConfig config = LoadConfig(state);
    std::uint32_t free = config.FreeInputs();
    assert(config.HoldsModule() && (diWord & ~free) == 0);
    LevelChange seen;
    bool changed = ChangeLevels(
        state, config,
        [&](std::uint64_t levels) { return PackWords((DiHalf(levels) & ~free) | diWord, DoHalf(levels)); }, &seen);
    AnnounceChange(image_);
    if (!changed)
        return std::nullopt;
    return seen;
}

std::optional<LevelChange> SlotOperations::PulseInputs(int slot, std::uint32_t mask)
{
    SlotState& state = StateOf(slot);
    SlotConfig config = LoadConfig(state);
    assert(config.HoldsModule() && (mask & ~config.FreeInputs()) == 0);
    LevelChange seen;
    bool pulsed = PulseLevels(state, config, mask, seen);
    AnnounceChange(image_);
    if (!pulsed)
        return std::nullopt;
    return seen;
}

LevelChange SlotOperations::SetLoopback(int slot, bool on)
{
    SlotState& state = StateOf(slot);
    SlotConfig config = LoadConfig(state);
    assert(config.HoldsModule() && !(on && config.bridged));
    config.loopback = on;
    StoreConfig(slot, config);
    LevelChange seen = StandingLevels(slot);
    // Storing the loopback bit moves no input by itself, so switching on also brings the looped
    // inputs in line with their outputs. Switching off leaves the inputs at their last levels.
    if (on)
        SyncLoopedInputs(state, config, &seen);
    AnnounceChange(image_);
    return seen;
}

void SlotOperations::SetFault(int slot, FaultCall call, bool on)
{
    SlotConfig config = LoadConfig(StateOf(slot));
    // Bit n stands for call n: LatchLow is 2, so its bit is 4. The slot may be empty.
    std::uint32_t bit = 1u << static_cast<int>(call);
    config.faults = on ? config.faults | bit : config.faults & ~bit;
    StoreConfig(slot, config);
    AnnounceChange(image_);
}

void SlotOperations::SetOpenFault(bool on)
{
    Shared(image_.header.openFault).store(on ? 1 : 0);
}

void SlotOperations::ResetToDefaultRack()
{
    // Set before the first step and cleared after the last, so a process that dies in between
    // leaves it set for ResetInterrupted to find.
    Shared(image_.header.resetPending).store(1);
    // Wires link slots to one another, so every rig is cleared before the first slot is rebuilt.
    for (int slot = 1; slot <= kSlotCount; ++slot)
        ClearRig(slot);
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        // Empty first, so that no call sees a default module with old words.
        StoreConfig(slot, SlotConfig{});
        ZeroWords(StateOf(slot));
        StoreConfig(slot, DefaultSlotConfig(slot));
    }
    SetOpenFault(false);
    CallTrace(image_).Clear();
    Shared(image_.header.resetPending).store(0);
    AnnounceChange(image_);
}

bool SlotOperations::ResetInterrupted() const
{
    return Shared(image_.header.resetPending).load() != 0;
}

// Names the reason for a call already known to be refused; it has no answer for a call that may
// proceed. The order sets which reason wins, so an empty slot with a fault reports EmptySlot. The
// range refusal is what remains once the other causes are ruled out.
Refusal SlotOperations::RefusalOf(int slot, std::uint32_t word, FaultCall call, std::uint64_t now) const
{
    SlotConfig config = DecodeConfig(word);
    if (!config.HoldsModule())
        return Refusal::EmptySlot;
    if (config.Faulted(call))
        return Refusal::Faulted;
    if (config.bridged && !BridgeServes(image_, slot, now))
        return Refusal::BridgeDown;
    return Refusal::TotalOutOfRange;
}

SlotState& SlotOperations::StateOf(int slot) const
{
    // Slots count from 1, so slot 1 is element 0. The assert is gone in builds with NDEBUG, so
    // callers must pass a slot in range.
    assert(slot >= 1 && slot <= kSlotCount);
    return image_.slots[slot - 1];
}

void SlotOperations::StoreConfig(int slot, const SlotConfig& config)
{
    Shared(StateOf(slot).config).store(EncodeConfig(config));
}

} // namespace backplane

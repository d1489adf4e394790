// SlotOperations' side of the rack's wires and the faults of its modules
// (Rig.h): checking and making wires, sticking channels, power cycles and
// the watchdog. Each is made under the admin lock: the record first, then
// the rigged bit, then a change that brings the slot to it, so that a call
// that read the config before sees the bit after its change and brings the
// slot along itself (ChangeLevels).

#include "SlotOperations.h"

#include "TraceClock.h"

#include <algorithm>
#include <cassert>

namespace backplane {

namespace {

// The word counts channels from 0 and a Wire from 1. The driven slot is not in the word: it is the
// slot whose record holds the entry.
Wire WireOf(int toSlot, std::uint64_t word)
{
    return Wire{wire_word::FromSlot(word),    wire_word::FromFirst(word) + 1, toSlot,
                wire_word::ToFirst(word) + 1, wire_word::Width(word),         wire_word::Inverted(word)};
}

// Entries stand at the front without gaps and a zero word ends them, so the count is also the
// index of the next free entry.
int UsedWires(RigSlotRecord& rig)
{
    int used = 0;
    while (used < kMaxChannels && LoadRigWord(rig.wiresIn[used]) != 0)
        ++used;
    return used;
}

// The entry at index goes, the last one taking its place first: a finisher
// reading meanwhile sees a wire twice, which drives the same inputs alike,
// and never misses one.
void RemoveWireAt(RigSlotRecord& rig, int index)
{
    // Needs at least one used entry. When index is the last one, it is copied onto itself and then
    // cleared.
    int last = UsedWires(rig) - 1;
    StoreRigWord(rig.wiresIn[index], LoadRigWord(rig.wiresIn[last]));
    StoreRigWord(rig.wiresIn[last], std::uint64_t{0});
}

} // namespace

SlotConfig SlotOperations::Config(int slot) const
{
    // The wired inputs are worked out from the wires on each call, and only for a rigged slot; the
    // stored config supplies the rest.
    SlotConfig config = LoadConfig(StateOf(slot));
    if (config.rigged)
        config.wiredInputs = WiredInputsOf(image_, slot);
    return config;
}

ModuleFaults SlotOperations::ModuleFaultsOf(int slot) const
{
    RigSlotRecord& rig = RigOf(image_, slot);
    ModuleFaults faults;
    faults.stuck = {LoadRigWord(rig.stuckDiHigh), LoadRigWord(rig.stuckDiLow), LoadRigWord(rig.stuckDoHigh),
                    LoadRigWord(rig.stuckDoLow)};
    // One word holds both the deadline and the tripped bit; zero means that no watchdog is set.
    std::uint64_t deadline = LoadRigWord(rig.watchdogDeadline);
    if (deadline != 0)
        faults.watchdog = (deadline & kWatchdogTripped) != 0 ? WatchdogState::Tripped : WatchdogState::Armed;
    faults.watchdogTimeoutMs = LoadRigWord(rig.watchdogTimeoutMs);
    faults.watchdogSafe = LoadRigWord(rig.watchdogSafe);
    std::uint64_t offUntil = LoadRigWord(rig.offUntil);
    // Judged by the clock, since an off time that has run out may still stand in the record until
    // RefreshRigged clears it.
    faults.poweredOff = offUntil != 0 && TraceStamp(image_.clock) < offUntil;
    faults.powerOnWord = LoadRigWord(rig.powerOnWord);
    return faults;
}

std::vector<Wire> SlotOperations::Wires() const
{
    std::vector<Wire> wires;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        RigSlotRecord& rig = RigOf(image_, slot);
        for (int index = 0; index < UsedWires(rig); ++index)
            wires.push_back(WireOf(slot, LoadRigWord(rig.wiresIn[index])));
    }
    std::sort(wires.begin(), wires.end(), [](const Wire& a, const Wire& b) {
        return a.toSlot != b.toSlot ? a.toSlot < b.toSlot : a.toFirst < b.toFirst;
    });
    return wires;
}

// One shared input is enough, so a wire may also drive inputs outside the mask.
std::vector<Wire> SlotOperations::WiresInto(int slot, std::uint32_t inputs) const
{
    std::vector<Wire> into;
    for (const Wire& wire : Wires()) {
        if (wire.toSlot == slot && (DrivenInputs(wire) & inputs) != 0)
            into.push_back(wire);
    }
    return into;
}

// Whether the outputs of fromSlot reach toSlot through wires between slots,
// with via the first wire on the way.
bool SlotOperations::Reaches(int fromSlot, int toSlot, Wire& via) const
{
    // One bit for each slot already queued, so the search ends even where ways meet again. Slot
    // numbers must stay below 32 for this.
    std::uint32_t seen = 0;
    std::vector<std::pair<int, Wire>> pending{{fromSlot, Wire{}}};
    while (!pending.empty()) {
        auto [slot, first] = pending.back();
        pending.pop_back();
        for (const Wire& wire : Wires()) {
            if (wire.fromSlot != slot || wire.toSlot == slot)
                continue;
            // The first wire is handed along the way. With wires from slot 2 to 3 and from 3 to 5,
            // the search from 2 to 5 queues slot 3 with the wire 2 to 3, and returns that one on
            // meeting 3 to 5.
            Wire onTheWay = slot == fromSlot ? wire : first;
            if (wire.toSlot == toSlot) {
                via = onTheWay;
                return true;
            }
            if ((seen >> wire.toSlot & 1) == 0) {
                seen |= 1u << wire.toSlot;
                pending.push_back({wire.toSlot, onTheWay});
            }
        }
    }
    return false;
}

// The checks build on each other: channel counts mean something only once both slots hold modules,
// and the range is settled before the wire is turned into a mask of inputs. Both slot numbers must
// be valid already, as their configs are read first.
WireCheck SlotOperations::CheckWire(const Wire& wire) const
{
    SlotConfig from = Config(wire.fromSlot);
    SlotConfig to = Config(wire.toSlot);
    if (!from.HoldsModule() || !to.HoldsModule())
        return {WireClash::EmptySlot, {}};
    if (from.bridged || to.bridged)
        return {WireClash::Bridged, {}};
    // Channels count from 1: on a module with 8 outputs, first 5 and width 4 give 4 + 4 = 8 and
    // fit, while first 6 gives 9 and does not.
    if (wire.width < 1 || wire.fromFirst < 1 || wire.toFirst < 1 || wire.fromFirst - 1 + wire.width > from.doChannels ||
        wire.toFirst - 1 + wire.width > to.diChannels)
        return {WireClash::OutOfRange, {}};
    if ((DrivenInputs(wire) & to.LoopedInputs()) != 0)
        return {WireClash::Looped, {}};
    std::vector<Wire> driving = WiresInto(wire.toSlot, DrivenInputs(wire));
    if (!driving.empty())
        return {WireClash::Driven, driving.front()};
    Wire via;
    // A new wire closes a loop when its driven slot already reaches its driving slot: with 2 to 3
    // in place, 3 to 2 is refused. A wire within one slot is not counted as a loop.
    if (wire.fromSlot != wire.toSlot && Reaches(wire.toSlot, wire.fromSlot, via))
        return {WireClash::Loop, via};
    return {};
}

// The wire must have passed CheckWire under the same hold of the admin lock; the assert is gone in
// builds with NDEBUG. Checked wires into a slot share no input, which also bounds how many entries
// they need.
LevelChange SlotOperations::AddWire(const Wire& wire)
{
    assert(CheckWire(wire).clash == WireClash::None);
    RigSlotRecord& into = RigOf(image_, wire.toSlot);
    StoreRigWord(into.wiresIn[UsedWires(into)],
                 wire_word::Pack(wire.fromSlot, wire.fromFirst - 1, wire.toFirst - 1, wire.width, wire.inverted));
    // The driving slot is marked too, because having a wire on its outputs makes a slot rigged
    // just as being driven does.
    SetRigged(wire.fromSlot, true);
    SetRigged(wire.toSlot, true);
    return Resync(wire.toSlot);
}

LevelChange SlotOperations::RemoveWires(int slot, std::uint32_t inputs)
{
    RigSlotRecord& into = RigOf(image_, slot);
    std::vector<int> sources;
    // From the end down, because RemoveWireAt moves the last entry into the gap: that entry has
    // been looked at already, so none is skipped. A wire goes whole even if only some of its
    // inputs are in the mask.
    for (int index = UsedWires(into) - 1; index >= 0; --index) {
        Wire wire = WireOf(slot, LoadRigWord(into.wiresIn[index]));
        if ((DrivenInputs(wire) & inputs) == 0)
            continue;
        sources.push_back(wire.fromSlot);
        RemoveWireAt(into, index);
    }
    LevelChange levels = StandingLevels(slot);
    for (int source : sources)
        RefreshRigged(source);
    RefreshRigged(slot);
    AnnounceChange(image_);
    return levels;
}

// A channel is stuck high or low, not both: setting one takes its bit out of the other, and any
// other level clears both. Channels count from 1, so channel 3 is bit 1 << 2 = 4.
LevelChange SlotOperations::SetStuck(int slot, bool output, int channel, StuckLevel level)
{
    RigSlotRecord& rig = RigOf(image_, slot);
    std::uint32_t& high = output ? rig.stuckDoHigh : rig.stuckDiHigh;
    std::uint32_t& low = output ? rig.stuckDoLow : rig.stuckDiLow;
    std::uint32_t bit = 1u << (channel - 1);
    StoreRigWord(high, level == StuckLevel::High ? LoadRigWord(high) | bit : LoadRigWord(high) & ~bit);
    StoreRigWord(low, level == StuckLevel::Low ? LoadRigWord(low) | bit : LoadRigWord(low) & ~bit);
    // Marked even when a channel is released, so that the resync runs on a rigged slot;
    // RefreshRigged afterwards takes the mark away if nothing else needs it.
    SetRigged(slot, true);
    LevelChange levels = Resync(slot);
    RefreshRigged(slot);
    return levels;
}

LevelChange SlotOperations::PowerCycle(int slot, std::uint32_t offMs)
{
    RigSlotRecord& rig = RigOf(image_, slot);
    std::uint64_t now = TraceStamp(image_.clock);
    // Widened before multiplying: 5000 ms are 5,000,000,000 ns, more than 32 bits hold.
    std::uint64_t on = now + StampsOfAtLeastNanoseconds(image_.clock, std::uint64_t{offMs} * 1'000'000);
    // With no off time the word is zero, and the cycle just puts the outputs back to the power-on
    // word.
    StoreRigWord(rig.offUntil, offMs != 0 ? on : std::uint64_t{0});
    SetRigged(slot, true);
    std::uint32_t powerOn = LoadRigWord(rig.powerOnWord);
    LevelChange seen;
    slot_words::ClaimAndFinish(StateOf(slot), [&](const SequencedWord& levels) -> std::optional<SequencedWord> {
        // The inputs come from the levels being replaced and the outputs from the power-on word;
        // RiggedTarget then makes the final levels of the two. Both halves of the returned change
        // are noted here, so that they belong to the same claimed word.
        std::uint64_t target = RiggedTarget(image_, slot, PackWords(DiHalf(levels.value), powerOn));
        seen = {levels.value, target};
        return SequencedWord{target, slot_words::NextChange(levels, kClearIntent | kRiggedIntent)};
    });
    // A watchdog that is set starts afresh when the power returns, not when it goes, so the off
    // time does not use up its timeout. Storing the whole deadline also drops a tripped mark.
    std::uint64_t timeout = LoadRigWord(rig.watchdogTimeout);
    if (timeout != 0)
        StoreRigWord(rig.watchdogDeadline, on + timeout);
    RefreshRigged(slot);
    AnnounceChange(image_);
    return seen;
}

// Moves no output now; PowerCycle reads the word when it next sets the outputs.
void SlotOperations::SetPowerOnWord(int slot, std::uint32_t word)
{
    StoreRigWord(RigOf(image_, slot).powerOnWord, word);
}

LevelChange SlotOperations::SetWatchdog(int slot, std::uint32_t timeoutMs, std::uint32_t safeWord)
{
    RigSlotRecord& rig = RigOf(image_, slot);
    std::uint64_t timeout = StampsOfAtLeastNanoseconds(image_.clock, std::uint64_t{timeoutMs} * 1'000'000);
    StoreRigWord(rig.watchdogSafe, safeWord);
    StoreRigWord(rig.watchdogTimeoutMs, timeoutMs);
    StoreRigWord(rig.watchdogTimeout, timeout);
    // The deadline comes last because it is what arms the watchdog: its safe word and timeout are
    // stored by then. A timeout of 0 stores a zero deadline and disarms it.
    StoreRigWord(rig.watchdogDeadline, timeoutMs != 0 ? TraceStamp(image_.clock) + timeout : std::uint64_t{0});
    RefreshRigged(slot);
    AnnounceChange(image_);
    return StandingLevels(slot);
}

// The wires at either end of the slot are listed before any is removed, since the list is read
// from the same records. It serves the removal, then the refresh of the slots at the other ends,
// and goes to the caller.
std::vector<Wire> SlotOperations::ClearRig(int slot)
{
    std::vector<Wire> taken;
    for (const Wire& wire : Wires()) {
        if (wire.toSlot == slot || wire.fromSlot == slot)
            taken.push_back(wire);
    }
    for (const Wire& wire : taken) {
        RigSlotRecord& into = RigOf(image_, wire.toSlot);
        for (int index = UsedWires(into) - 1; index >= 0; --index) {
            if (WireOf(wire.toSlot, LoadRigWord(into.wiresIn[index])) == wire)
                RemoveWireAt(into, index);
        }
    }
    RigSlotRecord& rig = RigOf(image_, slot);
    for (std::uint32_t* word : {&rig.stuckDiHigh, &rig.stuckDiLow, &rig.stuckDoHigh, &rig.stuckDoLow, &rig.powerOnWord,
                                &rig.watchdogSafe, &rig.watchdogTimeoutMs})
        StoreRigWord(*word, std::uint32_t{0});
    for (std::uint64_t* word : {&rig.offUntil, &rig.watchdogTimeout, &rig.watchdogDeadline})
        StoreRigWord(*word, std::uint64_t{0});
    // Only now, as RefreshRigged decides from the wires and faults still recorded.
    for (const Wire& wire : taken) {
        RefreshRigged(wire.fromSlot);
        RefreshRigged(wire.toSlot);
    }
    RefreshRigged(slot);
    return taken;
}

// Works out the rigged bit from the records: a slot needs it while it drives a wire, is driven by
// one, has a stuck channel, a watchdog or a running off time. A power-on word alone does not
// count.
void SlotOperations::RefreshRigged(int slot)
{
    RigSlotRecord& rig = RigOf(image_, slot);
    std::uint64_t offUntil = LoadRigWord(rig.offUntil);
    // Cleared first, or an off time already over would still count as a fault below.
    if (offUntil != 0 && TraceStamp(image_.clock) >= offUntil)
        StoreRigWord(rig.offUntil, std::uint64_t{0});
    bool drives = false;
    for (const Wire& wire : Wires())
        drives = drives || wire.fromSlot == slot;
    bool faulted = StuckMask(rig) != 0 || LoadRigWord(rig.watchdogTimeout) != 0 || LoadRigWord(rig.offUntil) != 0;
    SetRigged(slot, drives || UsedWires(rig) != 0 || faulted);
}

// Rewrites the whole config from the copy just read, so the admin lock must be held or a config
// change made in between would be undone. An empty slot is left alone.
void SlotOperations::SetRigged(int slot, bool rigged)
{
    SlotConfig config = LoadConfig(StateOf(slot));
    if (!config.present || config.rigged == rigged)
        return;
    config.rigged = rigged;
    StoreConfig(slot, config);
}

// Joins two readings, one from before the resync and one from after it, so a change by another
// call in between is part of the result.
LevelChange SlotOperations::Resync(int slot)
{
    LevelChange before = StandingLevels(slot);
    ResyncRiggedSlot(image_, slot);
    AnnounceChange(image_);
    return {before.before, StandingLevels(slot).after};
}

} // namespace backplane

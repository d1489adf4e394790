/*
 * Works out and applies level changes for slots with wires, stuck channels, an off time or a
 * watchdog. AttendRiggedSlot and SettleRiggedSlot run ahead of other work on such a slot: they
 * trip an overdue watchdog, then finish changes left claimed on the slots that drive it.
 * ApplyRiggedChange passes the wanted levels through RiggedTarget and claims the result;
 * FinishRiggedChange latches the edges, carries the outputs over the wires and publishes, in that
 * order. What they share is the image: rig records, levels, latches, and the sequence numbers that
 * let several processes finish one change.
 */
#include "SlotRig.h"

#include "ChangeAnnouncement.h"
#include "ChangeRecording.h"
#include "ConfigWord.h"
#include "TraceClock.h"

#include <cstddef>

namespace backplane {

namespace {

int SlotNumberOf(SlotState& state)
{
    return static_cast<int>(Shared(state.number).load(std::memory_order_relaxed));
}

// The driven inputs of the slot with these levels brought to the bits, but
// for its stuck ones.
std::uint64_t WithDrivenInputs(RigSlotRecord& rig, std::uint64_t levels, const DrivenBits& driven)
{
    // A stuck input ignores its wire, so it leaves the mask first. With driven.mask 0b0110 and bit
    // 1 stuck, free is 0b0100 and bit 1 keeps what levels holds.
    std::uint32_t free = driven.mask & ~(LoadRigWord(rig.stuckDiHigh) | LoadRigWord(rig.stuckDiLow));
    return PackWords((DiHalf(levels) & ~free) | (driven.bits & free), DoHalf(levels));
}

// Calls visit for each other slot the outputs of fromSlot drive, in slot
// order, with its record and the levels the outputs give its inputs; stops
// at the first visit that returns true, and says whether one did.
template <typename Visit>
bool ForEachDrivenSlot(BackplaneImage& image, int fromSlot, std::uint32_t doWord, Visit visit)
{
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        // Wires from a slot to its own inputs are settled by RiggedTarget, within the one word
        // that holds both halves.
        if (slot == fromSlot)
            continue;
        RigSlotRecord& into = RigOf(image, slot);
        DrivenBits driven = DrivenInputs(into, fromSlot, doWord);
        if (driven.mask != 0 && visit(image.slots[slot - 1], into, driven))
            return true;
    }
    return false;
}

// Whether a slot the outputs drive does not show them yet.
bool DrivenSlotBehind(BackplaneImage& image, int fromSlot, std::uint32_t doWord)
{
    return ForEachDrivenSlot(image, fromSlot, doWord,
                             [](SlotState& state, RigSlotRecord& into, const DrivenBits& driven) {
                                 std::uint64_t levels = LoadValue(state.levels);
                                 return WithDrivenInputs(into, levels, driven) != levels;
                             });
}

// Brings every slot the outputs of fromSlot drive along with its change,
// while that change is unpublished (see SlotRig.h). Whoever made a driven
// slot's change records it, so that the trace shows every slot's levels.
void DriveWiredInputs(BackplaneImage& image, int fromSlot, std::uint64_t change, std::uint32_t doWord)
{
    SlotState& from = image.slots[fromSlot - 1];
    ForEachDrivenSlot(image, fromSlot, doWord, [&](SlotState& state, RigSlotRecord& into, const DrivenBits& driven) {
        std::optional<LevelChange> made;
        slot_words::ClaimAndFinish(state, [&](const SequencedWord& levels) -> std::optional<SequencedWord> {
            // Cleared on entry, so that a run ending in nullopt leaves nothing to record even if
            // an earlier run had filled it.
            made.reset();
            // Once the driving slot's sequence number reaches this change, the change is published
            // and newer outputs may have followed. A late finisher must stop here, or it would put
            // old levels back on the inputs.
            if (LoadSeq(from.levels) >= change)
                return std::nullopt;
            std::uint64_t target = WithDrivenInputs(into, levels.value, driven);
            if (target == levels.value)
                return std::nullopt;
            made = LevelChange{levels.value, target};
            return SequencedWord{target, slot_words::NextChange(levels, kRiggedIntent)};
        });
        if (made)
            RecordChangeNow(image, ChangeOrigin{},
                            {ChangeKind::WiredDi, static_cast<int>(&state - image.slots) + 1, *made,
                             static_cast<std::uint32_t>(fromSlot)});
        // False keeps the walk going, so that the remaining driven slots are brought along too.
        return false;
    });
}

void SettleSources(BackplaneImage& image, int slot)
{
    std::uint32_t sources = SourceSlotsOf(image, slot);
    for (int source = 1; source <= kSlotCount; ++source) {
        // Bit n-1 stands for slot n: sources 0b101 settles slots 1 and 3.
        if ((sources >> (source - 1) & 1) != 0)
            slot_words::Settle(image.slots[source - 1]);
    }
}

// Trips the watchdog whose deadline passed: the outputs to the safe word,
// as one change made only while the deadline stands, recorded at the
// deadline by whoever marks it tripped.
void SettleWatchdog(BackplaneImage& image, int slot, std::uint64_t now)
{
    RigSlotRecord& rig = RigOf(image, slot);
    std::uint64_t deadline = LoadRigWord(rig.watchdogDeadline);
    // A deadline of 0 is an unarmed watchdog, and one with the tripped bit has been dealt with
    // already. A call stamped exactly at the deadline does trip it.
    if (deadline == 0 || (deadline & kWatchdogTripped) != 0 || now < deadline)
        return;
    std::uint32_t safe = LoadRigWord(rig.watchdogSafe);
    LevelChange seen;
    auto toSafe = [&](std::uint64_t levels) {
        // The deadline is read again inside the change: if a write has re-armed the watchdog
        // since, the levels pass through and the safe word does not overwrite that write.
        return LoadRigWord(rig.watchdogDeadline) == deadline ? PackWords(DiHalf(levels), safe) : levels;
    };
    if (!ApplyRiggedChange(image.slots[slot - 1], LevelsFunction(toSafe), &seen))
        return;
    // Marked only after the outputs moved, so a process killed in between leaves the trip for the
    // next caller to repeat. The exchange succeeds for one caller, which alone records the trip;
    // it fails if the deadline was re-armed.
    if (!Shared(rig.watchdogDeadline).compare_exchange_strong(deadline, deadline | kWatchdogTripped))
        return;
    RecordChangeAtStamp(image, ChangeOrigin{}, {ChangeKind::WatchdogTrip, slot, seen, safe}, deadline);
    AnnounceChange(image);
}

} // namespace

BackplaneImage* RackOfSlot(SlotState& state)
{
    int number = SlotNumberOf(state);
    if (number < 1 || number > kSlotCount)
        return nullptr;
    // The state must lie in an image's slots array. For number 3 this steps back two slots to the
    // first, then back by the array's offset to the start of the image. The range check above
    // keeps a bad number out of this arithmetic.
    std::byte* first = reinterpret_cast<std::byte*>(&state - (number - 1));
    return reinterpret_cast<BackplaneImage*>(first - offsetof(BackplaneImage, slots));
}

std::uint64_t RiggedTarget(BackplaneImage& image, int slot, std::uint64_t levels)
{
    RigSlotRecord& rig = RigOf(image, slot);
    std::uint32_t doWord =
        (DoHalf(levels) & ~(LoadRigWord(rig.stuckDoHigh) | LoadRigWord(rig.stuckDoLow))) | LoadRigWord(rig.stuckDoHigh);
    std::uint32_t looped = LoadConfig(image.slots[slot - 1]).LoopedInputs();
    // Looped inputs copy the outputs after sticking, not the ones asked for. Inputs driven by
    // other slots keep the level passed in; the driving slots' changes move them.
    std::uint32_t diWord = (DiHalf(levels) & ~looped) | (doWord & looped);
    DrivenBits own = DrivenInputs(rig, slot, doWord);
    diWord = (diWord & ~own.mask) | own.bits;
    diWord = (diWord & ~(LoadRigWord(rig.stuckDiHigh) | LoadRigWord(rig.stuckDiLow))) | LoadRigWord(rig.stuckDiHigh);
    return PackWords(diWord, doWord);
}

std::uint64_t StuckMask(RigSlotRecord& rig)
{
    return PackWords(LoadRigWord(rig.stuckDiHigh) | LoadRigWord(rig.stuckDiLow),
                     LoadRigWord(rig.stuckDoHigh) | LoadRigWord(rig.stuckDoLow));
}

// A channel stuck low and one not stuck both show 0 here; StuckMask tells them apart.
std::uint64_t StuckLevels(RigSlotRecord& rig)
{
    return PackWords(LoadRigWord(rig.stuckDiHigh), LoadRigWord(rig.stuckDoHigh));
}

DrivenBits DrivenInputs(RigSlotRecord& into, int fromSlot, std::uint32_t doWord)
{
    DrivenBits driven;
    ForEachWireInto(into, [&](std::uint64_t wire) {
        if (wire_word::FromSlot(wire) != fromSlot)
            return;
        std::uint32_t width = ChannelMask(wire_word::Width(wire));
        // A wire of width 2 from output 4 to input 1, with doWord 0x10, gives bits 0b01, or 0b10
        // if inverted; shifted into place, mask is 0b110 and the inverted bits 0b100. Masking
        // after the inversion keeps bits inside mask, which RiggedTarget relies on when it ORs
        // them in.
        std::uint32_t bits = doWord >> wire_word::FromFirst(wire) & width;
        if (wire_word::Inverted(wire))
            bits = ~bits & width;
        driven.mask |= width << wire_word::ToFirst(wire);
        driven.bits |= bits << wire_word::ToFirst(wire);
    });
    return driven;
}

std::uint32_t WiredInputsOf(BackplaneImage& image, int slot)
{
    std::uint32_t wired = 0;
    ForEachWireInto(RigOf(image, slot), [&](std::uint64_t wire) {
        wired |= ChannelMask(wire_word::Width(wire)) << wire_word::ToFirst(wire);
    });
    return wired;
}

std::uint32_t SourceSlotsOf(BackplaneImage& image, int slot)
{
    std::uint32_t sources = 0;
    ForEachWireInto(RigOf(image, slot), [&](std::uint64_t wire) {
        if (wire_word::FromSlot(wire) != slot)
            sources |= 1u << (wire_word::FromSlot(wire) - 1);
    });
    return sources;
}

std::optional<Refusal> AttendRiggedSlot(BackplaneImage& image, int slot, bool write, std::uint64_t now)
{
    RigSlotRecord& rig = RigOf(image, slot);
    std::uint64_t offUntil = LoadRigWord(rig.offUntil);
    // Returning here leaves the watchdog alone, so a write refused during the off time does not
    // re-arm it. An offUntil of 0 means no off time is set.
    if (offUntil != 0 && now < offUntil)
        return Refusal::Faulted;
    SettleWatchdog(image, slot, now);
    // Before the write lands, so that a trip settled late never lands on it.
    std::uint64_t timeout = LoadRigWord(rig.watchdogTimeout);
    // Storing a fresh deadline also drops the tripped bit, so a write after a trip arms the
    // watchdog again.
    if (write && timeout != 0)
        Shared(rig.watchdogDeadline).store(now + timeout);
    SettleSources(image, slot);
    return std::nullopt;
}

void SettleRiggedSlot(BackplaneImage& image, int slot, std::uint64_t now)
{
    SettleWatchdog(image, slot, now);
    SettleSources(image, slot);
}

std::optional<std::int64_t> NextWatchdogDeadline(BackplaneImage& image)
{
    std::uint64_t now = TraceStamp(image.clock);
    std::optional<std::uint64_t> next;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        std::uint64_t deadline = LoadRigWord(RigOf(image, slot).watchdogDeadline);
        // Deadlines already passed are skipped, since a waiter given one would have no time left
        // to sleep.
        if (deadline != 0 && (deadline & kWatchdogTripped) == 0 && deadline > now && (!next || deadline < *next))
            next = deadline;
    }
    if (!next)
        return std::nullopt;
    return static_cast<std::int64_t>(image.clock.createdNs + StampNanoseconds(image.clock, *next));
}

bool ResyncRiggedSlot(BackplaneImage& image, int slot, LevelChange* seen)
{
    auto same = [](std::uint64_t levels) { return levels; };
    SlotState& state = image.slots[slot - 1];
    if (!ApplyChange(state, LoadConfig(state), same, seen))
        return false;
    // The inputs this slot's inputs are driven by, brought along as the
    // driving slots' changes: a wire just made may find them behind.
    std::uint32_t sources = SourceSlotsOf(image, slot);
    for (int source = 1; source <= kSlotCount; ++source) {
        if ((sources >> (source - 1) & 1) != 0 &&
            !ApplyRiggedChange(image.slots[source - 1], LevelsFunction(same), nullptr))
            return false;
    }
    // The driving slots' changes may have moved this slot's inputs after ApplyChange filled seen,
    // so the level after is read again; the level before stands.
    if (seen != nullptr)
        seen->after = LoadValue(state.levels);
    return true;
}

bool ApplyRiggedChange(SlotState& state, LevelsFunction change, LevelChange* seen)
{
    BackplaneImage* image = RackOfSlot(state);
    if (image == nullptr)
        return false;
    int slot = SlotNumberOf(state);
    return slot_words::ClaimAndFinish(state, [&](const SequencedWord& levels) -> std::optional<SequencedWord> {
        std::uint64_t target = RiggedTarget(*image, slot, change(levels.value));
        if (seen != nullptr)
            *seen = {levels.value, target};
        // Equal levels alone do not end it: after a wire is added, the outputs stand still while a
        // driven slot is behind, and claiming the unchanged levels is what carries them over the
        // wire.
        if (target == levels.value && !DrivenSlotBehind(*image, slot, DoHalf(target)))
            return std::nullopt;
        return SequencedWord{target, slot_words::NextChange(levels, kRiggedIntent)};
    });
}

namespace slot_words {

void FinishRiggedChange(SlotState& state, SequencedWord from, SequencedWord intent)
{
    std::uint64_t change = ChangeNumber(intent.seq);
    BackplaneImage* image = RackOfSlot(state);
    int slot = SlotNumberOf(state);
    std::uint64_t stuck = image != nullptr ? StuckMask(RigOf(*image, slot)) : 0;
    std::uint64_t target = intent.value;
    if ((intent.seq & kClearIntent) != 0) {
        EmptyLatches(state.diLatches, change);
        EmptyLatches(state.doLatches, change);
    } else if ((intent.seq & kPulseIntent) != 0) {
        // For a pulse the intent's value is a mask of inputs, not levels. Each one latches both a
        // rising and a falling edge, and the old levels are published again.
        std::uint32_t pulsed = DiHalf(intent.value & ~stuck);
        LatchEdges(state.diLatches, latch_word::Pack(pulsed, pulsed), change);
        target = from.value;
    } else {
        // From 0b0011 to 0b0110, rising is 0b0100 and falling 0b0001. Stuck channels are masked
        // out of both.
        std::uint64_t rising = ~from.value & target & ~stuck;
        std::uint64_t falling = from.value & ~target & ~stuck;
        LatchEdges(state.diLatches, latch_word::Pack(DiHalf(rising), DiHalf(falling)), change);
        LatchEdges(state.doLatches, latch_word::Pack(DoHalf(rising), DoHalf(falling)), change);
    }
    if (image != nullptr)
        DriveWiredInputs(*image, slot, change, DoHalf(target));
    // Published last, because DriveWiredInputs works only while this change is unpublished. If
    // another finisher has swapped already, from no longer matches and nothing is written.
    CompareAndSwap(state.levels, from, SequencedWord{target, change});
}

} // namespace slot_words

} // namespace backplane

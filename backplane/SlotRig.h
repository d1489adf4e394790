#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// How the changes of a rigged slot (one with wires or module faults, its
// config's rigged bit set) are made and finished, out of the common paths.
//
// A wired change spans slots. It is claimed on the driving slot alone, as
// any change is, marked kRiggedIntent; whoever finishes it (its writer, or
// any caller that finds it claimed) latches the driving slot's edges, then
// brings the inputs of each driven slot, in slot order, to what the new
// outputs drive, each as a numbered change of that slot with its edges
// latched, and only then publishes the driving slot's levels. A driven
// slot's change is made only while the driving change is still unpublished,
// and sets the driven inputs to what that change's outputs make them, so a
// finisher that comes late, or twice, changes nothing. So a reader that sees
// the new outputs finds the inputs with them, and one that sees the new
// inputs finds the driving change claimed and finishes it before it reads
// the outputs. The next change of the driving slot waits for this one to be
// published, so no edge of a driven input is lost. Wires never make a loop
// between slots, so bringing a driven slot along never comes back.
//
// Stuck channels are forced into every target of their slot and latch no
// edges. A power cycle is a rigged clear that publishes the power-on
// outputs. The watchdog is settled by whoever next touches the slot, and by
// the waiters for changes, which wake at its deadline (ChangeNotice.cpp).

#include "BackplaneImage.h"
#include "Refusal.h"
#include "SlotWords.h"

#include <cstdint>
#include <optional>

namespace backplane {

// The rack a slot's state is part of, found by its number; nullptr for a
// number that no file check lets through.
BackplaneImage* RackOfSlot(SlotState& state);

inline RigSlotRecord& RigOf(BackplaneImage& image, int slot)
{
    return image.rig.slots[slot - 1];
}

// The slot's stuck channels, packed as levels are, and the levels they hold.
std::uint64_t StuckMask(RigSlotRecord& rig);
std::uint64_t StuckLevels(RigSlotRecord& rig);

// The inputs of the slot whose record this is that the outputs of
// fromSlot drive, and the levels those outputs give them.
struct DrivenBits {
    std::uint32_t mask = 0;
    std::uint32_t bits = 0;
};
DrivenBits DrivenInputs(RigSlotRecord& into, int fromSlot, std::uint32_t doWord);

// The levels of a target of the slot as its rig makes them: stuck outputs
// first, as they are what loopback and the slot's own wires see, then the
// inputs that follow the outputs, then the stuck inputs.
std::uint64_t RiggedTarget(BackplaneImage& image, int slot, std::uint64_t levels);

// Every DI channel of the slot that a wire drives.
std::uint32_t WiredInputsOf(BackplaneImage& image, int slot);
// The other slots whose outputs drive the slot's inputs, bit n-1 for slot n.
std::uint32_t SourceSlotsOf(BackplaneImage& image, int slot);

// What a call on a rigged slot does before its own work: fails while the
// module is off, trips a watchdog whose deadline passed, re-arms it for a
// write, and finishes the driving slots' changes cut short. The reason to
// refuse, or nullopt to go on.
std::optional<Refusal> AttendRiggedSlot(BackplaneImage& image, int slot, bool write, std::uint64_t now);

// The same for a look at the slot: no refusal, no re-arming.
void SettleRiggedSlot(BackplaneImage& image, int slot, std::uint64_t now);

// The CLOCK_MONOTONIC time of the earliest watchdog deadline still to come,
// for the waiters for changes, who wake then to settle it; nullopt for none.
std::optional<std::int64_t> NextWatchdogDeadline(BackplaneImage& image);

// A change of the slot that moves nothing but what its rig makes it move:
// inputs to what their wires drive, stuck channels to their levels. The
// levels around it go to seen.
bool ResyncRiggedSlot(BackplaneImage& image, int slot, LevelChange* seen = nullptr);

} // namespace backplane

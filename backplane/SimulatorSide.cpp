/*
 * Carries out the simulator's operations on the rack and writes each change that was made to the
 * trace. A method builds a SlotOperations over the image, lets it do the work, and passes the
 * levels before and after to RecordChangeNow with the kind of change and its encoded argument.
 * Queries go straight through and record nothing. The methods are const because the object itself
 * stays the same, yet many of them change the shared image.
 */
#include "SimulatorSide.h"

#include "ChangeRecording.h"
#include "SlotOperations.h"

namespace backplane {

SlotConfig SimulatorSide::Config(int slot) const
{
    return SlotOperations(*image_).Config(slot);
}

SlotSnapshot SimulatorSide::Snapshot(int slot) const
{
    return SlotOperations(*image_).Snapshot(slot);
}

bool SimulatorSide::OpenFaulted() const
{
    return SlotOperations(*image_).OpenFaulted();
}

void SimulatorSide::InsertModule(int slot, int diChannels, int doChannels, std::uint32_t powerOnWord) const
{
    SlotOperations(*image_).InsertModule(slot, diChannels, doChannels, powerOnWord);
    RecordChangeNow(*image_, origin_,
                    {ChangeKind::Insert, slot, {}, ModuleArgument{diChannels, doChannels, false}.Encode()});
}

std::vector<Wire> SimulatorSide::RemoveModule(int slot) const
{
    SlotOperations operations(*image_);
    // Read before the removal, since an empty slot shows all levels as 0; that is also why the
    // level after is given as 0.
    LevelChange levels{operations.StandingLevels(slot).before, 0};
    std::vector<Wire> wires = operations.RemoveModule(slot);
    // Each lost wire gets its own record ahead of the removal's, so the trace shows the wires
    // going before the module.
    for (const Wire& wire : wires)
        RecordUnwire(wire);
    RecordChangeNow(*image_, origin_, {ChangeKind::Remove, slot, levels});
    return wires;
}

// Runs after the wire is gone, so the receiving slot's standing levels serve as both before and
// after.
void SimulatorSide::RecordUnwire(const Wire& wire) const
{
    RecordChangeNow(
        *image_, origin_,
        {ChangeKind::Unwire, wire.toSlot, SlotOperations(*image_).StandingLevels(wire.toSlot), DrivenInputs(wire)});
}

std::vector<Wire> SimulatorSide::Wires() const
{
    return SlotOperations(*image_).Wires();
}

WireCheck SimulatorSide::CheckWire(const Wire& wire) const
{
    return SlotOperations(*image_).CheckWire(wire);
}

void SimulatorSide::AddWire(const Wire& wire) const
{
    LevelChange levels = SlotOperations(*image_).AddWire(wire);
    // A Wire counts channels from 1 and the trace from 0: a wire from channel 5 of width 4 is
    // recorded as first channel 4, width 4. Slot numbers are passed on unchanged.
    WireArgument argument{wire.fromSlot, wire.fromFirst - 1, wire.toFirst - 1, wire.width, wire.inverted};
    RecordChangeNow(*image_, origin_, {ChangeKind::Wire, wire.toSlot, levels, argument.Encode()});
}

std::vector<Wire> SimulatorSide::WiresInto(int slot, std::uint32_t inputs) const
{
    return SlotOperations(*image_).WiresInto(slot, inputs);
}

void SimulatorSide::RemoveWires(int slot, std::uint32_t inputs) const
{
    LevelChange levels = SlotOperations(*image_).RemoveWires(slot, inputs);
    RecordChangeNow(*image_, origin_, {ChangeKind::Unwire, slot, levels, inputs});
}

void SimulatorSide::SetStuck(int slot, bool output, int channel, StuckLevel level) const
{
    LevelChange levels = SlotOperations(*image_).SetStuck(slot, output, channel, level);
    // The channel is counted from 1 in the call and from 0 in the record, so channel 1 is stored
    // as 0.
    StuckArgument argument{channel - 1, output, static_cast<std::uint8_t>(level)};
    RecordChangeNow(*image_, origin_, {ChangeKind::Stuck, slot, levels, argument.Encode()});
}

void SimulatorSide::PowerCycle(int slot, std::uint32_t offMs) const
{
    LevelChange levels = SlotOperations(*image_).PowerCycle(slot, offMs);
    RecordChangeNow(*image_, origin_, {ChangeKind::PowerCycle, slot, levels, offMs});
}

void SimulatorSide::SetWatchdog(int slot, std::uint32_t timeoutMs, std::uint32_t safeWord) const
{
    LevelChange levels = SlotOperations(*image_).SetWatchdog(slot, timeoutMs, safeWord);
    // The record holds the timeout but not the safe word.
    RecordChangeNow(*image_, origin_, {ChangeKind::Watchdog, slot, levels, timeoutMs});
}

bool SimulatorSide::SetInputs(int slot, std::uint32_t diWord) const
{
    // An empty result means the inputs were not changed; nothing is recorded then and the caller
    // gets false.
    std::optional<LevelChange> levels = SlotOperations(*image_).SetInputs(slot, diWord);
    if (levels)
        RecordChangeNow(*image_, origin_, {ChangeKind::SetDi, slot, *levels, diWord});
    return levels.has_value();
}

bool SimulatorSide::PulseInputs(int slot, std::uint32_t mask) const
{
    std::optional<LevelChange> levels = SlotOperations(*image_).PulseInputs(slot, mask);
    // As in SetInputs, only a pulse that took place reaches the trace.
    if (levels)
        RecordChangeNow(*image_, origin_, {ChangeKind::PulseDi, slot, *levels, mask});
    return levels.has_value();
}

void SimulatorSide::SetLoopback(int slot, bool on) const
{
    LevelChange levels = SlotOperations(*image_).SetLoopback(slot, on);
    RecordChangeNow(*image_, origin_, {ChangeKind::Loopback, slot, levels, on ? 1u : 0u});
}

void SimulatorSide::SetFault(int slot, FaultCall call, bool on) const
{
    SlotOperations operations(*image_);
    operations.SetFault(slot, call, on);
    // A fault moves no level, so the levels standing after the call are recorded as both before
    // and after.
    RecordChangeNow(*image_, origin_,
                    {ChangeKind::Fault, slot, operations.StandingLevels(slot),
                     FaultArgument{static_cast<std::uint8_t>(call), on}.Encode()});
}

void SimulatorSide::SetOpenFault(bool on) const
{
    SlotOperations(*image_).SetOpenFault(on);
    // Slots count from 1, so slot 0 marks a change that belongs to no single slot.
    RecordChangeNow(*image_, origin_, {ChangeKind::OpenFault, 0, {}, on ? 1u : 0u});
}

// Recorded after the reset, which empties the trace: the first record of
// the new trace says what came before it.
void SimulatorSide::ResetToDefaultRack() const
{
    SlotOperations(*image_).ResetToDefaultRack();
    RecordChangeNow(*image_, origin_, {ChangeKind::Reset, 0, {}, 0});
}

bool SimulatorSide::ResetInterrupted() const
{
    return SlotOperations(*image_).ResetInterrupted();
}

} // namespace backplane

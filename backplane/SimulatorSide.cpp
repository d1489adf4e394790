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

void SimulatorSide::InsertModule(int slot, int diChannels, int doChannels) const
{
    SlotOperations(*image_).InsertModule(slot, diChannels, doChannels);
    RecordChangeNow(*image_, origin_,
                    {ChangeKind::Insert, slot, {}, ModuleArgument{diChannels, doChannels, false}.Encode()});
}

void SimulatorSide::RemoveModule(int slot) const
{
    SlotOperations operations(*image_);
    LevelChange levels{operations.StandingLevels(slot).before, 0};
    operations.RemoveModule(slot);
    RecordChangeNow(*image_, origin_, {ChangeKind::Remove, slot, levels});
}

bool SimulatorSide::SetInputs(int slot, std::uint32_t diWord) const
{
    std::optional<LevelChange> levels = SlotOperations(*image_).SetInputs(slot, diWord);
    if (levels)
        RecordChangeNow(*image_, origin_, {ChangeKind::SetDi, slot, *levels, diWord});
    return levels.has_value();
}

bool SimulatorSide::PulseInputs(int slot, std::uint32_t mask) const
{
    std::optional<LevelChange> levels = SlotOperations(*image_).PulseInputs(slot, mask);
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
    RecordChangeNow(*image_, origin_,
                    {ChangeKind::Fault, slot, operations.StandingLevels(slot),
                     FaultArgument{static_cast<std::uint8_t>(call), on}.Encode()});
}

void SimulatorSide::SetOpenFault(bool on) const
{
    SlotOperations(*image_).SetOpenFault(on);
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

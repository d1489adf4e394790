#include "SimulatorSide.h"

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
}

void SimulatorSide::RemoveModule(int slot) const
{
    SlotOperations(*image_).RemoveModule(slot);
}

bool SimulatorSide::SetInputs(int slot, std::uint32_t diWord) const
{
    return SlotOperations(*image_).SetInputs(slot, diWord);
}

bool SimulatorSide::PulseInputs(int slot, std::uint32_t mask) const
{
    return SlotOperations(*image_).PulseInputs(slot, mask);
}

void SimulatorSide::SetLoopback(int slot, bool on) const
{
    SlotOperations(*image_).SetLoopback(slot, on);
}

void SimulatorSide::SetFault(int slot, FaultCall call, bool on) const
{
    SlotOperations(*image_).SetFault(slot, call, on);
}

void SimulatorSide::SetOpenFault(bool on) const
{
    SlotOperations(*image_).SetOpenFault(on);
}

void SimulatorSide::ResetToDefaultRack() const
{
    SlotOperations(*image_).ResetToDefaultRack();
}

bool SimulatorSide::ResetInterrupted() const
{
    return SlotOperations(*image_).ResetInterrupted();
}

} // namespace backplane

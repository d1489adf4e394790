#pragma once

// The simulator side of an opened backplane: how the rack is looked at, the
// simulated inputs driven, the rack changed and faults injected. zelsim, the
// scenario runner, the tests and the benchmarks do all of it; the Modbus
// server looks and drives inputs, zelbridge and zelmqtt only look. Slots are
// 1 to 7; what each operation asserts is the caller's to check first, and a
// change of the rack is made under the admin lock (Backplane::LockAdmin). A
// bridged slot has no free inputs (its inputs are the device's) and no
// loopback.

#include "ChangeEvent.h"
#include "Rack.h"
#include "SlotConfig.h"
#include "SlotSnapshot.h"

#include <cstdint>

namespace backplane {

struct BackplaneImage;

class SimulatorSide {
public:
    // Every change it makes is recorded in the trace as made by origin.
    SimulatorSide(BackplaneImage& image, const ChangeOrigin& origin) : image_(&image), origin_(origin) {}

    SlotConfig Config(int slot) const;
    SlotSnapshot Snapshot(int slot) const;
    bool OpenFaulted() const;

    // Into an empty slot, with all words and latches 0 and loopback off.
    void InsertModule(int slot, int diChannels, int doChannels) const;
    // Empties an occupied slot. Faults belong to the slot and stay.
    void RemoveModule(int slot) const;
    // Sets the free inputs (SlotConfig::FreeInputs) to the word; false,
    // changing nothing, for a slot whose words are corrupt.
    bool SetInputs(int slot, std::uint32_t diWord) const;
    // Drives the free inputs in the mask to the other level and back, in one
    // step: no reader ever sees them at the other level. False as SetInputs.
    bool PulseInputs(int slot, std::uint32_t mask) const;
    // Turning loopback on brings the looped inputs to the outputs at once.
    void SetLoopback(int slot, bool on) const;
    void SetFault(int slot, FaultCall call, bool on) const;
    void SetOpenFault(bool on) const;
    // The default rack, no faults, an empty trace. A reset cut short (its
    // process killed) stays marked until one completes.
    void ResetToDefaultRack() const;
    bool ResetInterrupted() const;
    // The same view, its changes recorded as made by origin: a server's,
    // for the client each request came from.
    SimulatorSide RecordingAs(const ChangeOrigin& origin) const { return SimulatorSide(*image_, origin); }

private:
    BackplaneImage* image_;
    ChangeOrigin origin_;
};

} // namespace backplane

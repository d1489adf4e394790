#pragma once

// The simulator side of an opened backplane: how the rack is looked at, the
// simulated inputs driven, the rack changed and faults injected. zelsim, the
// scenario runner, the tests and the benchmarks do all of it; the Modbus
// server looks and drives inputs, zelbridge and zelmqtt only look. Slots are
// 1 to 7; what each operation asserts is the caller's to check first, and a
// change of the rack is made under the admin lock (Backplane::LockAdmin). A
// bridged slot has no free inputs (its inputs are the device's), no
// loopback, no wires and no module faults.

#include "ChangeEvent.h"
#include "Rack.h"
#include "Rig.h"
#include "SlotConfig.h"
#include "SlotSnapshot.h"

#include <cstdint>
#include <vector>

namespace backplane {

struct BackplaneImage;

class SimulatorSide {
public:
    // Every change it makes is recorded in the trace as made by origin.
    SimulatorSide(BackplaneImage& image, const ChangeOrigin& origin) : image_(&image), origin_(origin) {}

    SlotConfig Config(int slot) const;
    SlotSnapshot Snapshot(int slot) const;
    bool OpenFaulted() const;

    // Into an empty slot, with all words and latches 0 but the outputs at
    // the power-on word, loopback off.
    void InsertModule(int slot, int diChannels, int doChannels, std::uint32_t powerOnWord = 0) const;
    // Empties an occupied slot, taking its wires and the module's faults
    // with it; returns the wires it took. The calls' faults belong to the
    // slot and stay.
    std::vector<Wire> RemoveModule(int slot) const;
    // Sets the free inputs (SlotConfig::FreeInputs) to the word; false,
    // changing nothing, for a slot whose words are corrupt.
    bool SetInputs(int slot, std::uint32_t diWord) const;
    // Drives the free inputs in the mask to the other level and back, in one
    // step: no reader ever sees them at the other level. False as SetInputs.
    bool PulseInputs(int slot, std::uint32_t mask) const;
    // Turning loopback on brings the looped inputs to the outputs at once.
    void SetLoopback(int slot, bool on) const;
    void SetFault(int slot, FaultCall call, bool on) const;

    // The rack's wires, by driven slot and channel (Rig.h).
    std::vector<Wire> Wires() const;
    WireCheck CheckWire(const Wire& wire) const;
    // A wire CheckWire passed; its inputs take what it drives at once, with
    // their edges latched.
    void AddWire(const Wire& wire) const;
    // The wires into the slot that drive any of the inputs in the mask.
    std::vector<Wire> WiresInto(int slot, std::uint32_t inputs) const;
    // Takes those wires off; their inputs stay where they are.
    void RemoveWires(int slot, std::uint32_t inputs) const;
    // A channel of a simulated module (1 to its count) stuck at a level, or
    // no longer; its edges are not latched while it is stuck.
    void SetStuck(int slot, bool output, int channel, StuckLevel level) const;
    // Empties the latches, sets the outputs to the power-on word, and fails
    // every call for the off time.
    void PowerCycle(int slot, std::uint32_t offMs) const;
    // Arms the host watchdog: once no write reached the slot for the
    // timeout, the outputs go to the safe word. A timeout of 0 takes it off.
    void SetWatchdog(int slot, std::uint32_t timeoutMs, std::uint32_t safeWord) const;
    void SetOpenFault(bool on) const;
    // The default rack, no faults, an empty trace. A reset cut short (its
    // process killed) stays marked until one completes.
    void ResetToDefaultRack() const;
    bool ResetInterrupted() const;
    // The same view, its changes recorded as made by origin: a server's,
    // for the client each request came from.
    SimulatorSide RecordingAs(const ChangeOrigin& origin) const { return SimulatorSide(*image_, origin); }

private:
    void RecordUnwire(const Wire& wire) const;

    BackplaneImage* image_;
    ChangeOrigin origin_;
};

} // namespace backplane

/*
 * Takes a snapshot of the rack when constructed, changes the rack to suit a scenario in SetUp, and
 * rebuilds the touched slots from the snapshot in Restore. The snapshot is not written again after
 * construction, so one keeper can serve many cases, each restored to the same state. SetUp and
 * Restore each hold the admin lock from start to end, and the private helpers count on that rather
 * than taking it themselves. In both, modules come before wires, because taking a module out takes
 * its wires along.
 */
#include "RackKeeper.h"

#include "CaseContext.h"
#include "RunOrigin.h"

#include <algorithm>
#include <tuple>

namespace scenario {

namespace {

std::string SlotName(int slot)
{
    return "slot " + std::to_string(slot);
}

std::string Channels(int diChannels, int doChannels)
{
    return std::to_string(diChannels) + "/" + std::to_string(doChannels);
}

} // namespace

// Keeps a reference to the backplane, which must outlive the keeper. Slots count from 1 and the
// array from 0, hence the slot - 1 here and in RestoreSlot.
RackKeeper::RackKeeper(const backplane::Backplane& backplane) : backplane_(backplane)
{
    backplane::SimulatorSide sim = backplane_.Simulator(kRunOrigin);
    savedWires_ = sim.Wires();
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot)
        saved_[static_cast<std::size_t>(slot - 1)] = sim.Snapshot(slot);
    savedOpenFault_ = sim.OpenFaulted();
}

// Bit n of faults stands for the FaultCall of value n, and each call is either set or cleared: 5
// faults calls 0 and 2 and clears the others, 0 clears them all.
void RackKeeper::SetFaults(int slot, std::uint32_t faults) const
{
    backplane::SimulatorSide sim = backplane_.Simulator(kRunOrigin);
    for (int call = 0; call < backplane::kFaultCallCount; ++call)
        sim.SetFault(slot, static_cast<backplane::FaultCall>(call), (faults >> call & 1) != 0);
}

// Checks before it changes anything, so a slot that is refused is left as it was. A bridged slot
// must already match the file, since its module cannot be swapped from here.
std::optional<std::string> RackKeeper::SetUpSlot(const RackSlot& rackSlot) const
{
    backplane::SimulatorSide sim = backplane_.Simulator(kRunOrigin);
    backplane::SlotConfig config = sim.Config(rackSlot.slot);
    if (rackSlot.bridged) {
        if (!config.bridged)
            return SlotName(rackSlot.slot) + " is not bridged, and the file wants the bridged module there";
        if (config.diChannels != rackSlot.diChannels || config.doChannels != rackSlot.doChannels)
            return SlotName(rackSlot.slot) + "'s bridged module has " + Channels(config.diChannels, config.doChannels) +
                   " channels, and the file wants " + Channels(rackSlot.diChannels, rackSlot.doChannels);
        SetFaults(rackSlot.slot, 0);
        return std::nullopt;
    }
    if (config.bridged) {
        std::optional<backplane::RunningService> bridge = backplane_.RunningServiceOf(backplane::ServiceKind::Bridge);
        return SlotName(rackSlot.slot) + " is bridged by zelbridge" +
               (bridge ? " pid " + std::to_string(bridge->pid) : std::string()) +
               ", and the file wants a simulated module there";
    }
    if (config.present)
        sim.RemoveModule(rackSlot.slot);
    sim.InsertModule(rackSlot.slot, rackSlot.diChannels, rackSlot.doChannels);
    SetFaults(rackSlot.slot, 0);
    sim.SetLoopback(rackSlot.slot, rackSlot.loopback);
    return std::nullopt;
}

// Stops at the first problem, with the slots and wires before it already changed; Restore with the
// same scenario goes over its whole rack list, whether or not SetUp got that far.
std::optional<std::string> RackKeeper::SetUp(const Scenario& scenario) const
{
    std::optional<backplane::AdminLock> lock = backplane_.LockAdmin();
    if (!lock)
        return AdminLockProblem();
    backplane_.Simulator(kRunOrigin).SetOpenFault(false);
    for (const RackSlot& rackSlot : scenario.rack) {
        if (std::optional<std::string> problem = SetUpSlot(rackSlot))
            return problem;
    }
    backplane::SimulatorSide sim = backplane_.Simulator(kRunOrigin);
    // Each wire is checked against the rack as it stands with the wires before it added, so two
    // declared wires that clash are refused at the second.
    for (const backplane::Wire& wire : scenario.wires) {
        backplane::WireCheck check = sim.CheckWire(wire);
        if (check.clash != backplane::WireClash::None)
            return "[rack] wire " + backplane::WireText(wire) + " refused: " + backplane::WireClashText(check, wire);
        sim.AddWire(wire);
    }
    return std::nullopt;
}

// The levels and latches by edges, from a fresh module whose words are all
// 0 and loopback off. Each word first takes the level that makes its last
// step latch what the saved latches hold: a channel latched high alone ends
// on a rise, one latched low alone on a fall, one latched both ways is
// pulsed. The latches are cleared between the two.
void RackKeeper::RestoreWords(int slot, const backplane::SlotSnapshot& saved) const
{
    backplane::SimulatorSide sim = backplane_.Simulator(kRunOrigin);
    backplane::ModuleSide module = backplane_.Module(kRunOrigin);
    const backplane::WordPair& level = saved.levels;
    const backplane::WordPair& high = saved.highLatches;
    const backplane::WordPair& low = saved.lowLatches;
    std::uint32_t diMask = backplane::ChannelMask(saved.config.diChannels);
    int doChannels = saved.config.doChannels;
    // For example, levels 01, high latches 01 and low latches 10 start the word at 01 ^ 11 = 10;
    // the step to 01 then raises channel 1 and drops channel 2, latching just those edges. A
    // channel latched both ways or not at all starts at its final level and makes no edge in that
    // step.
    sim.SetInputs(slot, (level.diWord ^ (high.diWord ^ low.diWord)) & diMask);
    module.WriteOutputs(slot, doChannels,
                        (level.doWord ^ (high.doWord ^ low.doWord)) & backplane::ChannelMask(doChannels));
    // Getting from 0 to the starting levels made edges of its own, and their latches must not mix
    // with the restored ones.
    module.ClearLatches(slot);
    sim.SetInputs(slot, level.diWord & diMask);
    sim.PulseInputs(slot, high.diWord & low.diWord & diMask);
    // Outputs are pulsed by hand: this write flips the channels latched both ways and the next one
    // flips them back, giving one edge each way. The others take their final level here, which is
    // their single latching edge.
    module.WriteOutputs(slot, doChannels, level.doWord ^ (high.doWord & low.doWord));
    module.WriteOutputs(slot, doChannels, level.doWord);
}

void RackKeeper::RestoreSlot(int slot) const
{
    backplane::SimulatorSide sim = backplane_.Simulator(kRunOrigin);
    const backplane::SlotSnapshot& saved = saved_[static_cast<std::size_t>(slot - 1)];
    backplane::SlotConfig now = sim.Config(slot);
    // A slot that is bridged now, or was at the snapshot, is not rebuilt. If it is bridged only
    // now, the saved faults belonged to something else, so its faults are cleared instead.
    if (now.bridged || saved.config.bridged) {
        if (now.bridged)
            SetFaults(slot, saved.config.bridged ? saved.config.faults : 0);
        return;
    }
    if (now.present)
        sim.RemoveModule(slot);
    // The rebuild runs with no call faults set; the saved ones go back last.
    SetFaults(slot, 0);
    if (saved.config.HoldsModule()) {
        sim.InsertModule(slot, saved.config.diChannels, saved.config.doChannels, saved.moduleFaults.powerOnWord);
        RestoreWords(slot, saved);
        // Only after the words, since RestoreWords relies on loopback being off; the stuck
        // channels likewise wait until the edges have been made.
        sim.SetLoopback(slot, saved.config.loopback);
        RestoreModuleFaults(slot, saved.moduleFaults);
    }
    SetFaults(slot, saved.config.faults);
}

// Stuck channels and the watchdog as they were, the watchdog armed anew.
void RackKeeper::RestoreModuleFaults(int slot, const backplane::ModuleFaults& faults) const
{
    backplane::SimulatorSide sim = backplane_.Simulator(kRunOrigin);
    const backplane::StuckChannels& stuck = faults.stuck;
    for (int channel = 1; channel <= backplane::kMaxChannels; ++channel) {
        std::uint32_t bit = 1u << (channel - 1);
        for (auto [output, high, low] :
             {std::tuple{false, stuck.diHigh, stuck.diLow}, std::tuple{true, stuck.doHigh, stuck.doLow}}) {
            // A channel in neither word is left free, and one in both would be stuck high. Channel
            // 3, for instance, is tested with bit 4.
            if (((high | low) & bit) != 0)
                sim.SetStuck(slot, output, channel,
                             (high & bit) != 0 ? backplane::StuckLevel::High : backplane::StuckLevel::Low);
        }
    }
    if (faults.watchdog != backplane::WatchdogState::Off)
        sim.SetWatchdog(slot, faults.watchdogTimeoutMs, faults.watchdogSafe);
}

// The wires that stood before the run and that taking a slot's module out
// took with it.
void RackKeeper::RestoreWires() const
{
    backplane::SimulatorSide sim = backplane_.Simulator(kRunOrigin);
    std::vector<backplane::Wire> now = sim.Wires();
    for (const backplane::Wire& wire : savedWires_) {
        // A saved wire that no longer fits the rack, say because a slot became bridged meanwhile,
        // is left out without failing the restore.
        if (std::find(now.begin(), now.end(), wire) == now.end() &&
            sim.CheckWire(wire).clash == backplane::WireClash::None)
            sim.AddWire(wire);
    }
}

std::optional<std::string> RackKeeper::Restore(const Scenario& scenario, const std::vector<int>& strayed) const
{
    std::optional<backplane::AdminLock> lock = backplane_.LockAdmin();
    if (!lock)
        return AdminLockProblem();
    for (const RackSlot& rackSlot : scenario.rack)
        RestoreSlot(rackSlot.slot);
    for (int slot : strayed)
        RestoreSlot(slot);
    // Wires that were not there at the snapshot go first: one left standing could clash with a
    // saved wire, and RestoreWires would then skip that one.
    for (const backplane::Wire& wire : backplane_.Simulator(kRunOrigin).Wires()) {
        if (std::find(savedWires_.begin(), savedWires_.end(), wire) == savedWires_.end())
            backplane_.Simulator(kRunOrigin).RemoveWires(wire.toSlot, backplane::DrivenInputs(wire));
    }
    RestoreWires();
    backplane_.Simulator(kRunOrigin).SetOpenFault(savedOpenFault_);
    return std::nullopt;
}

} // namespace scenario

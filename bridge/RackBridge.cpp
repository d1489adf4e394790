/*
 * Moves the rack file's modules into the backplane's slots, has workers serve them, and empties
 * the slots again at the end. The calls go in the order Install, StartWorkers, Uninstall. The
 * first and last change slots under the admin lock, and slots_ is what both they and the workers
 * act through, so Uninstall ends the workers before it removes a module.
 */
#include "RackBridge.h"

#include "BridgeOrigin.h"

#include <map>
#include <utility>

namespace bridge {

std::optional<std::string> ForeignModuleProblem(const backplane::SimulatorSide& slots, const RackFile& rack)
{
    for (const RackFileSlot& rackSlot : rack.slots) {
        backplane::SlotConfig config = slots.Config(rackSlot.slot);
        if (config.present && !config.bridged)
            return rack.path + ":" + std::to_string(rackSlot.line) + ": slot " + std::to_string(rackSlot.slot) +
                   " already holds a module the bridge did not put there ('zelsim remove " +
                   std::to_string(rackSlot.slot) + "' takes it out)";
    }
    return std::nullopt;
}

RackBridge::RackBridge(const backplane::Backplane& backplane, RackFile rack, EndpointWorker::Log log)
    : backplane_(backplane), rack_(std::move(rack)), log_(std::move(log)), slots_(backplane.Bridged())
{
}

// Destroys the workers but leaves the modules in their slots; taking them out is left to
// Uninstall.
RackBridge::~RackBridge()
{
    workers_.clear();
    gpioWorkers_.clear();
}

bool RackBridge::Install(std::string& problem)
{
    std::optional<backplane::AdminLock> lock = backplane_.LockAdmin();
    if (!lock)
        return false;
    backplane::SimulatorSide rack = backplane_.Simulator(kBridgeOrigin);
    // Checked under the same hold of the lock as the changes below, and for the whole rack before
    // the first slot is touched.
    if (std::optional<std::string> foreign = ForeignModuleProblem(rack, rack_)) {
        problem = *foreign;
        return false;
    }
    slots_.Beat();
    // Goes through all slots, not just the rack's: if an earlier run bridged 2 and 5 and this file
    // lists only 2, slot 5 must be emptied too.
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot) {
        if (rack.Config(slot).bridged)
            slots_.Remove(slot);
    }
    for (const RackFileSlot& rackSlot : rack_.slots) {
        slots_.Insert(rackSlot.slot, backplane::BridgedModule{rackSlot.diChannels, rackSlot.doChannels,
                                                              static_cast<std::uint32_t>(rackSlot.pollMs),
                                                              static_cast<std::uint32_t>(rackSlot.timeoutMs),
                                                              rackSlot.EndpointText()});
    }
    installed_ = true;
    return true;
}

void RackBridge::StartWorkers()
{
    // Slots with the same EndpointKey share one worker, so units 1 and 2 on one serial device
    // become a single entry with two slots.
    std::map<std::string, std::vector<RackFileSlot>> byEndpoint;
    for (const RackFileSlot& rackSlot : rack_.slots) {
        if (rackSlot.transport == Transport::Gpio) {
            gpioWorkers_.push_back(std::make_unique<GpioWorker>(slots_, rackSlot, log_));
            gpioWorkers_.back()->Start();
            continue;
        }
        byEndpoint[rackSlot.EndpointKey()].push_back(rackSlot);
    }
    for (auto& [endpoint, rackSlots] : byEndpoint) {
        workers_.push_back(std::make_unique<EndpointWorker>(slots_, std::move(rackSlots), log_));
        workers_.back()->Start();
    }
}

bool RackBridge::Uninstall()
{
    for (std::unique_ptr<EndpointWorker>& worker : workers_)
        worker->Stop();
    // Gone before the lock is tried. If the lock cannot be had, installed_ stays true, and a
    // second call finds no workers and only has to remove the modules.
    workers_.clear();
    gpioWorkers_.clear();
    if (!installed_)
        return true;
    std::optional<backplane::AdminLock> lock = backplane_.LockAdmin();
    if (!lock)
        return false;
    backplane::SimulatorSide rack = backplane_.Simulator(kBridgeOrigin);
    for (const RackFileSlot& rackSlot : rack_.slots) {
        // Asked afresh for each slot, so one that no longer holds a bridged module is left alone.
        if (rack.Config(rackSlot.slot).bridged)
            slots_.Remove(rackSlot.slot);
    }
    installed_ = false;
    return true;
}

} // namespace bridge

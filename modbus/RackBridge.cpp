/*
 * Puts the modules named in a rack file into the backplane image and runs the workers that serve
 * them. Install claims the slots under the admin lock and StartWorkers then hands them out by
 * endpoint. Uninstall goes the other way: workers end first, because they were given slots_ too,
 * and then the slots are emptied under the lock.
 */
#include "RackBridge.h"

#include "AdminLock.h"
#include "Backplane.h"

#include <map>
#include <utility>

namespace modbus {

RackBridge::RackBridge(zelsdk::BackplaneImage& image, int backplaneFd, RackFile rack, EndpointWorker::Log log)
    : image_(image), backplaneFd_(backplaneFd), rack_(std::move(rack)), log_(std::move(log)), slots_(image)
{
}

RackBridge::~RackBridge()
{
    workers_.clear();
}

bool RackBridge::Install(std::string& problem)
{
    std::optional<zelsdk::AdminLock> lock = zelsdk::AdminLock::Acquire(backplaneFd_);
    if (!lock)
        return false;
    zelsdk::Backplane backplane(image_);
    // Every slot is looked at before one is changed, so a refusal here leaves the backplane as it
    // was.
    for (const BridgedSlotSpec& spec : rack_.slots) {
        zelsdk::SlotConfig config = backplane.Snapshot(spec.slot).config;
        if (config.present && !config.bridged) {
            problem = rack_.path + ":" + std::to_string(spec.line) + ": slot " + std::to_string(spec.slot) +
                      " already holds a module the bridge did not put there ('zelsim remove " +
                      std::to_string(spec.slot) + "' takes it out)";
            return false;
        }
    }
    slots_.Beat();
    // Goes through all slots, not just the rack's, so bridged modules left in slots this file does
    // not name go too.
    for (int slot = 1; slot <= zelsdk::kSlotCount; ++slot) {
        if (backplane.Snapshot(slot).config.bridged)
            slots_.Remove(slot);
    }
    for (const BridgedSlotSpec& spec : rack_.slots) {
        slots_.Insert(spec.slot,
                      zelsdk::BridgedModule{spec.diChannels, spec.doChannels, static_cast<std::uint32_t>(spec.pollMs),
                                            static_cast<std::uint32_t>(spec.timeoutMs), spec.EndpointText()});
    }
    installed_ = true;
    return true;
}

void RackBridge::StartWorkers()
{
    // Specs with equal keys share one worker: three slots on two endpoints make two workers.
    std::map<std::string, std::vector<BridgedSlotSpec>> byEndpoint;
    for (const BridgedSlotSpec& spec : rack_.slots)
        byEndpoint[spec.EndpointKey()].push_back(spec);
    for (auto& [endpoint, specs] : byEndpoint) {
        workers_.push_back(std::make_unique<EndpointWorker>(slots_, std::move(specs), log_));
        workers_.back()->Start();
    }
}

bool RackBridge::Uninstall()
{
    for (std::unique_ptr<EndpointWorker>& worker : workers_)
        worker->Stop();
    workers_.clear();
    if (!installed_)
        return true;
    std::optional<zelsdk::AdminLock> lock = zelsdk::AdminLock::Acquire(backplaneFd_);
    // installed_ stays true here, so a later call tries the removal again.
    if (!lock)
        return false;
    zelsdk::Backplane backplane(image_);
    for (const BridgedSlotSpec& spec : rack_.slots) {
        if (backplane.Snapshot(spec.slot).config.bridged)
            slots_.Remove(spec.slot);
    }
    installed_ = false;
    return true;
}

} // namespace modbus

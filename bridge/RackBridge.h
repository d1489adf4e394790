#pragma once

// The bridged slots of one zelbridge run: puts the rack file's modules into
// their slots, runs one EndpointWorker per endpoint, shows that the bridge
// runs, and takes the modules out again when it stops. A gpio slot has a
// GpioWorker of its own instead, for its lines' events. The caller holds the
// bridge's claim (ServiceClaim.h) for as long as this lives.

#include "EndpointWorker.h"
#include "GpioWorker.h"
#include "RackFile.h"

#include "Backplane.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

// The first slot the rack lists that holds a module no bridge put there
// ("FILE:LINE: slot N already holds ..."), which the bridge refuses to take
// over; nullopt when there is none. For zelbridge --check as for a run.
std::optional<std::string> ForeignModuleProblem(const backplane::SimulatorSide& slots, const RackFile& rack);

class RackBridge {
public:
    RackBridge(const backplane::Backplane& backplane, RackFile rack, EndpointWorker::Log log);
    ~RackBridge();
    RackBridge(const RackBridge&) = delete;
    RackBridge& operator=(const RackBridge&) = delete;

    // Under the admin lock: refuses the whole rack, changing nothing, when a
    // slot it lists holds a module that no bridge put there ("FILE:LINE:
    // ..." in problem); otherwise takes out the modules a dead bridge left
    // and puts in the rack's. false with errno when the admin lock cannot
    // be had (problem empty).
    bool Install(std::string& problem);
    void StartWorkers();
    void Beat() { slots_.Beat(); }
    // Stops the workers and takes out the rack's modules, under the admin
    // lock; false with errno when that lock cannot be had.
    bool Uninstall();

private:
    const backplane::Backplane& backplane_;
    RackFile rack_;
    EndpointWorker::Log log_;
    backplane::BridgedSlots slots_;
    std::vector<std::unique_ptr<EndpointWorker>> workers_;
    std::vector<std::unique_ptr<GpioWorker>> gpioWorkers_;
    bool installed_ = false;
};

} // namespace bridge

#pragma once

// The thread of zelbridge that keeps the slots of one endpoint (a TCP
// device or gateway, or a serial line) in step with their modules: it
// connects, with back-off from 100 ms doubling to 5 s; polls each slot's
// inputs and the outputs' actual state every poll_ms into the slot; and
// sends each write handed over as soon as it comes, before the next poll.
// Its requests are serialised on the endpoint's one link, of whatever kind
// the rack file names.

#include "ModuleLink.h"
#include "RackFile.h"

#include "BridgedSlots.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bridge {

class EndpointWorker {
public:
    using Log = std::function<void(const std::string& line)>;

    // The rack slots all share one endpoint; their slots are inserted already.
    EndpointWorker(backplane::BridgedSlots& slots, std::vector<RackFileSlot> rackSlots, Log log);
    ~EndpointWorker();
    EndpointWorker(const EndpointWorker&) = delete;
    EndpointWorker& operator=(const EndpointWorker&) = delete;

    void Start();
    // Returns once the thread has finished its request under way.
    void Stop();

private:
    // The link state last reported on stderr, so that each change is one line.
    enum class Reported { Nothing, Up, Down };

    struct WorkerSlot {
        RackFileSlot rackSlot;
        std::int64_t nextPollNs = 0;
        Reported reported = Reported::Nothing;
    };

    void Run();
    void Connect(std::int64_t now);
    void ServeWrites();
    void Write(WorkerSlot& slot, const backplane::HandedWrite& write);
    void NoteWriteError(const WorkerSlot& slot, const std::string& error);
    void Poll(WorkerSlot& slot);
    void LinkUp(WorkerSlot& slot);
    void LinkDown(WorkerSlot& slot, const std::string& error);
    void LoseConnection(const std::string& error);
    std::int64_t NextWakeNs() const;
    void Report(const WorkerSlot& slot, const std::string& what) const;

    backplane::BridgedSlots& slots_;
    std::vector<WorkerSlot> workerSlots_;
    std::unique_ptr<ModuleLink> link_;
    Log log_;
    int connectTimeoutMs_ = 0;
    std::int64_t backoffMs_ = 0;
    std::int64_t nextConnectNs_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace bridge

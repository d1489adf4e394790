#pragma once

// The threads of zelbridge that keep one gpio slot in step with its lines.
// The watcher requests the lines, with back-off from 100 ms doubling to 5 s
// while they cannot be had; brings every edge event of the inputs into the
// slot as a change of its own, so that a pulse between two reads latches
// both its edges; and reads the levels again every poll_ms (and at least
// every 250 ms, to notice a chip that went away within the second), taking
// a level that the events missed when the kernel's queue overflowed. The
// writer sets the outputs for each write handed over and reads them back.
// The two share the link under one mutex; the watcher waits for events
// outside it.

#include "EndpointWorker.h"
#include "GpioLink.h"
#include "RackFile.h"

#include "BridgedSlots.h"
#include "UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bridge {

class GpioWorker {
public:
    using Log = EndpointWorker::Log;

    // The rack slot's module is inserted already.
    GpioWorker(backplane::BridgedSlots& slots, RackFileSlot rackSlot, Log log);
    ~GpioWorker();
    GpioWorker(const GpioWorker&) = delete;
    GpioWorker& operator=(const GpioWorker&) = delete;

    void Start();
    // Returns once both threads have finished; the lines are released.
    void Stop();

private:
    void Watch();
    std::int64_t Prepare(std::vector<int>& eventFds);
    std::vector<int> WaitForEvents(const std::vector<int>& eventFds, std::int64_t untilNs);
    void Connect();
    void TakeEvents(const std::vector<int>& readyChannels);
    void FollowEvents(int channel, const std::vector<GpioEvent>& events);
    void CheckLevels();
    bool ReadLevels(std::uint32_t& diWord);
    bool Apply(std::uint32_t diWord, std::uint64_t seenAtNs = 0);
    void Lose(const std::string& error);
    void ReportLostEvents(const std::string& why);
    std::int64_t CheckIntervalMs() const;

    void ServeWrites();
    void Write(const backplane::HandedWrite& write);

    void Wake() const;
    void Up();
    void Down(const std::string& error);
    void Report(const std::string& what) const;

    backplane::BridgedSlots& slots_;
    const RackFileSlot rackSlot_;
    Log log_;
    backplane::UniqueFd wake_; // an eventfd: stop, or a write lost the link

    std::mutex mutex_; // everything below, between the two threads
    GpioLink link_;
    std::uint32_t diLevels_ = 0; // the inputs as the slot has them
    std::uint32_t doLevels_ = 0; // the outputs as last read back
    // Inputs whose level disagreed with the events at the last check: one
    // more check that still disagrees, with no event of theirs between the
    // two, takes the level.
    std::uint32_t suspect_ = 0;
    std::uint32_t eventsSinceCheck_ = 0; // inputs with events since the last check
    // When Connect read the levels: the edges of events from before are in
    // them already.
    std::int64_t levelsReadNs_ = 0;
    bool lostEventsReported_ = false; // once per burst, which ends with an interval without events
    bool lostSinceCheck_ = false;
    bool reportedUp_ = false;
    bool reportedDown_ = false;
    std::string writeLostLink_; // why a write lost the link, for the watcher
    std::int64_t backoffMs_ = 0;
    std::int64_t nextConnectNs_ = 0;
    std::int64_t nextCheckNs_ = 0;

    std::atomic<bool> stop_{false};
    std::thread watcher_;
    std::thread writer_;
};

} // namespace bridge

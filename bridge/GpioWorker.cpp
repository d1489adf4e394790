#include "GpioWorker.h"

#include "MonotonicClock.h"
#include "Rack.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace bridge {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kFirstBackoffMs = 100;
constexpr std::int64_t kLastBackoffMs = 5000;
// Nothing wakes a thread waiting for a line's events when its chip goes
// away; only a read of the lines fails. They are read at least this often.
constexpr std::int64_t kLongestCheckMs = 250;
// A level that disagrees with the events is read again this soon: its
// event may have been on its way.
constexpr std::int64_t kRecheckMs = 20;
// The writer waits for the bell; this only bounds a wait whose ring it
// missed.
constexpr auto kWriterWaitLimit = std::chrono::seconds(1);

std::string Hex(std::uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", word);
    return text;
}

} // namespace

GpioWorker::GpioWorker(backplane::BridgedSlots& slots, RackFileSlot rackSlot, Log log)
    : slots_(slots), rackSlot_(std::move(rackSlot)), log_(std::move(log)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), link_(rackSlot_.gpio)
{
}

GpioWorker::~GpioWorker()
{
    Stop();
}

void GpioWorker::Start()
{
    watcher_ = std::thread([this] { Watch(); });
    writer_ = std::thread([this] { ServeWrites(); });
}

void GpioWorker::Stop()
{
    stop_ = true;
    Wake();
    slots_.RingBell();
    if (watcher_.joinable())
        watcher_.join();
    if (writer_.joinable())
        writer_.join();
}

void GpioWorker::Wake() const
{
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_.Get(), &one, sizeof one);
}

void GpioWorker::Watch()
{
    while (!stop_) {
        std::vector<int> eventFds;
        std::int64_t untilNs = Prepare(eventFds);
        std::vector<int> ready = WaitForEvents(eventFds, untilNs);
        std::lock_guard lock(mutex_);
        if (stop_ || !link_.Connected())
            continue;
        TakeEvents(ready);
        if (link_.Connected() && backplane::MonotonicNs() >= nextCheckNs_)
            CheckLevels();
    }
    std::lock_guard lock(mutex_);
    link_.Close();
}

// Requests the lines when it is time to, and gives the inputs' descriptors
// to wait on and until when.
std::int64_t GpioWorker::Prepare(std::vector<int>& eventFds)
{
    std::lock_guard lock(mutex_);
    if (!writeLostLink_.empty())
        Lose(std::exchange(writeLostLink_, {}));
    if (!link_.Connected() && backplane::MonotonicNs() >= nextConnectNs_)
        Connect();
    if (!link_.Connected())
        return nextConnectNs_;
    for (int channel = 0; channel < rackSlot_.diChannels; ++channel)
        eventFds.push_back(link_.EventFd(channel));
    return nextCheckNs_;
}

// The input channels with events waiting, once one has or untilNs comes;
// stop and a write that lost the link cut the wait short.
std::vector<int> GpioWorker::WaitForEvents(const std::vector<int>& eventFds, std::int64_t untilNs)
{
    std::vector<pollfd> fds{{wake_.Get(), POLLIN, 0}};
    for (int fd : eventFds)
        fds.push_back({fd, POLLIN, 0});
    std::int64_t waitMs = (untilNs - backplane::MonotonicNs() + kNsPerMs - 1) / kNsPerMs;
    ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<std::int64_t>(waitMs, 0, kLongestCheckMs)));
    if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(wake_.Get(), &count, sizeof count);
    }
    std::vector<int> ready;
    for (std::size_t at = 1; at < fds.size(); ++at) {
        if (fds[at].revents != 0)
            ready.push_back(static_cast<int>(at - 1));
    }
    return ready;
}

void GpioWorker::Connect()
{
    std::string error;
    if (!link_.Connect(0, error)) {
        Down("cannot request the lines: " + error);
        backoffMs_ = backoffMs_ == 0 ? kFirstBackoffMs : std::min(backoffMs_ * 2, kLastBackoffMs);
        nextConnectNs_ = backplane::MonotonicNs() + backoffMs_ * kNsPerMs;
        return;
    }
    backoffMs_ = 0;
    suspect_ = 0;
    eventsSinceCheck_ = 0;
    std::uint32_t diWord = 0;
    if (!ReadLevels(diWord))
        return;
    levelsReadNs_ = backplane::MonotonicNs();
    nextCheckNs_ = levelsReadNs_ + CheckIntervalMs() * kNsPerMs;
    // Inputs that changed while the lines were not held latch their edges.
    if (Apply(diWord))
        Up();
}

void GpioWorker::TakeEvents(const std::vector<int>& readyChannels)
{
    for (int channel : readyChannels) {
        std::vector<GpioEvent> events;
        LinkReply reply = link_.ReadEvents(channel, events);
        if (!reply.Ok()) {
            Lose(reply.error);
            return;
        }
        if (events.size() == kGpioEventsPerRead)
            ReportLostEvents("the kernel's event queue of input " + std::to_string(channel + 1) + " was full");
        FollowEvents(channel, events);
    }
}

// Each edge is recorded in the trace at the time the kernel stamped it
// with, not when it was read here. The kernel's v1 event interface names an
// edge from the level its handler reads some time after the edge, so both events of a short pulse may say
// "falling", or a pulse may come as one event. An event is therefore taken
// as the level it reports: the other level than the input has is one edge,
// the level it has already is two (it went to the other level and back).
// An event from before Connect read the levels is only its level: the read
// has its edge already, so one reporting the level read is no pulse.
void GpioWorker::FollowEvents(int channel, const std::vector<GpioEvent>& events)
{
    std::uint32_t bit = std::uint32_t{1} << channel;
    eventsSinceCheck_ |= bit;
    for (const GpioEvent& event : events) {
        bool known = (diLevels_ & bit) != 0;
        if (event.level == known && event.ns < levelsReadNs_)
            continue;
        auto seenAt = static_cast<std::uint64_t>(event.ns);
        if (event.level == known && !Apply(diLevels_ ^ bit, seenAt))
            return;
        if (!Apply(event.level ? diLevels_ | bit : diLevels_ & ~bit, seenAt))
            return;
    }
}

// The levels as read against those the events gave. A level read while its
// edge's event is on its way disagrees once; an input that disagrees twice
// in a row with no event between lost its events (the kernel's queue
// overflowed), and takes its level, latching the edge it implies. The read
// also shows the poll is good.
void GpioWorker::CheckLevels()
{
    std::uint32_t diWord = 0;
    if (!ReadLevels(diWord))
        return;
    std::uint32_t disagree = diWord ^ diLevels_;
    std::uint32_t taken = disagree & suspect_ & ~eventsSinceCheck_;
    suspect_ = disagree & ~taken;
    // A burst is over once a whole interval went by without an event, and
    // the levels agree: levels that agree by chance in a burst the bridge
    // lags behind end nothing.
    if (!lostSinceCheck_ && eventsSinceCheck_ == 0 && disagree == 0)
        lostEventsReported_ = false;
    eventsSinceCheck_ = 0;
    if (taken != 0)
        ReportLostEvents("inputs " + Hex(taken) + " are taken from their levels");
    lostSinceCheck_ = false;
    std::int64_t intervalMs = suspect_ != 0 ? std::min(kRecheckMs, CheckIntervalMs()) : CheckIntervalMs();
    nextCheckNs_ = backplane::MonotonicNs() + intervalMs * kNsPerMs;
    if (Apply(diLevels_ ^ taken))
        Up();
}

// The inputs' levels into diWord and the outputs' into doLevels_; a line
// that cannot be read loses the chip.
bool GpioWorker::ReadLevels(std::uint32_t& diWord)
{
    LinkReply reply = link_.ReadInputs(rackSlot_, diWord);
    if (reply.Ok())
        reply = link_.ReadOutputs(rackSlot_, doLevels_);
    if (!reply.Ok())
        Lose(reply.error);
    return reply.Ok();
}

std::int64_t GpioWorker::CheckIntervalMs() const
{
    return std::min<std::int64_t>(rackSlot_.pollMs, kLongestCheckMs);
}

// One change of the slot: the inputs as given, the outputs as read back,
// recorded in the trace at seenAtNs (an edge's kernel time, or 0 for now).
bool GpioWorker::Apply(std::uint32_t diWord, std::uint64_t seenAtNs)
{
    diLevels_ = diWord;
    if (slots_.ApplyDeviceLevels(rackSlot_.slot, diWord, doLevels_, seenAtNs))
        return true;
    Down("the slot's words are corrupt");
    return false;
}

void GpioWorker::Lose(const std::string& error)
{
    link_.Close();
    Down(error);
    backoffMs_ = kFirstBackoffMs;
    nextConnectNs_ = backplane::MonotonicNs() + backoffMs_ * kNsPerMs;
}

void GpioWorker::ReportLostEvents(const std::string& why)
{
    lostSinceCheck_ = true;
    if (lostEventsReported_)
        return;
    lostEventsReported_ = true;
    Report("input events lost (the kernel's queue overflowed): " + why);
}

void GpioWorker::ServeWrites()
{
    for (;;) {
        std::uint32_t bell = slots_.Bell();
        while (std::optional<backplane::HandedWrite> write = slots_.TakeWrite(rackSlot_.slot))
            Write(*write);
        if (stop_)
            break;
        slots_.WaitForBell(bell, kWriterWaitLimit);
    }
}

void GpioWorker::Write(const backplane::HandedWrite& write)
{
    std::lock_guard lock(mutex_);
    if (stop_ || !link_.Connected() || !writeLostLink_.empty()) {
        slots_.Finish(rackSlot_.slot, write, false);
        return;
    }
    std::uint32_t word = backplane::MergeChannels(slots_.Outputs(rackSlot_.slot), write.channels, write.doWord);
    LinkReply reply = link_.WriteOutputs(rackSlot_, write.channels, word);
    // What went wrong is on record before the writer hears of it.
    if (reply.kind == LinkReply::Kind::Failed) {
        slots_.NoteError(rackSlot_.slot, "write refused: " + reply.error);
        Report("write refused: " + reply.error);
    } else if (reply.kind == LinkReply::Kind::Lost) {
        // The watcher owns the lines; it releases them and requests them again.
        writeLostLink_ = reply.error;
        slots_.LinkDown(rackSlot_.slot, reply.error);
        Wake();
    } else {
        doLevels_ = word;
    }
    slots_.Finish(rackSlot_.slot, write, reply.Ok());
}

void GpioWorker::Up()
{
    if (reportedUp_)
        return;
    reportedUp_ = true;
    reportedDown_ = false;
    Report("link up");
}

void GpioWorker::Down(const std::string& error)
{
    slots_.LinkDown(rackSlot_.slot, error);
    if (reportedDown_)
        return;
    reportedDown_ = true;
    reportedUp_ = false;
    Report("link down: " + error);
}

void GpioWorker::Report(const std::string& what) const
{
    log_("slot " + std::to_string(rackSlot_.slot) + " (" + rackSlot_.EndpointText() + "): " + what);
}

} // namespace bridge

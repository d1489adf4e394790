#include "EndpointWorker.h"

#include "MonotonicClock.h"
#include "Rack.h"

#include <algorithm>
#include <chrono>

namespace bridge {

namespace {

constexpr std::int64_t kFirstBackoffMs = 100;
constexpr std::int64_t kLastBackoffMs = 5000;
constexpr std::int64_t kNsPerMs = 1000000;

} // namespace

EndpointWorker::EndpointWorker(backplane::BridgedSlots& slots, std::vector<RackFileSlot> rackSlots, Log log)
    : slots_(slots), link_(MakeModuleLink(rackSlots.front())), log_(std::move(log))
{
    for (RackFileSlot& rackSlot : rackSlots) {
        connectTimeoutMs_ = std::max(connectTimeoutMs_, rackSlot.timeoutMs);
        workerSlots_.push_back(WorkerSlot{std::move(rackSlot)});
    }
}

EndpointWorker::~EndpointWorker()
{
    Stop();
}

void EndpointWorker::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void EndpointWorker::Stop()
{
    stop_ = true;
    slots_.RingBell();
    if (thread_.joinable())
        thread_.join();
}

void EndpointWorker::Run()
{
    while (!stop_) {
        std::uint32_t bell = slots_.Bell();
        std::int64_t now = backplane::MonotonicNs();
        if (!link_->Connected() && now >= nextConnectNs_)
            Connect(now);
        ServeWrites();
        for (WorkerSlot& slot : workerSlots_) {
            now = backplane::MonotonicNs();
            if (stop_ || !link_->Connected() || now < slot.nextPollNs)
                continue;
            Poll(slot);
            slot.nextPollNs = std::max(slot.nextPollNs + slot.rackSlot.pollMs * kNsPerMs, now);
            // A write that came during the poll goes before the next one.
            ServeWrites();
        }
        if (!stop_)
            slots_.WaitForBell(bell, std::chrono::nanoseconds(NextWakeNs() - backplane::MonotonicNs()));
    }
    // Whatever was handed over last fails: nobody sends it now.
    ServeWrites();
}

void EndpointWorker::Connect(std::int64_t now)
{
    std::string error;
    if (link_->Connect(connectTimeoutMs_, error)) {
        backoffMs_ = 0;
        for (WorkerSlot& slot : workerSlots_)
            slot.nextPollNs = now;
        return;
    }
    for (WorkerSlot& slot : workerSlots_)
        LinkDown(slot, "cannot connect: " + error);
    backoffMs_ = backoffMs_ == 0 ? kFirstBackoffMs : std::min(backoffMs_ * 2, kLastBackoffMs);
    nextConnectNs_ = backplane::MonotonicNs() + backoffMs_ * kNsPerMs;
}

void EndpointWorker::ServeWrites()
{
    for (WorkerSlot& slot : workerSlots_) {
        if (std::optional<backplane::HandedWrite> write = slots_.TakeWrite(slot.rackSlot.slot))
            Write(slot, *write);
    }
}

void EndpointWorker::Write(WorkerSlot& slot, const backplane::HandedWrite& write)
{
    if (stop_ || !link_->Connected()) {
        slots_.Finish(slot.rackSlot.slot, write, false);
        return;
    }
    // The link has all the outputs as the write leaves them, for a link
    // that writes a run of channels to carry the ones between.
    std::uint32_t word = backplane::MergeChannels(slots_.Outputs(slot.rackSlot.slot), write.channels, write.doWord);
    LinkReply reply = link_->WriteOutputs(slot.rackSlot, write.channels, word);
    // What went wrong is on record before the writer hears of it. Only a
    // refusal says the device did not take the write; without a good reply
    // it may have, and the next poll shows what it holds.
    switch (reply.kind) {
    case LinkReply::Kind::Answered:
        break;
    case LinkReply::Kind::Refused:
        NoteWriteError(slot, "write refused: " + reply.error);
        break;
    case LinkReply::Kind::Failed:
        NoteWriteError(slot, "write not confirmed: " + reply.error);
        break;
    case LinkReply::Kind::Lost:
        LoseConnection("write not confirmed: " + reply.error);
        break;
    }
    // A confirmed write counts as a good poll of the slot; a poll that fell
    // due while a slow write was on the line comes right after it.
    slots_.Finish(slot.rackSlot.slot, write, reply.Ok());
}

void EndpointWorker::NoteWriteError(const WorkerSlot& slot, const std::string& error)
{
    slots_.NoteError(slot.rackSlot.slot, error);
    Report(slot, error);
}

void EndpointWorker::Poll(WorkerSlot& slot)
{
    const RackFileSlot& rackSlot = slot.rackSlot;
    std::uint32_t diWord = 0;
    std::uint32_t doWord = 0;
    LinkReply reply = link_->ReadInputs(rackSlot, diWord);
    if (reply.Ok()) {
        // A write that came during the first request goes before the
        // second, so that a writer waits for one request on the line at
        // most, as its wait allows for.
        ServeWrites();
        if (!link_->Connected())
            return;
        reply = link_->ReadOutputs(rackSlot, doWord);
    }
    if (reply.kind == LinkReply::Kind::Lost) {
        LoseConnection(reply.error);
        return;
    }
    if (!reply.Ok()) {
        LinkDown(slot, "poll failed: " + reply.error);
        return;
    }
    if (!slots_.ApplyDeviceLevels(rackSlot.slot, diWord, doWord)) {
        LinkDown(slot, "the slot's words are corrupt");
        return;
    }
    LinkUp(slot);
}

void EndpointWorker::LinkUp(WorkerSlot& slot)
{
    if (slot.reported == Reported::Up)
        return;
    slot.reported = Reported::Up;
    Report(slot, "link up");
}

void EndpointWorker::LinkDown(WorkerSlot& slot, const std::string& error)
{
    slots_.LinkDown(slot.rackSlot.slot, error);
    if (slot.reported == Reported::Down)
        return;
    slot.reported = Reported::Down;
    Report(slot, "link down: " + error);
}

void EndpointWorker::LoseConnection(const std::string& error)
{
    link_->Close();
    for (WorkerSlot& slot : workerSlots_)
        LinkDown(slot, error);
    backoffMs_ = kFirstBackoffMs;
    nextConnectNs_ = backplane::MonotonicNs() + backoffMs_ * kNsPerMs;
}

std::int64_t EndpointWorker::NextWakeNs() const
{
    if (!link_->Connected())
        return nextConnectNs_;
    std::int64_t next = workerSlots_.front().nextPollNs;
    for (const WorkerSlot& slot : workerSlots_)
        next = std::min(next, slot.nextPollNs);
    return next;
}

void EndpointWorker::Report(const WorkerSlot& slot, const std::string& what) const
{
    log_("slot " + std::to_string(slot.rackSlot.slot) + " (" + slot.rackSlot.EndpointText() + "): " + what);
}

} // namespace bridge

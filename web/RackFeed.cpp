/*
 * Turns snapshots of the rack into JSON messages. On the feed's thread, Run alternates between
 * Look, which compares each slot with the previous look and adds the differences to the pending
 * members, and PublishWhenDue, which empties those into a single message. Look also files the same
 * edges and calls in a history, which Welcome and Rack serialise for other threads. The mutex
 * covers only the slots, time and history those two read; the pending members, snapshots and
 * process names stay with the feed's thread and go without it.
 */
#include "RackFeed.h"

#include "RackReport.h"

#include <fstream>

namespace web {

namespace {

// The longest the feed sleeps: how soon a bridged slot whose bridge died,
// which announces nothing, shows down, and how soon the trace's calls
// (which change no slot) reach the page.
constexpr std::chrono::milliseconds kLongestQuiet(200);
// Process names remembered; a busy machine's pids come and go.
constexpr std::size_t kMostNames = 512;

nlohmann::json EdgeJson(const ChannelEdge& edge)
{
    // Each inner pair starts with a string, so the JSON library makes this list an object, not an
    // array.
    return {{"t", edge.time},          {"slot", edge.slot},   {"kind", edge.output ? "do" : "di"},
            {"channel", edge.channel}, {"level", edge.level}, {"pulse", edge.pulse}};
}

nlohmann::json ListOf(const std::deque<std::pair<std::uint64_t, nlohmann::json>>& entries)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries)
        list.push_back(entry.second);
    return list;
}

} // namespace

RackFeed::RackFeed(const backplane::Backplane& backplane, std::set<int> slots, Publish publish)
    : backplane_(backplane), slots_(std::move(slots)), publish_(std::move(publish)), trace_(backplane.Trace())
{
}

void RackFeed::Run(const std::atomic<bool>& stopping)
{
    while (!stopping.load()) {
        // Made before the look: with the order reversed, a change landing between the two could go
        // unseen until the sleep ran out.
        backplane::ChangeWait wait(backplane_.Changes());
        Look();
        wait.Sleep(PublishWhenDue());
    }
}

void RackFeed::Look()
{
    std::uint64_t now = trace_.Now();
    nlohmann::json slots = nlohmann::json::array();
    nlohmann::json edges = nlohmann::json::array();
    for (int slot : slots_) {
        backplane::SlotSnapshot snapshot = backplane_.Simulator().Snapshot(slot);
        std::optional<backplane::BridgedSlotView> bridged;
        if (snapshot.config.bridged)
            bridged = backplane_.Bridged().View(slot);
        slots.push_back(SlotJson(slot, snapshot, bridged));
        // Both arrays follow the order of slots_, so equal positions mean the same slot. On the
        // first look slotsJson_ is still empty and every slot counts as changed. Only this thread
        // writes slotsJson_, so it can read it here without the lock.
        if (slotsJson_.size() != slots_.size() || slotsJson_[slots.size() - 1] != slots.back())
            pendingSlots_[slot] = slots.back();
        // A slot's first look has nothing to be compared with and gives no edges.
        auto seen = seen_.find(slot);
        if (seen != seen_.end())
            for (const ChannelEdge& edge : EdgesBetween(slot, seen->second, snapshot, now))
                edges.push_back(EdgeJson(edge));
        seen_[slot] = snapshot;
    }
    nlohmann::json calls = CallsJson(trace_.ReadNew(false).events);
    pendingEdges_.insert(pendingEdges_.end(), edges.begin(), edges.end());
    pendingCalls_.insert(pendingCalls_.end(), calls.begin(), calls.end());

    std::lock_guard lock(mutex_);
    now_ = now;
    slotsJson_ = slots;
    for (const nlohmann::json& edge : edges)
        edges_.emplace_back(edge["t"].get<std::uint64_t>(), edge);
    for (const nlohmann::json& call : calls)
        calls_.emplace_back(call["t"].get<std::uint64_t>(), call);
    // The times are unsigned: with now below five minutes (300,000,000,000 ns) the subtraction
    // gives 0 and nothing is forgotten, where a plain one would wrap round.
    ForgetOlderThan(now - std::min<std::uint64_t>(now, std::chrono::nanoseconds(kHistory).count()));
}

std::chrono::nanoseconds RackFeed::PublishWhenDue()
{
    if (pendingSlots_.empty() && pendingEdges_.empty() && pendingCalls_.empty())
        return kLongestQuiet;
    // A change seen 30 ms after the last message returns 70 ms here and stays pending; Run then
    // looks again, and a slot's newer report replaces the waiting one.
    Clock::time_point due = lastPublished_ + kShortestGap;
    Clock::time_point now = Clock::now();
    if (now < due)
        return due - now;
    nlohmann::json slots = nlohmann::json::array();
    for (auto& [slot, json] : pendingSlots_)
        slots.push_back(std::move(json));
    std::uint64_t time = 0;
    {
        // The lock ends with this block, so that publish_ runs without holding up Welcome and
        // Rack.
        std::lock_guard lock(mutex_);
        time = now_;
    }
    publish_(nlohmann::json{
        {"type", "change"}, {"now", time}, {"slots", slots}, {"edges", pendingEdges_}, {"calls", pendingCalls_}}
                 .dump());
    pendingSlots_.clear();
    pendingEdges_ = nlohmann::json::array();
    pendingCalls_ = nlohmann::json::array();
    lastPublished_ = now;
    return kLongestQuiet;
}

void RackFeed::ForgetOlderThan(std::uint64_t time)
{
    // Stops at the first entry recent enough. Edges are filed slot by slot, so an older one can
    // wait behind a newer one until that goes as well.
    while (!edges_.empty() && edges_.front().first < time)
        edges_.pop_front();
    while (!calls_.empty() && calls_.front().first < time)
        calls_.pop_front();
}

nlohmann::json RackFeed::CallsJson(const std::vector<backplane::CallEvent>& calls)
{
    nlohmann::json list = nlohmann::json::array();
    for (const backplane::CallEvent& call : calls) {
        if (call.call == backplane::TracedCall::Open || call.call == backplane::TracedCall::Close ||
            slots_.count(call.slot) == 0)
            continue;
        list.push_back({{"t", call.time},
                        {"pid", call.pid},
                        {"tid", call.tid},
                        {"name", ProcessName(call.pid)},
                        {"call", backplane::TracedCallName(call.call)},
                        {"slot", call.slot},
                        {"result", call.result ? 1 : 0},
                        {"latch", call.latch},
                        {"do_word", call.doWord},
                        {"di_read", call.diRead},
                        {"do_read", call.doRead}});
    }
    return list;
}

// The name the kernel gives the process, while it runs; "?" once it is gone.
const std::string& RackFeed::ProcessName(std::uint32_t pid)
{
    auto known = names_.find(pid);
    if (known != names_.end())
        return known->second;
    // At 512 names all are dropped at once, and processes still calling are looked up again.
    if (names_.size() >= kMostNames)
        names_.clear();
    std::string name;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    if (!std::getline(comm, name) || name.empty())
        name = "?";
    return names_[pid] = name;
}

std::string RackFeed::Welcome() const
{
    // The history already includes what still waits for the next change message.
    std::lock_guard lock(mutex_);
    return nlohmann::json{
        {"type", "hello"}, {"now", now_}, {"slots", slotsJson_}, {"edges", ListOf(edges_)}, {"calls", ListOf(calls_)}}
        .dump();
}

std::string RackFeed::Rack() const
{
    std::lock_guard lock(mutex_);
    return nlohmann::json{{"slots", slotsJson_}}.dump();
}

} // namespace web

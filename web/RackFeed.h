#pragma once

// What the page is told of the rack, made on a thread of its own that
// sleeps on the backplane's notice of changes: after each wake it looks at
// every slot shown, and when anything changed it hands on one message with
// the slots that changed, the edges seen since the last message and the
// library calls the trace recorded meanwhile. Messages go out at most every
// kShortestGap: what changes sooner waits for the rest of it and goes in
// the next message, edges and calls all kept, so that a rack changing many
// times a second costs each page a message per gap, not per change, while a
// change after a quiet moment goes out at once. It keeps the last minutes of edges and
// calls, so that a page that connects (or connects again) is told the rack
// as it is and what happened before.

#include "ChannelEdges.h"

#include "Backplane.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace web {

class RackFeed {
public:
    // A message for every page, as the push channel sends it.
    using Publish = std::function<void(std::string message)>;

    // How far back the timing view can look.
    static constexpr std::chrono::minutes kHistory{5};
    // Ten messages a second at most: as fast as an eye follows a rack.
    static constexpr std::chrono::milliseconds kShortestGap{100};

    RackFeed(const backplane::Backplane& backplane, std::set<int> slots, Publish publish);

    // Looks and publishes until stopping; on the feed's own thread.
    void Run(const std::atomic<bool>& stopping);

    // {"type": "hello", "now": NS, "slots": [...], "edges": [...], "calls":
    // [...]}: the rack and the history kept; any thread.
    std::string Welcome() const;
    // {"slots": [...]}: the rack at the last look; any thread.
    std::string Rack() const;

private:
    using Clock = std::chrono::steady_clock;

    // One look at the rack: what changed since the last joins what waits.
    void Look();
    // Publishes what waits once the gap since the last message is over;
    // how long the feed may sleep then.
    std::chrono::nanoseconds PublishWhenDue();
    void ForgetOlderThan(std::uint64_t time);
    nlohmann::json CallsJson(const std::vector<backplane::CallEvent>& calls);
    const std::string& ProcessName(std::uint32_t pid);

    const backplane::Backplane& backplane_;
    std::set<int> slots_;
    Publish publish_;
    backplane::TraceCursor trace_;
    std::map<int, backplane::SlotSnapshot> seen_;
    std::map<std::uint32_t, std::string> names_;
    // What the next message holds; the slots by number, the latest look's.
    std::map<int, nlohmann::json> pendingSlots_;
    nlohmann::json pendingEdges_ = nlohmann::json::array();
    nlohmann::json pendingCalls_ = nlohmann::json::array();
    Clock::time_point lastPublished_{};

    mutable std::mutex mutex_; // what Welcome and Rack read
    nlohmann::json slotsJson_ = nlohmann::json::array();
    std::uint64_t now_ = 0;
    std::deque<std::pair<std::uint64_t, nlohmann::json>> edges_;
    std::deque<std::pair<std::uint64_t, nlohmann::json>> calls_;
};

} // namespace web

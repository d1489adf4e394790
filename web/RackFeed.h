#pragma once

// What the page is told of the rack, made on a thread of its own that
// sleeps on the backplane's notice of changes: after each wake it looks at
// every slot shown, and when anything changed it hands on one message with
// the slots that changed, the edges seen since the last look and the
// library calls the trace recorded meanwhile. It keeps the last minutes of edges and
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

    RackFeed(const backplane::Backplane& backplane, std::set<int> slots, Publish publish);

    // Looks and publishes until stopping; on the feed's own thread.
    void Run(const std::atomic<bool>& stopping);

    // {"type": "hello", "now": NS, "slots": [...], "edges": [...], "calls":
    // [...]}: the rack and the history kept; any thread.
    std::string Welcome() const;
    // {"slots": [...]}: the rack at the last look; any thread.
    std::string Rack() const;

private:
    // One look at the rack: publishes what changed since the last.
    void Look();
    void ForgetOlderThan(std::uint64_t time);
    nlohmann::json CallsJson(const std::vector<backplane::CallEvent>& calls);
    const std::string& ProcessName(std::uint32_t pid);

    const backplane::Backplane& backplane_;
    std::set<int> slots_;
    Publish publish_;
    backplane::TraceCursor trace_;
    std::map<int, backplane::SlotSnapshot> seen_;
    std::map<std::uint32_t, std::string> names_;

    mutable std::mutex mutex_; // what Welcome and Rack read
    nlohmann::json slotsJson_ = nlohmann::json::array();
    std::uint64_t now_ = 0;
    std::deque<std::pair<std::uint64_t, nlohmann::json>> edges_;
    std::deque<std::pair<std::uint64_t, nlohmann::json>> calls_;
};

} // namespace web

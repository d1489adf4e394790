#include "BridgeLink.h"

namespace zelsdk {

// The coarse clock lags the bridge's stamps by up to a tick, so each limit
// is shortened by one: a stamp that passes is never older than its limit.
// For the same reason a stamp may be newer than the coarse clock, by a few
// ticks where the kernel skips ticks on idle CPUs. One more than a heartbeat
// limit ahead was made in an earlier boot (the file was kept over a
// reboot), whose clock had run on past this one's, and is stale.
bool BridgeServes(BackplaneImage& image, int slot)
{
    BridgeSlotRecord& link = image.bridgeSlots[slot - 1];
    if (Shared(link.linkUp).load(std::memory_order_acquire) == 0)
        return false;
    std::int64_t now = CoarseMonotonicNs();
    std::int64_t tick = CoarseTickNs();
    auto fresh = [now, tick](std::uint64_t& stampNs, std::int64_t limitNs) {
        std::int64_t age = now - static_cast<std::int64_t>(Shared(stampNs).load());
        return age >= -kBridgeHeartbeatLimitNs && age <= limitNs - tick;
    };
    std::int64_t staleNs = std::int64_t{kStalePolls} * Shared(link.pollMs).load() * 1000000;
    return fresh(image.bridge.heartbeatNs, kBridgeHeartbeatLimitNs) && fresh(link.lastGoodPollNs, staleNs);
}

} // namespace zelsdk

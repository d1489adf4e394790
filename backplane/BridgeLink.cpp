#include "BridgeLink.h"

namespace zelsdk {

// The coarse clock lags the bridge's stamps by up to a tick, so each limit
// is shortened by one: a stamp that passes is never older than its limit.
bool BridgeServes(BackplaneImage& image, int slot)
{
    BridgeSlotRecord& link = image.bridgeSlots[slot - 1];
    if (Shared(link.linkUp).load(std::memory_order_acquire) == 0)
        return false;
    std::int64_t now = CoarseMonotonicNs();
    std::int64_t tick = CoarseTickNs();
    // Signed: a stamp newer than the coarse `now` is not stale.
    auto age = [now](std::uint64_t& stampNs) { return now - static_cast<std::int64_t>(Shared(stampNs).load()); };
    std::int64_t staleNs = std::int64_t{kStalePolls} * Shared(link.pollMs).load() * 1000000;
    return age(image.bridge.heartbeatNs) <= kBridgeHeartbeatLimitNs - tick &&
           age(link.lastGoodPollNs) <= staleNs - tick;
}

} // namespace zelsdk

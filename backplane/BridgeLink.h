#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The calls' side of a bridged slot. A call on one succeeds only while the
// bridge runs (its heartbeat is under a second old), the device's link is
// up and the slot's levels are from a poll at most three polls old; so a
// read never returns what the device no longer shows. A write of the
// outputs is handed to the bridge and succeeds only once the device has
// confirmed it. Simulated slots never come here.

#include "BackplaneImage.h"
#include "Futex.h"

#include <cstdint>

namespace zelsdk {

inline constexpr std::int64_t kBridgeHeartbeatLimitNs = 1000000000;
inline constexpr int kStalePolls = 3;

// Whether the calls may use the bridged slot now. The coarse clock lags the
// bridge's stamps by up to a tick, so each limit is shortened by one: a
// stamp that passes is never older than its limit.
inline bool BridgeServes(BackplaneImage& image, int slot)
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

// Every change of a mailbox ends with this, waking the writers that wait.
inline void AnnounceMailboxChange(BridgeSlotRecord& link)
{
    Shared(link.mailboxChanges).fetch_add(1);
    FutexWakeAll(link.mailboxChanges);
}

// Hands the write of the channels in the mask to the bridge and waits for
// the device's verdict; true once the device confirmed it and the bridge
// set the slot's outputs. Earlier writes to the slot go first, in the order
// they came. False when the device refused it or the bridge gave no verdict
// in time (WriteWaitLimitNs); a write the bridge had not sent yet is
// withdrawn.
bool HandOverWrite(BackplaneImage& image, int slot, std::uint32_t mask, std::uint32_t doWord);

// How long a write waits in all: the bridge's own response timeout, which
// bounds the reply to the write, and as much again for a request already on
// the line to the same device, plus a margin for scheduling.
std::int64_t WriteWaitLimitNs(std::uint32_t timeoutMs);

} // namespace zelsdk

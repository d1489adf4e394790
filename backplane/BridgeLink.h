#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The calls' side of a bridged slot. A call on one succeeds only while the
// bridge runs (its heartbeat is under a second old), the device's link is
// up and the slot's levels are from a poll, or a write the device
// confirmed, at most three polls old; so a read never returns what the
// device no longer shows. A write of the
// outputs is handed to the bridge and succeeds only once the device has
// confirmed it. Simulated slots never come here.

#include "BackplaneImage.h"
#include "Futex.h"

#include <chrono>
#include <cstdint>

namespace backplane {

inline constexpr std::int64_t kBridgeHeartbeatLimitNs = 1000000000;
inline constexpr int kStalePolls = 3;

// Whether the calls may use the bridged slot now: now is the trace clock's
// stamp that the call takes for its record anyway, against which the
// bridge's served-until stamp is checked, so that the check reads no clock.
// A stamp more than the window ahead of now was made in an earlier boot (the
// file was kept over a reboot), whose clock had run on past this one's, and
// is stale too.
inline bool BridgeServes(BackplaneImage& image, int slot, std::uint64_t now)
{
    BridgeSlotRecord& link = image.bridgeSlots[slot - 1];
    if (Shared(link.linkUp).load(std::memory_order_acquire) == 0)
        return false;
    // From now to the window ahead, in one unsigned comparison.
    return Shared(link.servedUntilStamp).load() - now <= Shared(link.servedWindowStamp).load();
}

// Every change of a mailbox ends with this, waking the writers that wait.
// Both this and WaitForMailboxChange are sequentially consistent: either
// the count of waiters seen here includes a writer about to wait, or that
// writer's wait sees the change and does not sleep.
inline void AnnounceMailboxChange(BridgeSlotRecord& link)
{
    Shared(link.mailboxChanges).fetch_add(1);
    if (Shared(link.mailboxWaiters).load() != 0)
        FutexWakeAll(link.mailboxChanges);
}

// Sleeps until the mailbox changes after the changes seen, or the limit.
inline void WaitForMailboxChange(BridgeSlotRecord& link, std::uint32_t changesSeen, std::chrono::nanoseconds limit)
{
    Shared(link.mailboxWaiters).fetch_add(1);
    FutexWait(link.mailboxChanges, changesSeen, limit);
    Shared(link.mailboxWaiters).fetch_sub(1);
}

// Hands the write of the channels in the mask to the bridge and waits for
// the device's verdict; true once the device confirmed it and the bridge
// set the slot's outputs. Earlier writes to the slot go first, in the order
// they came. False when the device refused it or the bridge gave no verdict
// in time (WriteWaitLimitNs); a write the bridge had not sent yet is
// withdrawn. A writer held up after its verdict came still learns it, though
// a later writer took the mailbox over meanwhile; only when the verdict of
// another slow writer was kept after its own does it report failure.
bool HandOverWrite(BackplaneImage& image, int slot, std::uint32_t mask, std::uint32_t doWord);

// How long a write waits in all: the bridge's own response timeout, which
// bounds the reply to the write, and as much again for a request already on
// the line to the same device, plus a margin for scheduling.
std::int64_t WriteWaitLimitNs(std::uint32_t timeoutMs);

} // namespace backplane

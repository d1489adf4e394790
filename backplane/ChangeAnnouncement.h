#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// What every change of a slot does once it is made, so that a program
// waiting for changes (include/ChangeNotice.h) wakes: the levels or latches
// moved, the config changed, a bridged slot's link came or went. While
// nobody waits it is one load of a word no writer writes; only with a
// waiter does a change bump the count and wake it.
//
// Inline, because the library's writes run it.

#include "BackplaneImage.h"

#include <atomic>

namespace zelsdk {

// Bumps the count and wakes every waiter.
void WakeChangeWaiters(BackplaneImage& image);

inline void AnnounceChange(BackplaneImage& image)
{
    // The change's stores must be ordered before the load of waiters, as a
    // waiter counts itself in before it looks at the slots: then either the
    // change sees the waiter or the waiter sees the change. On x86-64 the
    // change's locked compare-and-swap already orders them, so only the
    // compiler is held back there.
#if defined(__x86_64__)
    std::atomic_signal_fence(std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
    if (Shared(image.changes.waiters).load(std::memory_order_relaxed) != 0) [[unlikely]]
        WakeChangeWaiters(image);
}

} // namespace zelsdk

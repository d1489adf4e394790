#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// What every change of a slot does once it is made and recorded in the
// trace, so that a program waiting for changes (include/ChangeNotice.h)
// wakes: the levels or latches moved, the config changed, a bridged slot's
// link came or went. While the notice is not armed it is one load of a word
// no writer writes; the first change after a waiter armed it disarms it,
// bumps the count and wakes the waiters, and the changes after that pay the
// load alone again.
//
// The record comes first so that a waiter it wakes finds the change in the
// trace as well as on the slot: the wake's exchange and the count's bump
// come after the record's stores, and a waiter that sees the count moved
// sees them too.
//
// Inline, because the library's writes run it.

#include "BackplaneImage.h"

#include <atomic>

namespace backplane {

// Disarms the notice and, when this took it armed, bumps the count and
// wakes every waiter.
void WakeChangeWaiters(BackplaneImage& image);

inline void AnnounceChange(BackplaneImage& image)
{
    // The change's stores must be ordered before the load of armed, as a
    // waiter arms the notice before it looks at the slots: then either the
    // change sees it armed or the waiter sees the change. On x86-64 the
    // change's locked compare-and-swap already orders them, so only the
    // compiler is held back there. The record's plain stores, made after
    // it, are not held back there: a waiter that arms the notice just as a
    // change finds it disarmed sees the change on the slot, and may find its
    // record only at its next wake. A fence for it would cost every write.
#if defined(__x86_64__)
    std::atomic_signal_fence(std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
    if (Shared(image.changes.armed).load(std::memory_order_relaxed) != 0) [[unlikely]]
        WakeChangeWaiters(image);
}

} // namespace backplane

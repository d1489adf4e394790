#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The part of the backplane image through which a program sleeps until a
// slot changes (include/ChangeNotice.h). It has a cache line of its own: the
// notice is read by every change of a slot and written only once per wait,
// so while nobody waits it stays in every core's cache.

#include <cstdint>

namespace backplane {

struct alignas(64) ChangeRecord {
    // Bumped by the first change of a slot made after a waiter armed the
    // notice; a futex that the waiters sleep on.
    std::uint32_t count;
    // 1 from the start of a wait until a change disarms it.
    std::uint32_t armed;
};

} // namespace backplane

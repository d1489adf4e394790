#pragma once

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of the
// machine, which the bridge and the writers of bridged slots time their
// waits with, and the trace clock falls back on.

#include <time.h>

#include <cstdint>

namespace backplane {

inline std::int64_t NsOf(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

inline std::int64_t MonotonicNs()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return NsOf(now);
}

} // namespace backplane

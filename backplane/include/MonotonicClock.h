#pragma once

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of the
// machine, which the bridge stamps its heartbeat and polls with. The calls
// read its coarse form, which costs a fifth as much and lags it by at most
// one clock tick.

#include <time.h>

#include <cstdint>

namespace zelsdk {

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

inline std::int64_t CoarseMonotonicNs()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return NsOf(now);
}

// How far CoarseMonotonicNs may lag MonotonicNs.
inline std::int64_t CoarseTickNs()
{
    static const std::int64_t tick = [] {
        struct timespec resolution {};
        clock_getres(CLOCK_MONOTONIC_COARSE, &resolution);
        return NsOf(resolution);
    }();
    return tick;
}

} // namespace zelsdk

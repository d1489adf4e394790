#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The time a trace record carries: nanoseconds since the backplane was
// created, on one clock that every process shares. Reading CLOCK_MONOTONIC
// costs more than the rest of a library call, so where the CPU's time-stamp
// counter ticks at a constant rate, never stops and is the kernel's own
// clocksource (so it agrees between CPUs), the counter is read instead and
// turned into nanoseconds with a rate measured once, when the file is made.
// Elsewhere the writers read CLOCK_MONOTONIC. Writers store the reading as
// it is, and readers of the trace scale it: the scaling, a 96-bit product,
// would otherwise be a good part of every call's cost.
//
// The rate is measured against CLOCK_MONOTONIC over kCalibrationTime; its
// error, a few parts per million, is below the slewing NTP may apply to
// CLOCK_MONOTONIC itself.

#include "BackplaneImage.h"
#include "MonotonicClock.h"

#include <time.h>

#include <chrono>
#include <cstdint>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace backplane {

enum class TraceClockSource : std::uint32_t {
    Monotonic = 0,
    TimeStampCounter = 1,
};

inline constexpr std::chrono::milliseconds kCalibrationTime{10};

// For the tick-to-nanosecond product, which needs 96 bits.
__extension__ typedef unsigned __int128 WideProduct;

// Sets the clock to now, choosing the source and measuring the counter's
// rate when it can be used. Its boot is stored last, with release, so that
// a program that finds the clock of its own boot finds the rest with it.
void StartTraceClock(TraceClock& clock);
// The same on the source given, whether the kernel keeps time by it or not:
// for the tests of the calls made at once, which only the counter's clock
// lets the library make. False, changing nothing, where this CPU has no
// such counter.
bool StartTraceClockOn(TraceClock& clock, TraceClockSource source);

// A digest of the kernel's boot id, the same for every process until the
// machine restarts; 0 where it cannot be read.
std::uint64_t ThisBoot();

// Whether the clock was started in an earlier boot, so that its words mean
// nothing now. A boot that is not known counts as this one.
bool StartedInAnotherBoot(TraceClock& clock);

// Whether the clock words of a file can be used.
bool IsValidTraceClock(const TraceClock& clock);

// The shared clock (MonotonicClock.h) as the trace's words hold it.
inline std::uint64_t MonotonicNanoseconds()
{
    return static_cast<std::uint64_t>(MonotonicNs());
}

// A stamp on the clock, in its own units: the counter's ticks, or
// CLOCK_MONOTONIC's nanoseconds. What each record stores, as the cheapest
// thing to take on every call; the stamp becomes nanoseconds only when the
// trace is read (StampNanoseconds). The clock's words never change after
// creation, so they are read plainly.
[[gnu::always_inline]] inline std::uint64_t TraceStamp(const TraceClock& clock)
{
#if defined(__x86_64__)
    if (clock.source == static_cast<std::uint32_t>(TraceClockSource::TimeStampCounter))
        return __rdtsc();
#endif
    return MonotonicNanoseconds();
}

// Nanoseconds since the clock was started of a stamp taken on it; 0 for a
// stamp from before the start, which no writer takes.
inline std::uint64_t StampNanoseconds(const TraceClock& clock, std::uint64_t stamp)
{
#if defined(__x86_64__)
    if (clock.source == static_cast<std::uint32_t>(TraceClockSource::TimeStampCounter)) {
        std::uint64_t ticks = stamp > clock.createdTicks ? stamp - clock.createdTicks : 0;
        return static_cast<std::uint64_t>((static_cast<WideProduct>(ticks) * clock.nsPerTickFixed) >> 32);
    }
#endif
    return stamp > clock.createdNs ? stamp - clock.createdNs : 0;
}

// A span of nanoseconds on the clock, for a limit that a stamp is checked
// against.
inline std::uint64_t StampsOfNanoseconds(const TraceClock& clock, std::uint64_t ns)
{
#if defined(__x86_64__)
    if (clock.source == static_cast<std::uint32_t>(TraceClockSource::TimeStampCounter))
        return static_cast<std::uint64_t>((static_cast<WideProduct>(ns) << 32) / clock.nsPerTickFixed);
#endif
    return ns;
}

// A span of at least ns nanoseconds, for a deadline that must not pass
// early: counted in the counter's ticks, the span is cut down, and a tick
// more makes up for it.
inline std::uint64_t StampsOfAtLeastNanoseconds(const TraceClock& clock, std::uint64_t ns)
{
    bool counted = clock.source == static_cast<std::uint32_t>(TraceClockSource::TimeStampCounter);
    return StampsOfNanoseconds(clock, ns) + (counted ? 1 : 0);
}

// The stamp the clock would have given at a CLOCK_MONOTONIC time, for an
// event the kernel stamped (a GPIO edge); a time before the clock's start
// gives the start.
inline std::uint64_t StampOfMonotonic(const TraceClock& clock, std::uint64_t monotonicNs)
{
    std::uint64_t sinceStart = monotonicNs > clock.createdNs ? monotonicNs - clock.createdNs : 0;
#if defined(__x86_64__)
    if (clock.source == static_cast<std::uint32_t>(TraceClockSource::TimeStampCounter))
        return clock.createdTicks + StampsOfNanoseconds(clock, sinceStart);
#endif
    return clock.createdNs + sinceStart;
}

// Nanoseconds since the clock was started.
inline std::uint64_t TraceNanoseconds(const TraceClock& clock)
{
    return StampNanoseconds(clock, TraceStamp(clock));
}

} // namespace backplane

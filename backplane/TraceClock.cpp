#include "TraceClock.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace backplane {

namespace {

#if defined(__x86_64__)

// A reading of both clocks, and how far apart the two monotonic readings
// around the counter were: the smaller, the closer the pair.
struct ClockPair {
    std::uint64_t ns;
    std::uint64_t ticks;
    std::uint64_t spread;
};

ClockPair ReadClockPair()
{
    ClockPair best{0, 0, ~std::uint64_t{0}};
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t before = MonotonicNanoseconds();
        std::uint64_t ticks = __rdtsc();
        std::uint64_t after = MonotonicNanoseconds();
        if (after - before < best.spread)
            best = ClockPair{before + (after - before) / 2, ticks, after - before};
    }
    return best;
}

bool CpuHasFlags(const std::string& flags, const char* flag)
{
    std::istringstream words(flags);
    std::string word;
    while (words >> word)
        if (word == flag)
            return true;
    return false;
}

// A counter that ticks at one rate whatever the CPU's frequency or sleep
// state, and that the kernel found in step on every CPU.
bool CounterIsUsable()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::string flags;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            flags = line.substr(line.find(':') + 1);
            break;
        }
    }
    if (!CpuHasFlags(flags, "constant_tsc") || !CpuHasFlags(flags, "nonstop_tsc"))
        return false;
    std::ifstream source("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string name;
    return static_cast<bool>(source >> name) && name == "tsc";
}

#endif

// The clock started now on CLOCK_MONOTONIC.
TraceClock MonotonicClockFromNow()
{
    TraceClock clock{};
    clock.source = static_cast<std::uint32_t>(TraceClockSource::Monotonic);
    clock.createdNs = MonotonicNanoseconds();
    return clock;
}

// The clock started now on the counter, with its rate measured; nullopt
// where there is no counter or it did not move on with CLOCK_MONOTONIC.
std::optional<TraceClock> CounterClockFromNow()
{
#if defined(__x86_64__)
    ClockPair first = ReadClockPair();
    std::this_thread::sleep_for(kCalibrationTime);
    ClockPair second = ReadClockPair();
    if (second.ticks <= first.ticks || second.ns <= first.ns)
        return std::nullopt;
    auto rate = static_cast<std::uint64_t>((static_cast<WideProduct>(second.ns - first.ns) << 32) /
                                           (second.ticks - first.ticks));
    if (rate == 0)
        return std::nullopt;
    // Counted from the first pair, so that a record made at once reads as
    // the moment the clock was started.
    TraceClock clock{};
    clock.source = static_cast<std::uint32_t>(TraceClockSource::TimeStampCounter);
    clock.createdNs = first.ns;
    clock.createdTicks = first.ticks;
    clock.nsPerTickFixed = rate;
    return clock;
#else
    return std::nullopt;
#endif
}

// The clock started now on the best source there is.
TraceClock StartedClock()
{
#if defined(__x86_64__)
    if (CounterIsUsable()) {
        if (std::optional<TraceClock> counter = CounterClockFromNow())
            return *counter;
    }
#endif
    return MonotonicClockFromNow();
}

// Its boot last, with release: see StartTraceClock.
void StoreClock(TraceClock& clock, const TraceClock& started)
{
    clock.source = started.source;
    clock.reserved = 0;
    clock.createdNs = started.createdNs;
    clock.createdTicks = started.createdTicks;
    clock.nsPerTickFixed = started.nsPerTickFixed;
    Shared(clock.boot).store(ThisBoot(), std::memory_order_release);
}

// FNV-1a, which is plenty to tell one boot id from another.
std::uint64_t Digest(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3;
    }
    return hash;
}

} // namespace

void StartTraceClock(TraceClock& clock)
{
    StoreClock(clock, StartedClock());
}

bool StartTraceClockOn(TraceClock& clock, TraceClockSource source)
{
    std::optional<TraceClock> started =
        source == TraceClockSource::TimeStampCounter ? CounterClockFromNow() : MonotonicClockFromNow();
    if (!started)
        return false;
    StoreClock(clock, *started);
    return true;
}

std::uint64_t ThisBoot()
{
    static const std::uint64_t boot = [] {
        std::ifstream file("/proc/sys/kernel/random/boot_id");
        std::string id;
        if (!std::getline(file, id) || id.empty())
            return std::uint64_t{0};
        return std::max(Digest(id), std::uint64_t{1});
    }();
    return boot;
}

bool StartedInAnotherBoot(TraceClock& clock)
{
    std::uint64_t started = Shared(clock.boot).load(std::memory_order_acquire);
    return started != 0 && ThisBoot() != 0 && started != ThisBoot();
}

bool IsValidTraceClock(const TraceClock& clock)
{
    if (clock.reserved != 0)
        return false;
    switch (static_cast<TraceClockSource>(clock.source)) {
    case TraceClockSource::Monotonic:
        return clock.createdTicks == 0 && clock.nsPerTickFixed == 0;
    case TraceClockSource::TimeStampCounter:
        return clock.nsPerTickFixed != 0;
    }
    return false;
}

} // namespace backplane

#include "TraceClock.h"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace zelsdk {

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

} // namespace

void StartTraceClock(TraceClock& clock)
{
    clock = TraceClock{};
    clock.source = static_cast<std::uint32_t>(TraceClockSource::Monotonic);
    clock.createdNs = MonotonicNanoseconds();
#if defined(__x86_64__)
    if (!CounterIsUsable())
        return;
    ClockPair first = ReadClockPair();
    std::this_thread::sleep_for(kCalibrationTime);
    ClockPair second = ReadClockPair();
    if (second.ticks <= first.ticks || second.ns <= first.ns)
        return;
    auto rate = static_cast<std::uint64_t>((static_cast<WideProduct>(second.ns - first.ns) << 32) /
                                           (second.ticks - first.ticks));
    if (rate == 0)
        return;
    // Counted from the first pair, so that a record made at once reads as
    // the moment the file was made.
    clock.source = static_cast<std::uint32_t>(TraceClockSource::TimeStampCounter);
    clock.createdNs = first.ns;
    clock.createdTicks = first.ticks;
    clock.nsPerTickFixed = rate;
#endif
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

} // namespace zelsdk

// How soon `zelsim run` sees a program's write: a forked writer process sets
// output 1 of slot 1 with zel_WriteDO at a random moment and notes when; the
// observer is either an expect step of the runner (do & 0x1 within 1000 ms,
// as zelsim run checks it, through the scenario library) or, as the
// baseline, a bare loop of zel_ReadDIO polling the same slot. The figure is
// the delay from the write to the moment the observer returns, its median
// and 99th percentile over many writes.
//
// Not a Google Benchmark: the figure is a distribution of single delays,
// not a time per iteration.

#include "OpenedBackplane.h"
#include "TemporaryBackplane.h"

#include "Backplane.h"
#include "Expectation.h"
#include "MonotonicClock.h"
#include "zelsdk.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kSlot = 1;
constexpr int kSamples = 2000;
// The writer waits this long at most, at random, after the observer began.
constexpr std::int64_t kLongestLeadNs = 2000000;

// What the observer and the writer share, in one anonymous shared mapping.
struct Shared {
    std::atomic<int> round{0};   // the observer asks for write `round`
    std::atomic<int> written{0}; // the writer has made it
    std::atomic<std::int64_t> wroteAt{0};
    std::atomic<bool> stop{false};
};

// The writer: for each round, a random lead, then the next level of output 1.
[[noreturn]] void RunWriter(Shared& shared)
{
    PortHandle port = uart_Open(L"");
    std::mt19937 random(42);
    std::uniform_int_distribution<std::int64_t> lead(0, kLongestLeadNs);
    for (int round = 1; !shared.stop; ++round) {
        while (shared.round.load() < round && !shared.stop)
            std::this_thread::yield();
        std::int64_t at = backplane::MonotonicNs() + lead(random);
        while (backplane::MonotonicNs() < at)
            std::this_thread::yield();
        shared.wroteAt = backplane::MonotonicNs();
        zel_WriteDO(port, kSlot, 16, static_cast<std::uint32_t>(round & 1));
        shared.written = round;
    }
    std::_Exit(0);
}

struct Figures {
    double medianUs;
    double p99Us;
};

// Runs kSamples rounds with the observer, which returns once it sees
// output 1 at the level given; the delays after each write.
Figures Measure(Shared& shared, const std::function<void(std::uint32_t)>& observe)
{
    std::vector<double> delays;
    for (int sample = 0; sample < kSamples; ++sample) {
        int round = shared.round.load() + 1;
        shared.round = round;
        observe(static_cast<std::uint32_t>(round & 1));
        std::int64_t seen = backplane::MonotonicNs();
        while (shared.written.load() < round)
            std::this_thread::yield();
        delays.push_back(static_cast<double>(seen - shared.wroteAt.load()) / 1000.0);
    }
    std::sort(delays.begin(), delays.end());
    return Figures{delays[delays.size() / 2], delays[delays.size() * 99 / 100]};
}

} // namespace

int main()
{
    TemporaryBackplane temporary;
    backplane::Backplane backplane = OpenedBackplane();
    void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* shared = new (memory) Shared;
    pid_t writer = ::fork();
    if (writer == 0)
        RunWriter(*shared);

    PortHandle port = uart_Open(L"");
    Figures bare = Measure(*shared, [port](std::uint32_t level) {
        std::uint32_t di = 0;
        std::uint32_t dout = ~level;
        while ((dout & 1) != level)
            zel_ReadDIO(port, kSlot, 16, 16, &di, &dout);
    });

    scenario::Scenario file;
    file.rack.push_back(scenario::RackSlot{kSlot, 16, 16, false, false});
    scenario::Pacer pacer(backplane, -1);
    scenario::CaseContext context{backplane, file, nullptr, pacer};
    Figures runner = Measure(*shared, [&](std::uint32_t level) {
        scenario::Expect expect{scenario::SlotExpect{kSlot, scenario::SlotWord::Do, level, 0x1}, 1000, 0};
        scenario::CheckExpect(context, expect);
    });

    shared->stop = true;
    ::waitpid(writer, nullptr, 0);
    std::printf("delay from a zel_WriteDO to seeing it, %d writes each\n", kSamples);
    std::printf("  %-44s median %8.1f us   p99 %8.1f us\n", "bare zel_ReadDIO loop (baseline)", bare.medianUs,
                bare.p99Us);
    std::printf("  %-44s median %8.1f us   p99 %8.1f us\n", "expect do within_ms (zelsim run)", runner.medianUs,
                runner.p99Us);
    std::printf("  ratio to the baseline: median %.1f, p99 %.1f; the runner wakes at each change of the rack, and "
                "looks at least every %lld us\n",
                runner.medianUs / bare.medianUs, runner.p99Us / bare.p99Us,
                static_cast<long long>(scenario::kLookPeriod.count()));
    return 0;
}

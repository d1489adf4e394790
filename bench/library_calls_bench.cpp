// The cost of each libzelsdk call on a mapped backplane, beside a bare atomic
// load of a slot's word from the same file's mapping: the least any call
// that reads the backplane could cost. After the usual table, each call's
// time is shown as a multiple of that load, against the target of 25, and so
// is reading the trace's clock, which every call does once for its record.
//
// The backplane is a fresh file in a temporary directory, so the numbers do
// not depend on (or disturb) the user's own rack.

#include "RatioReporter.h"
#include "TemporaryBackplane.h"

#include "BackplaneImage.h"
#include "BackplaneInternals.h"
#include "BackplanePath.h"
#include "CallTrace.h"
#include "zelsdk.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kBareLoad = "BM_BareAtomicLoad";
constexpr double kTargetRatio = 25;

// A port on the temporary backplane through the library, and the same file
// opened through the backplane's own code for the bare load, which looks
// behind its face at the layout.
struct BenchBackplane {
    PortHandle port = nullptr;
    std::optional<zelsdk::Backplane> backplane;

    bool Open()
    {
        port = uart_Open(L"");
        zelsdk::FileError error;
        backplane = zelsdk::Backplane::Open(zelsdk::BackplanePath(), error);
        return port != nullptr && backplane.has_value();
    }

    zelsdk::BackplaneImage& Image() const { return zelsdk::BackplaneInternals::Image(*backplane); }

    ~BenchBackplane()
    {
        if (port != nullptr)
            uart_Close(port);
    }
};

BenchBackplane bench;

void BM_BareAtomicLoad(benchmark::State& state)
{
    std::uint64_t& levels = bench.Image().slots[0].levels.value;
    for (auto _ : state)
        benchmark::DoNotOptimize(zelsdk::Shared(levels).load());
}
BENCHMARK(BM_BareAtomicLoad);

// The timestamp of one record, on the clock the backplane's file chose.
void BM_TraceClock(benchmark::State& state)
{
    zelsdk::CallTrace trace(bench.Image());
    for (auto _ : state)
        benchmark::DoNotOptimize(trace.Now());
}
BENCHMARK(BM_TraceClock);

void BM_ReadDIO(benchmark::State& state)
{
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel_ReadDIO(bench.port, 1, 16, 16, &di, &dout));
        benchmark::DoNotOptimize(di);
        benchmark::DoNotOptimize(dout);
    }
}
BENCHMARK(BM_ReadDIO)->ThreadRange(1, 4);

void BM_ReadDIOLatch(benchmark::State& state)
{
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel_ReadDIOLatch(bench.port, 1, 16, 16, 1, &di, &dout));
        benchmark::DoNotOptimize(di);
        benchmark::DoNotOptimize(dout);
    }
}
BENCHMARK(BM_ReadDIOLatch);

void BM_ClearDIOLatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(zel_ClearDIOLatch(bench.port, 1));
}
BENCHMARK(BM_ClearDIOLatch);

// Alternating words, so that every write changes outputs and latches edges.
void BM_WriteDO(benchmark::State& state)
{
    std::uint32_t word = 0x5555;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel_WriteDO(bench.port, 1, 16, word));
        word ^= 0xffff;
    }
}
BENCHMARK(BM_WriteDO)->ThreadRange(1, 4);

// In loopback, each write also moves and latches the inputs.
void BM_WriteDOLoopback(benchmark::State& state)
{
    std::uint32_t word = 0x55555555;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel_WriteDO(bench.port, 2, 32, word));
        word = ~word;
    }
}
BENCHMARK(BM_WriteDOLoopback);

// The same writes while a program such as zelmqtt waits on the notice of
// changes, arming it before every write as a waiter does before every look
// at the slots: each write then also bumps the notice's count and wakes the
// waiter through the kernel, the most a write pays for the notice. With
// nobody waiting, BM_WriteDO pays one load for it.
void BM_WriteDOWhileWatched(benchmark::State& state)
{
    std::uint32_t word = 0x5555;
    for (auto _ : state) {
        zelsdk::ChangeWait watching(bench.backplane->Changes());
        benchmark::DoNotOptimize(zel_WriteDO(bench.port, 1, 16, word));
        word ^= 0xffff;
    }
}
BENCHMARK(BM_WriteDOWhileWatched);

// A failed call still finds its port and is recorded.
void BM_ReadDIOFailing(benchmark::State& state)
{
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(zel_ReadDIO(bench.port, 3, 16, 16, &di, &dout));
}
BENCHMARK(BM_ReadDIOFailing);

// A handle that is not open: one look at the port table, nothing recorded.
void BM_ReadDIOBadHandle(benchmark::State& state)
{
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(zel_ReadDIO(nullptr, 1, 16, 16, &di, &dout));
}
BENCHMARK(BM_ReadDIOBadHandle);

// What the panel pays once per click: open checks and maps the file.
void BM_OpenAndClose(benchmark::State& state)
{
    for (auto _ : state) {
        PortHandle port = uart_Open(L"");
        benchmark::DoNotOptimize(uart_Close(port));
    }
}
BENCHMARK(BM_OpenAndClose);

// The share of each call that goes to the call trace, timestamp included;
// each thread writes its own ring.
void BM_TraceRecordOnly(benchmark::State& state)
{
    zelsdk::CallTrace trace(bench.Image());
    zelsdk::CallEvent event{.call = zelsdk::TracedCall::ReadDio, .result = true, .slot = 1};
    for (auto _ : state) {
        event.time = trace.Now();
        trace.Record(event);
    }
}
BENCHMARK(BM_TraceRecordOnly)->ThreadRange(1, 4);

} // namespace

int main(int argc, char** argv)
{
    TemporaryBackplane temporary;
    if (!bench.Open()) {
        std::fprintf(stderr, "library_calls_bench: cannot open a temporary backplane\n");
        return EXIT_FAILURE;
    }
    std::vector<BenchRatio> ratios;
    for (const char* call : {"BM_TraceClock", "BM_ReadDIO/threads:1", "BM_ReadDIOLatch", "BM_ClearDIOLatch",
                             "BM_WriteDO/threads:1", "BM_WriteDOLoopback", "BM_ReadDIOFailing"})
        ratios.push_back(BenchRatio{call, kBareLoad, "time", kTargetRatio});
    return RunBenchmarksWithRatios(argc, argv, std::move(ratios));
}

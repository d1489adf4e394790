// The cost of each libzelsdk call on a mapped backplane, against the floor
// measured in the same run: what no call that reads the slot and records
// itself can do without. The floor is a load of the slot's levels from the
// file's mapping, a record of the same size as a call's (its number, seven
// words, the ring's next) into a ring in this process's own memory, and the
// same clock read. After the usual table each call is shown as a multiple
// of it: a read at most 1.5 times, a latch read 1.7 times; a clear of the
// latches and a write, which take four and three 16-byte compare-and-swaps
// on the slot's line, at most the floor plus that many of one such
// compare-and-swap on a line of this process's own, measured in the same
// run too. Round by round, each figure comes twice: from all the rounds,
// and from those that had the processor core to themselves.
//
// The backplane is a fresh file in a temporary directory, so the numbers do
// not depend on (or disturb) the user's own rack.

#include "FloorRounds.h"
#include "OutWords.h"
#include "RatioReporter.h"
#include "TemporaryBackplane.h"

#include "BackplaneImage.h"
#include "BackplaneInternals.h"
#include "BackplanePath.h"
#include "CallTrace.h"
#include "SequencedWord.h"
#include "zelsdk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kFloor = "BM_Floor";
constexpr const char* kCas = "BM_SixteenByteCas";

// A port on the temporary backplane through the library, and the same file
// opened through the backplane's own code for the bare load, which looks
// behind its face at the layout.
struct BenchBackplane {
    PortHandle port = nullptr;
    std::optional<backplane::Backplane> backplane;

    bool Open()
    {
        port = uart_Open(L"");
        backplane::FileError error;
        backplane = backplane::Backplane::Open(backplane::BackplanePath(), error);
        return port != nullptr && backplane.has_value();
    }

    backplane::BackplaneImage& Image() const { return backplane::BackplaneInternals::Image(*backplane); }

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
        benchmark::DoNotOptimize(backplane::Shared(levels).load());
}
BENCHMARK(BM_BareAtomicLoad);

// The stamp of one record, on the clock the backplane's file chose.
void BM_TraceClock(benchmark::State& state)
{
    backplane::CallTrace trace(bench.Image());
    for (auto _ : state)
        benchmark::DoNotOptimize(trace.Now());
}
BENCHMARK(BM_TraceClock);

// A ring laid out as a thread's trace ring, in this process's own memory.
struct PrivateRing {
    backplane::RingRecord records[backplane::kTraceRingCapacity];
    alignas(64) std::uint64_t next = 0;
};
PrivateRing privateRing;

// The floor: a read's load of the slot's levels, the clock, and a record of
// a read's seven words with its number, published by the ring's next, each
// store as the trace makes it.
[[gnu::always_inline]] inline void FloorStep(backplane::SequencedWord& levels, const backplane::CallTrace& trace)
{
    using backplane::Shared;
    constexpr std::uint64_t pidAndTid = 0x1234'0000'1234;
    std::uint64_t stamp = trace.Now();
    std::uint64_t words = backplane::LoadValue(levels);
    std::uint64_t seq = Shared(privateRing.next).load(std::memory_order_relaxed);
    backplane::RingRecord& record = privateRing.records[seq & (backplane::kTraceRingCapacity - 1)];
    Shared(record.seq).store(seq + 1, std::memory_order_release);
    Shared(record.words[0]).store(stamp, std::memory_order_release);
    Shared(record.words[1]).store(pidAndTid, std::memory_order_release);
    Shared(record.words[2]).store(0x303'0000'0100, std::memory_order_release);
    Shared(record.words[3]).store(1, std::memory_order_release);
    Shared(record.words[4]).store(0x10'0000'0010, std::memory_order_release);
    Shared(record.words[5]).store(words << 32, std::memory_order_release);
    Shared(record.words[6]).store(words >> 32, std::memory_order_release);
    Shared(privateRing.next).store(seq + 1, std::memory_order_release);
}

void BM_Floor(benchmark::State& state)
{
    backplane::CallTrace trace(bench.Image());
    for (auto _ : state)
        FloorStep(bench.Image().slots[0].levels, trace);
}
BENCHMARK(BM_Floor);

// One 16-byte compare-and-swap that succeeds, on a line of this process's
// own that no other thread touches: what each step of a change costs at
// least.
struct PrivateWord {
    alignas(64) backplane::SequencedWord word{};
    backplane::SequencedWord seen{};

    void Step()
    {
        backplane::SequencedWord next{seen.value ^ 0xff, seen.seq + 1};
        benchmark::DoNotOptimize(backplane::CompareAndSwap(word, seen, next));
        seen = next;
    }
};

void BM_SixteenByteCas(benchmark::State& state)
{
    PrivateWord cas;
    for (auto _ : state)
        cas.Step();
}
BENCHMARK(BM_SixteenByteCas);

void BM_ReadDIO(benchmark::State& state)
{
    std::uint32_t& di = outWords.di;
    std::uint32_t& dout = outWords.dout;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel_ReadDIO(bench.port, 1, 16, 16, &di, &dout));
        benchmark::DoNotOptimize(di);
        benchmark::DoNotOptimize(dout);
    }
}
BENCHMARK(BM_ReadDIO)->ThreadRange(1, 4);

void BM_ReadDIOLatch(benchmark::State& state)
{
    std::uint32_t& di = outWords.di;
    std::uint32_t& dout = outWords.dout;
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
        backplane::ChangeWait watching(bench.backplane->Changes());
        benchmark::DoNotOptimize(zel_WriteDO(bench.port, 1, 16, word));
        word ^= 0xffff;
    }
}
BENCHMARK(BM_WriteDOWhileWatched);

// A failed call still finds its port and is recorded.
void BM_ReadDIOFailing(benchmark::State& state)
{
    std::uint32_t& di = outWords.di;
    std::uint32_t& dout = outWords.dout;
    for (auto _ : state)
        benchmark::DoNotOptimize(zel_ReadDIO(bench.port, 3, 16, 16, &di, &dout));
}
BENCHMARK(BM_ReadDIOFailing);

// A handle that is not open: one look at the port table, nothing recorded.
void BM_ReadDIOBadHandle(benchmark::State& state)
{
    std::uint32_t& di = outWords.di;
    std::uint32_t& dout = outWords.dout;
    for (auto _ : state)
        benchmark::DoNotOptimize(zel_ReadDIO(nullptr, 1, 16, 16, &di, &dout));
}
BENCHMARK(BM_ReadDIOBadHandle);

// What the panel pays once per click: an open, which takes the file mapped
// already after one stat of the path, and a close (panel_click_bench has
// the figure against that stat).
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
    backplane::CallTrace trace(bench.Image());
    backplane::CallEvent event{.call = backplane::TracedCall::ReadDio, .result = true, .slot = 1};
    for (auto _ : state) {
        event.time = trace.Now();
        trace.Record(event);
    }
}
BENCHMARK(BM_TraceRecordOnly)->ThreadRange(1, 4);

// Each call against the floor, pair by pair: every round times a batch of
// floors, of compare-and-swaps when the call's budget has them, and of the
// call, one after the other, so that what the machine's load does to one it
// does to the others; the figure is the median of the rounds' ratios of the
// call to its budget, the floor plus casCount compare-and-swaps.
//
// A round whose core was shared with another hardware thread (see
// CoreShare.h) slows the call, whose work overlaps the clock's latency when
// the core is its own, far more than the floor, which is little more than
// the clock. So the rounds that had the core to themselves give a figure of
// their own, when there were enough of them to make one.
constexpr int kCallsPerBatch = 20000;
constexpr int kRounds = 300;

template <typename Call>
void AgainstFloor(benchmark::State& state, int casCount, Call call)
{
    backplane::CallTrace trace(bench.Image());
    PrivateWord cas;
    FloorRounds rounds;
    for (auto _ : state) {
        rounds.Start();
        double floorNs = BatchNs(kCallsPerBatch, [&] { FloorStep(bench.Image().slots[0].levels, trace); });
        double casNs = casCount == 0 ? 0 : BatchNs(kCallsPerBatch, [&] { cas.Step(); });
        double callNs = BatchNs(kCallsPerBatch, call);
        rounds.Finish(floorNs + casCount * casNs, callNs);
    }
    rounds.Report(state, "call_ns");
}

void BM_ReadDIO_AgainstFloor(benchmark::State& state)
{
    std::uint32_t& di = outWords.di;
    std::uint32_t& dout = outWords.dout;
    AgainstFloor(state, 0, [&] {
        benchmark::DoNotOptimize(zel_ReadDIO(bench.port, 1, 16, 16, &di, &dout));
        benchmark::DoNotOptimize(di);
        benchmark::DoNotOptimize(dout);
    });
}
BENCHMARK(BM_ReadDIO_AgainstFloor)->Iterations(kRounds);

void BM_ReadDIOLatch_AgainstFloor(benchmark::State& state)
{
    std::uint32_t& di = outWords.di;
    std::uint32_t& dout = outWords.dout;
    AgainstFloor(state, 0, [&] {
        benchmark::DoNotOptimize(zel_ReadDIOLatch(bench.port, 1, 16, 16, 1, &di, &dout));
        benchmark::DoNotOptimize(di);
        benchmark::DoNotOptimize(dout);
    });
}
BENCHMARK(BM_ReadDIOLatch_AgainstFloor)->Iterations(kRounds);

// A clear claims, empties both latch words and publishes: four.
void BM_ClearDIOLatch_AgainstFloor(benchmark::State& state)
{
    AgainstFloor(state, 4, [] { benchmark::DoNotOptimize(zel_ClearDIOLatch(bench.port, 1)); });
}
BENCHMARK(BM_ClearDIOLatch_AgainstFloor)->Iterations(kRounds);

// A write that changes the outputs claims, latches their edges and
// publishes: three.
void BM_WriteDO_AgainstFloor(benchmark::State& state)
{
    std::uint32_t word = 0x5555;
    AgainstFloor(state, 3, [&] {
        benchmark::DoNotOptimize(zel_WriteDO(bench.port, 1, 16, word));
        word ^= 0xffff;
    });
}
BENCHMARK(BM_WriteDO_AgainstFloor)->Iterations(kRounds);

// In loopback the change latches the inputs' edges too: four.
void BM_WriteDOLoopback_AgainstFloor(benchmark::State& state)
{
    std::uint32_t word = 0x55555555;
    AgainstFloor(state, 4, [&] {
        benchmark::DoNotOptimize(zel_WriteDO(bench.port, 2, 32, word));
        word = ~word;
    });
}
BENCHMARK(BM_WriteDOLoopback_AgainstFloor)->Iterations(kRounds);

// A write whose outputs drive a wire into another slot's inputs (slot 4's
// DO1-16 into slot 5's DI1-16, set up in main): the driving slot's three
// steps, and the driven slot's claim, latch and publish around its inputs,
// before the driving slot publishes: six. Reported beside the unwired
// write, whose figures it leaves alone.
constexpr int kWiredSlot = 4;

void BM_WriteDOWired_AgainstFloor(benchmark::State& state)
{
    std::uint32_t word = 0x5555;
    AgainstFloor(state, 6, [&] {
        benchmark::DoNotOptimize(zel_WriteDO(bench.port, kWiredSlot, 16, word));
        word ^= 0xffff;
    });
}
BENCHMARK(BM_WriteDOWired_AgainstFloor)->Iterations(kRounds);

void WireTheWiredSlot()
{
    backplane::SimulatorSide sim = bench.backplane->Simulator();
    sim.InsertModule(kWiredSlot, 16, 16);
    sim.InsertModule(kWiredSlot + 1, 16, 16);
    sim.AddWire({.fromSlot = kWiredSlot, .fromFirst = 1, .toSlot = kWiredSlot + 1, .toFirst = 1, .width = 16});
}

} // namespace

int main(int argc, char** argv)
{
    TemporaryBackplane temporary;
    if (!bench.Open()) {
        std::fprintf(stderr, "library_calls_bench: cannot open a temporary backplane\n");
        return EXIT_FAILURE;
    }
    WireTheWiredSlot();
    // The figures of the single benchmarks above, from one run each, and
    // the medians of the rounds' ratios, which the load of the moment sways
    // less, of all the rounds and of those that had the core to themselves.
    std::vector<BenchRatio> ratios{
        {"BM_ReadDIO/threads:1", kFloor, "time", 1.5},
        {"BM_ReadDIOLatch", kFloor, "time", 1.7},
        {"BM_ReadDIOFailing", kFloor, "time", 1.5},
        {"BM_ClearDIOLatch", kFloor, "time", 1.0, RatioGoal::AtMost, {kCas, 4}},
        {"BM_WriteDO/threads:1", kFloor, "time", 1.0, RatioGoal::AtMost, {kCas, 3}},
        {"BM_WriteDOLoopback", kFloor, "time", 1.0, RatioGoal::AtMost, {kCas, 4}},
    };
    for (auto [rounds, target] :
         {std::pair{"BM_ReadDIO_AgainstFloor", 1.5}, std::pair{"BM_ReadDIOLatch_AgainstFloor", 1.7},
          std::pair{"BM_ClearDIOLatch_AgainstFloor", 1.0}, std::pair{"BM_WriteDO_AgainstFloor", 1.0},
          std::pair{"BM_WriteDOLoopback_AgainstFloor", 1.0}, std::pair{"BM_WriteDOWired_AgainstFloor", 2.5}})
        for (const char* figure : {"median_ratio", "own_core_ratio"})
            ratios.push_back({std::string(rounds) + "/iterations:" + std::to_string(kRounds), "", figure, target});
    return RunBenchmarksWithRatios(argc, argv, std::move(ratios));
}

// How the work done on one backplane grows with the processes using it: P
// forked processes call in a loop for a fixed time, each with a port of its
// own, and the figure is their calls per second together, the best of five
// rounds, so that a round slowed by another program on the machine does not
// set it. Readers all read
// slot 1; writers each write a slot of their own; a last set all write slot
// 1, which may serialise. P is 1, 2, 4 and 8, but never more than the cores
// present (nor, for writers on their own slots, than the slots). After the
// usual table, each figure at P is shown divided by the same figure at 1
// process, against the target of 0.75 x P.
//
// The cores of this virtual machine are at times shared with another
// hardware thread of the host, and while a core is shared the calls run up
// to twice as slowly; which process meets such a stretch, and when, makes
// the figures scatter from run to run. So each process calls in slices and
// looks between them at whether its core was its own (CoreShare.h). Its
// calls per second in the slices that had the core to themselves, pooled
// over the five rounds, give a second figure, own_core_calls_per_s: P times
// the mean of those rates over the processes that had enough such slices,
// given when at least half of them did, and shown against the same at 1
// process with the same targets. It says how the calls scale on cores of
// their own; own_core_processes says what share of the processes it stands
// on.
//
// The backplane is a fresh file in a temporary directory, with a 16 / 16
// module in every slot that the default rack leaves empty.

#include "CoreShare.h"
#include "RatioReporter.h"
#include "TemporaryBackplane.h"

#include "Backplane.h"
#include "BackplanePath.h"
#include "zelsdk.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kMaxProcesses = 8;
constexpr int kRounds = 5;
constexpr auto kRunTime = std::chrono::milliseconds(200);
constexpr auto kStartTimeout = std::chrono::seconds(10);
// A slice lasts some 2.5 ms for a write, the slowest call, on a core of its
// own (38 M writes/s), so that the look between slices (some 75 us) stays a
// few per cent of the time. The stop is checked within the slice too, as
// often as before there were slices: 8 writers on one slot make a slice
// last over 100 ms, and calls made that long after the stop would swell the
// round's calls per second, which are counted over the time up to the stop.
constexpr std::uint64_t kCallsBetweenStopChecks = 1024;
constexpr std::uint64_t kCallsPerSlice = 96 * kCallsBetweenStopChecks;
// Each process's own-core slices, over the five rounds, must add up to this
// much for its rate in them to count.
constexpr auto kMinOwnCoreTime = std::chrono::milliseconds(20);
constexpr const char* kFigure = "calls_per_s";
constexpr const char* kFigureEach = "calls_per_s_each";
constexpr const char* kOwnCoreFigure = "own_core_calls_per_s";

// What a child reports as it exits: all its calls, and those of its slices
// that had the core to themselves with the time they took. The parent reads
// it once the child is reaped.
struct ChildCalls {
    std::uint64_t calls = 0;
    std::uint64_t ownCoreCalls = 0;
    double ownCoreSeconds = 0;
};

// What the parent and its children share, in one anonymous shared mapping.
struct Round {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    ChildCalls children[kMaxProcesses] = {};
};

Round* sharedRound = nullptr;

enum class Work {
    Read,
    ReadLatch,
    WriteOwnSlot,
    WriteSameSlot,
};

int Cores()
{
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

int MaxProcesses(Work work)
{
    int cap = std::min(Cores(), kMaxProcesses);
    return work == Work::WriteOwnSlot ? std::min(cap, backplane::kSlotCount) : cap;
}

bool Stopped()
{
    return sharedRound->stop.load(std::memory_order_relaxed);
}

// One child's port and the call it makes over and over.
class Caller {
public:
    Caller(Work work, int index)
        : work_(work), port_(uart_Open(L"")), slot_(work == Work::WriteOwnSlot ? 1 + index : 1),
          total_(slot_ == 2 ? 32 : 16)
    {
    }
    ~Caller()
    {
        if (port_ != nullptr)
            uart_Close(port_);
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    bool Open() const { return port_ != nullptr; }

    void Call()
    {
        switch (work_) {
        case Work::Read:
            benchmark::DoNotOptimize(zel_ReadDIO(port_, slot_, total_, total_, &di_, &dout_));
            break;
        case Work::ReadLatch:
            benchmark::DoNotOptimize(zel_ReadDIOLatch(port_, slot_, total_, total_, 1, &di_, &dout_));
            break;
        case Work::WriteOwnSlot:
        case Work::WriteSameSlot:
            benchmark::DoNotOptimize(zel_WriteDO(port_, slot_, 16, word_));
            word_ ^= 0xffff;
            break;
        }
    }

private:
    Work work_;
    PortHandle port_;
    int slot_;
    int total_;
    std::uint32_t di_ = 0;
    std::uint32_t dout_ = 0;
    std::uint32_t word_ = 0x5555;
};

// The calls of one slice, fewer when the stop comes during it; returns how
// many.
std::uint64_t CallSlice(Caller& caller)
{
    std::uint64_t calls = 0;
    do {
        for (std::uint64_t call = 0; call < kCallsBetweenStopChecks; ++call)
            caller.Call();
        calls += kCallsBetweenStopChecks;
    } while (calls < kCallsPerSlice && !Stopped());
    return calls;
}

// The calls one child makes until told to stop, slice by slice, with a look
// at the core between slices: the look after one slice is the look before
// the next.
ChildCalls CallUntilStopped(Work work, int index)
{
    Caller caller(work, index);
    if (!caller.Open())
        return {};
    sharedRound->ready.fetch_add(1);
    while (!sharedRound->go.load(std::memory_order_acquire))
        ;
    ChildCalls counted;
    double addsBefore = core_share::AddsInFlight();
    do {
        Clock::time_point start = Clock::now();
        std::uint64_t calls = CallSlice(caller);
        double seconds = Seconds(Clock::now() - start).count();
        double addsAfter = core_share::AddsInFlight();
        counted.calls += calls;
        if (core_share::HadCoreToItself(addsBefore, addsAfter)) {
            counted.ownCoreCalls += calls;
            counted.ownCoreSeconds += seconds;
        }
        addsBefore = addsAfter;
    } while (!Stopped());
    return counted;
}

std::vector<pid_t> StartChildren(Work work, int processes)
{
    std::vector<pid_t> children;
    for (int index = 0; index < processes; ++index) {
        pid_t child = ::fork();
        if (child < 0)
            break;
        if (child == 0) {
            sharedRound->children[index] = CallUntilStopped(work, index);
            ::_exit(0);
        }
        children.push_back(child);
    }
    return children;
}

// Whether every child got ready to call before the deadline.
bool AllReady(const std::vector<pid_t>& children, int processes)
{
    auto deadline = Clock::now() + kStartTimeout;
    while (sharedRound->ready.load() < processes && Clock::now() < deadline && std::ssize(children) == processes)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return sharedRound->ready.load() == processes;
}

// Reaps the children; whether every one of them exited well.
bool AllExitedWell(const std::vector<pid_t>& children)
{
    bool well = true;
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        well = well && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return well;
}

// Each process's slices over the rounds, by its index.
using PooledCalls = std::array<ChildCalls, kMaxProcesses>;

void Pool(PooledCalls& pooled, int processes)
{
    for (int index = 0; index < processes; ++index) {
        const ChildCalls& child = sharedRound->children[index];
        pooled[index].ownCoreCalls += child.ownCoreCalls;
        pooled[index].ownCoreSeconds += child.ownCoreSeconds;
    }
}

// Whether a process had enough own-core slices to give a rate in them.
bool HadEnoughOwnCore(const ChildCalls& child)
{
    return child.ownCoreSeconds >= Seconds(kMinOwnCoreTime).count();
}

// The share of the processes that did.
double ProcessesWithOwnCoreShare(const PooledCalls& pooled, int processes)
{
    return static_cast<double>(std::count_if(pooled.begin(), pooled.begin() + processes, HadEnoughOwnCore)) / processes;
}

// P times the mean of the processes' calls per second in their own-core
// slices, over the processes that had enough of them, when at least half
// did: what P processes calling on cores of their own would make together.
// Those with too few own-core slices were calling all the same, so what
// the calls cost each other is in the rates of the others.
std::optional<double> OwnCoreCallsPerSecond(const PooledCalls& pooled, int processes)
{
    if (ProcessesWithOwnCoreShare(pooled, processes) < 0.5)
        return std::nullopt;
    double rates = 0;
    int counted = 0;
    for (int index = 0; index < processes; ++index) {
        const ChildCalls& child = pooled[index];
        if (!HadEnoughOwnCore(child))
            continue;
        rates += static_cast<double>(child.ownCoreCalls) / child.ownCoreSeconds;
        ++counted;
    }
    return rates / counted * processes;
}

// One round of P children: the calls they made together per second, or
// nothing when a child could not start or failed. What each child counted
// stays in the shared round until the next.
std::optional<double> RunRound(Work work, int processes)
{
    new (sharedRound) Round;
    std::vector<pid_t> children = StartChildren(work, processes);
    bool started = AllReady(children, processes);

    Clock::time_point begin = Clock::now();
    sharedRound->go.store(true, std::memory_order_release);
    if (started)
        std::this_thread::sleep_for(kRunTime);
    sharedRound->stop.store(true);
    Clock::time_point end = Clock::now();

    bool failed = !AllExitedWell(children) || !started;
    std::uint64_t calls = 0;
    for (int index = 0; index < processes; ++index)
        calls += sharedRound->children[index].calls;
    if (failed || calls == 0)
        return std::nullopt;
    return static_cast<double>(calls) / Seconds(end - begin).count();
}

void RunProcesses(benchmark::State& state, Work work)
{
    int processes = static_cast<int>(state.range(0));
    if (processes > MaxProcesses(work)) {
        SkipRow(state, "more processes than cores (or slots) present");
        return;
    }
    double best = 0;
    PooledCalls pooled{};
    for (auto _ : state) {
        std::optional<double> rate = RunRound(work, processes);
        if (!rate) {
            state.SkipWithError("a child could not start or failed");
            return;
        }
        state.SetIterationTime(Seconds(kRunTime).count());
        best = std::max(best, *rate);
        Pool(pooled, processes);
    }
    state.counters[kFigure] = best;
    // What each process got done: the figure to watch for writers on one
    // slot, which may serialise but should each lose as little as they can.
    state.counters[kFigureEach] = best / processes;
    state.counters["own_core_processes"] = ProcessesWithOwnCoreShare(pooled, processes);
    if (std::optional<double> ownCore = OwnCoreCallsPerSecond(pooled, processes))
        state.counters[kOwnCoreFigure] = *ownCore;
}

void BM_Readers(benchmark::State& state)
{
    RunProcesses(state, Work::Read);
}

void BM_LatchReaders(benchmark::State& state)
{
    RunProcesses(state, Work::ReadLatch);
}

void BM_WritersOwnSlots(benchmark::State& state)
{
    RunProcesses(state, Work::WriteOwnSlot);
}

void BM_WritersSameSlot(benchmark::State& state)
{
    RunProcesses(state, Work::WriteSameSlot);
}

void ProcessCounts(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("processes")->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (int processes = 1; processes <= kMaxProcesses; processes *= 2)
        benchmark->Arg(processes);
}

BENCHMARK(BM_Readers)->Apply(ProcessCounts);
BENCHMARK(BM_LatchReaders)->Apply(ProcessCounts);
BENCHMARK(BM_WritersOwnSlots)->Apply(ProcessCounts)->Arg(backplane::kSlotCount);
BENCHMARK(BM_WritersSameSlot)->Apply(ProcessCounts);

std::string RunName(const char* benchmark, int processes)
{
    return std::string(benchmark) + "/processes:" + std::to_string(processes) +
           "/iterations:" + std::to_string(kRounds) + "/manual_time";
}

// The process counts a scaling figure is shown for; writers on their own
// slots stop at the slot count, so their top figure is for 7 processes, not
// 8.
std::vector<int> ScaledCounts(Work work)
{
    std::vector<int> counts;
    for (int processes = 2; processes <= MaxProcesses(work); processes *= 2)
        counts.push_back(processes);
    if (work == Work::WriteOwnSlot && MaxProcesses(work) == backplane::kSlotCount)
        counts.push_back(backplane::kSlotCount);
    return counts;
}

// Each scaling figure beside its target: the rows of all the calls, then
// those of the calls in slices that had the core to themselves.
std::vector<BenchRatio> ScalingRatios()
{
    std::vector<BenchRatio> ratios;
    for (const char* figure : {kFigure, kOwnCoreFigure})
        for (auto [benchmark, work] :
             {std::pair{"BM_Readers", Work::Read}, std::pair{"BM_LatchReaders", Work::ReadLatch},
              std::pair{"BM_WritersOwnSlots", Work::WriteOwnSlot}})
            for (int processes : ScaledCounts(work))
                ratios.push_back(BenchRatio{RunName(benchmark, processes), RunName(benchmark, 1), figure,
                                            0.75 * processes, RatioGoal::AtLeast});
    return ratios;
}

bool FillEmptySlots()
{
    backplane::FileError error;
    std::optional<backplane::Backplane> backplane = backplane::Backplane::Open(backplane::BackplanePath(), error);
    if (!backplane)
        return false;
    backplane::SimulatorSide rack = backplane->Simulator();
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot)
        if (!rack.Config(slot).present)
            rack.InsertModule(slot, 16, 16);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    TemporaryBackplane temporary;
    void* shared = ::mmap(nullptr, sizeof(Round), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED || !FillEmptySlots()) {
        std::fprintf(stderr, "rack_scaling_bench: cannot set up a temporary backplane\n");
        return EXIT_FAILURE;
    }
    sharedRound = new (shared) Round;
    return RunBenchmarksWithRatios(argc, argv, ScalingRatios());
}

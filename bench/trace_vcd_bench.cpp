// zelsim trace --vcd on a full trace, beside zelsim trace printing the same
// trace: every ring full (64 thread rings of 256 records and the overflow
// ring of 1024), made by more threads than there are rings, each alive
// until all are done, each alternating a write through libzelsdk (a call
// that carries the levels) and an input set through the simulator side (a
// change). Each iteration runs the built zelsim once, its output to
// /dev/null.

#include "OpenedBackplane.h"
#include "TemporaryBackplane.h"

#include "RatioReporter.h"

#include "Backplane.h"
#include "zelsdk.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// More threads than rings, so that the overflow ring fills too; more
// records each than a ring keeps.
constexpr int kThreads = 80;
constexpr int kRecordsPerThread = 600;

void FillEveryRing(const backplane::Backplane& backplane)
{
    std::barrier allAlive(kThreads);
    std::barrier allDone(kThreads);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&, index] {
            allAlive.arrive_and_wait();
            PortHandle port = uart_Open(L"");
            int slot = 1 + index % 2;
            for (int record = 0; record < kRecordsPerThread / 2; ++record) {
                zel_WriteDO(port, slot, 16, static_cast<std::uint32_t>(record & 0xff));
                backplane.Simulator().SetInputs(1, static_cast<std::uint32_t>(record * index) & 0xffff);
            }
            uart_Close(port);
            allDone.arrive_and_wait();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

// The built zelsim, its stdout to /dev/null; dies unless it exits 0.
void RunZelsim(const std::vector<const char*>& args)
{
    pid_t child = ::fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<const char*> argv{ZELSIM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(nullptr);
        ::execv(ZELSIM_PATH, const_cast<char* const*>(argv.data()));
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "zelsim failed\n");
        std::exit(1);
    }
}

void BM_TracePrinted(benchmark::State& state)
{
    for (auto _ : state)
        RunZelsim({"trace"});
}

void BM_TraceVcd(benchmark::State& state)
{
    for (auto _ : state)
        RunZelsim({"trace", "--vcd", "/dev/null"});
}

BENCHMARK(BM_TracePrinted)->UseRealTime();
BENCHMARK(BM_TraceVcd)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    TemporaryBackplane temporary;
    backplane::Backplane backplane = OpenedBackplane();
    FillEveryRing(backplane);
    backplane::TraceBatch trace = backplane.WholeTrace();
    std::printf("a full trace: %zu calls and %zu changes, %llu dropped\n", trace.events.size(), trace.changes.size(),
                static_cast<unsigned long long>(trace.dropped));
    return RunBenchmarksWithRatios(argc, argv,
                                   {BenchRatio{"BM_TraceVcd/real_time", "BM_TracePrinted/real_time", "time", 2.0}});
}

// Several processes, each with several threads, use one backplane at once:
// they pulse inputs, write outputs and read both back, round after round.
// Each round starts from cleared latches and ends at a common barrier, so the
// latches can then be checked exactly: every edge made in the round must be
// latched, none that was not made, and no read may ever see a word that no
// single write produced.
//
// Slot 3 holds a 32 / 32 module whose inputs the units pulse, each unit its
// own four inputs, once each per round, while all of them also write slot
// 3's outputs, whose edges go into the same latch words: afterwards every
// input is back low and both of its latches are set. Slot 2 is the default
// loopback module: every unit writes outputs with one bit set, so every read
// must see at most one bit, with the inputs equal to the outputs, and the
// latches must hold at least the edges that the written words prove.
//
// Bounded by its round count; a unit that stops coming to the barrier makes
// the others give up after kBarrierTimeout.

#include "TempBackplane.h"

#include "Backplane.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kProcesses = 4;
constexpr int kThreadsPerProcess = 2;
constexpr int kUnits = kProcesses * kThreadsPerProcess;
constexpr int kRounds = 500;
constexpr int kStepsPerRound = 4;
constexpr int kWritesPerStep = 8;
constexpr int kPulsedSlot = 3;
constexpr int kLoopbackSlot = 2;
constexpr auto kBarrierTimeout = std::chrono::seconds(60);

static_assert(kUnits * kStepsPerRound == 32, "the units' pulsed inputs cover slot 3's 32 inputs once");

// A barrier for threads of several processes, in shared memory. A party
// that never arrives makes the others give up at the deadline instead of
// hanging the test.
struct SharedBarrier {
    std::atomic<std::uint32_t> arrived{0};
    std::atomic<std::uint32_t> generation{0};

    bool Wait(std::chrono::steady_clock::time_point deadline)
    {
        std::uint32_t current = generation.load();
        if (arrived.fetch_add(1) + 1 == kUnits) {
            arrived.store(0);
            generation.fetch_add(1);
            return true;
        }
        while (generation.load() == current) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            sched_yield();
        }
        return true;
    }
};

// Everything the units share, in one anonymous shared mapping.
struct Shared {
    SharedBarrier barrier;
    std::atomic<bool> failed{false};
    char failure[512] = {};
    std::atomic<std::uint32_t> initialOutputs{0};
    std::atomic<std::uint32_t> writtenUnion[kUnits] = {};
    std::atomic<std::uint32_t> writtenIntersection[kUnits] = {};
};

// A slot's words and both its latches, each read through the calls.
struct SlotReading {
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    std::uint32_t diHigh = 0;
    std::uint32_t doHigh = 0;
    std::uint32_t diLow = 0;
    std::uint32_t doLow = 0;
};

// nullopt when one of the three reads fails.
std::optional<SlotReading> ReadWithLatches(PortHandle port, int slot)
{
    SlotReading reading;
    if (zel_ReadDIO(port, slot, 32, 32, &reading.di, &reading.dout) == 0 ||
        zel_ReadDIOLatch(port, slot, 32, 32, 1, &reading.diHigh, &reading.doHigh) == 0 ||
        zel_ReadDIOLatch(port, slot, 32, 32, 0, &reading.diLow, &reading.doLow) == 0)
        return std::nullopt;
    return reading;
}

class Unit {
public:
    Unit(int index, Shared& shared, backplane::SimulatorSide sim)
        : index_(index), shared_(shared), sim_(sim), port_(uart_Open(L"")), random_(static_cast<unsigned>(index + 1))
    {
    }
    ~Unit()
    {
        if (port_ != nullptr)
            uart_Close(port_);
    }

    void Run()
    {
        if (port_ == nullptr)
            Fail("unit %d: uart_Open failed", index_);
        auto deadline = std::chrono::steady_clock::now() + kBarrierTimeout;
        for (int round = 0; round < kRounds; ++round) {
            if (!shared_.barrier.Wait(deadline))
                return Fail("unit %d: barrier timed out before round %d", index_, round);
            if (index_ == 0)
                StartRound();
            if (!shared_.barrier.Wait(deadline))
                return Fail("unit %d: barrier timed out in round %d", index_, round);
            WorkRound(round);
            if (!shared_.barrier.Wait(deadline))
                return Fail("unit %d: barrier timed out after round %d", index_, round);
            CheckOwnInputs(round);
            if (index_ == 0)
                CheckLoopbackSlot(round);
        }
    }

private:
    __attribute__((format(printf, 2, 3))) void Fail(const char* format, ...)
    {
        if (shared_.failed.exchange(true))
            return;
        std::va_list args;
        va_start(args, format);
        std::vsnprintf(shared_.failure, sizeof shared_.failure, format, args);
        va_end(args);
    }

    std::uint32_t OwnInput(int step) const { return std::uint32_t{1} << (index_ + kUnits * step); }

    void StartRound()
    {
        std::uint32_t di = 0;
        std::uint32_t dout = 0;
        if (zel_ClearDIOLatch(port_, kPulsedSlot) == 0 || zel_ClearDIOLatch(port_, kLoopbackSlot) == 0 ||
            zel_ReadDIO(port_, kLoopbackSlot, 32, 32, &di, &dout) == 0)
            Fail("unit 0: a call to start the round failed");
        shared_.initialOutputs.store(dout);
    }

    void WorkRound(int round)
    {
        std::uint32_t written = 0;
        std::uint32_t writtenInAll = ~std::uint32_t{0};
        for (int step = 0; step < kStepsPerRound; ++step) {
            sim_.PulseInputs(kPulsedSlot, OwnInput(step));
            for (int write = 0; write < kWritesPerStep; ++write) {
                if (zel_WriteDO(port_, kPulsedSlot, 32, static_cast<std::uint32_t>(random_())) == 0)
                    Fail("unit %d: zel_WriteDO on slot %d failed in round %d", index_, kPulsedSlot, round);
            }

            std::uint32_t word = std::uint32_t{1} << (random_() % 32);
            if (zel_WriteDO(port_, kLoopbackSlot, 32, word) == 0)
                Fail("unit %d: zel_WriteDO failed in round %d", index_, round);
            written |= word;
            writtenInAll &= word;

            std::uint32_t di = 0;
            std::uint32_t dout = 0;
            if (zel_ReadDIO(port_, kLoopbackSlot, 32, 32, &di, &dout) == 0)
                Fail("unit %d: zel_ReadDIO failed in round %d", index_, round);
            if (di != dout || std::popcount(dout) > 1)
                Fail("unit %d: read di 0x%x do 0x%x in round %d, which no write made", index_, di, dout, round);
        }
        shared_.writtenUnion[index_].store(written);
        shared_.writtenIntersection[index_].store(writtenInAll);
    }

    void CheckOwnInputs(int round)
    {
        std::uint32_t own = 0;
        for (int step = 0; step < kStepsPerRound; ++step)
            own |= OwnInput(step);
        std::optional<SlotReading> read = ReadWithLatches(port_, kPulsedSlot);
        if (!read)
            return Fail("unit %d: a read of slot %d failed in round %d", index_, kPulsedSlot, round);
        if ((read->di & own) != 0 || (read->diHigh & own) != own || (read->diLow & own) != own)
            Fail("unit %d, round %d: inputs 0x%x high 0x%x low 0x%x, own inputs 0x%x", index_, round, read->di,
                 read->diHigh, read->diLow, own);
    }

    // What the written words prove: a bit that was 0 and then written 1, or
    // written 0 and 1 at the end, rose; the other way round, it fell.
    void CheckLoopbackSlot(int round)
    {
        std::uint32_t everWritten = 0;
        std::uint32_t alwaysWritten = ~std::uint32_t{0};
        for (int unit = 0; unit < kUnits; ++unit) {
            everWritten |= shared_.writtenUnion[unit].load();
            alwaysWritten &= shared_.writtenIntersection[unit].load();
        }
        std::uint32_t initial = shared_.initialOutputs.load();
        std::optional<SlotReading> read = ReadWithLatches(port_, kLoopbackSlot);
        if (!read)
            return Fail("unit 0: a read of slot %d failed in round %d", kLoopbackSlot, round);
        auto [di, final, diHigh, doHigh, diLow, doLow] = *read;

        std::uint32_t surelyRose = (everWritten & ~initial) | (final & ~alwaysWritten);
        std::uint32_t surelyFell = (initial & ~alwaysWritten) | (~final & everWritten);
        if ((doHigh & surelyRose) != surelyRose || (doLow & surelyFell) != surelyFell)
            Fail("round %d: outputs latched high 0x%x low 0x%x, but edges 0x%x rose and 0x%x fell", round, doHigh,
                 doLow, surelyRose, surelyFell);
        if ((doHigh & ~everWritten) != 0 || (doLow & ~(everWritten | initial)) != 0)
            Fail("round %d: outputs latched high 0x%x low 0x%x, more than was written (0x%x from 0x%x)", round, doHigh,
                 doLow, everWritten, initial);
        if (di != final || diHigh != doHigh || diLow != doLow)
            Fail("round %d: loopback inputs di 0x%x high 0x%x low 0x%x differ from the outputs", round, di, diHigh,
                 diLow);
    }

    int index_;
    Shared& shared_;
    backplane::SimulatorSide sim_;
    PortHandle port_;
    std::minstd_rand random_;
};

// One child process: maps the backplane for the simulator side, then runs
// its units on threads of their own.
[[noreturn]] void RunProcess(int process, Shared& shared, const std::string& path)
{
    backplane::FileError error;
    std::optional<backplane::Backplane> backplane = backplane::Backplane::Open(path, error);
    if (!backplane)
        _exit(3);
    backplane::SimulatorSide sim = backplane->Simulator();

    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreadsPerProcess; ++thread) {
        threads.emplace_back([&, thread] {
            Unit unit(process * kThreadsPerProcess + thread, shared, sim);
            unit.Run();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    _exit(0);
}

TEST(BackplaneStress, ProcessesAndThreadsPulsingWritingAndReadingLoseNoEdge)
{
    TempBackplane backplane;
    backplane.Sim().InsertModule(kPulsedSlot, 32, 32);

    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Shared* shared = new (memory) Shared;

    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            RunProcess(process, *shared, backplane.Path());
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a unit's process died, status " << status;
    }

    EXPECT_FALSE(shared->failed.load()) << shared->failure;
    shared->~Shared();
    munmap(memory, sizeof(Shared));
}

} // namespace

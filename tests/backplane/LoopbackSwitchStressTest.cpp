// Loopback switched on while another thread writes the outputs: whichever
// lands first, the looped inputs end at the outputs' new levels with the
// edges latched. A write that read the config before the switch and landed
// after the switch's own bringing along of the inputs must bring them along
// itself; if it did not, the next write, made with loopback on, would take
// the outputs back with no edge on the inputs at all.
//
// Each round races one write against the switch, starting them at an offset
// that sweeps across the few nanoseconds in which the two overlap, and then
// writes the outputs back. Bounded by its round count and by time.

#include "ScopedPort.h"
#include "TempBackplane.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kSlot = 1; // 16 DI / 16 DO, loopback off in the default rack
constexpr std::uint32_t kAllOutputs = 0xffff;
constexpr int kRounds = 200000;
constexpr auto kTimeLimit = 400ms;
// The offsets swept, in spins of a relaxed load each.
constexpr int kOffsets = 64;

// Spins until done, yielding now and then so that a loaded machine still
// runs the other side; false after a few seconds.
bool SpinUntil(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + 5s;
    for (int spin = 1; !done(); ++spin) {
        if (spin % 1024 == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            sched_yield();
        }
    }
    return true;
}

TEST(LoopbackSwitchStress, AWriteRacingTheSwitchLatchesTheLoopedInputsEdges)
{
    TempBackplane backplane;
    backplane::SimulatorSide sim = backplane.Sim();
    ScopedPort port;
    // The round the writer is to write in, and the last one it wrote in; a
    // negative go ends it.
    std::atomic<int> go{0};
    std::atomic<int> written{0};
    std::atomic<int> failedWrites{0};
    std::thread writer([&] {
        ScopedPort own;
        for (int round = 1;; ++round) {
            if (!SpinUntil([&] { return go.load() >= round || go.load() < 0; }) || go.load() < 0)
                return;
            failedWrites += zel_WriteDO(own.Get(), kSlot, 16, kAllOutputs) == 0 ? 1 : 0;
            written.store(round);
        }
    });

    auto end = std::chrono::steady_clock::now() + kTimeLimit;
    int rounds = 0;
    int lost = 0;
    bool inStep = true;
    while (rounds < kRounds && std::chrono::steady_clock::now() < end && inStep) {
        ++rounds;
        sim.SetLoopback(kSlot, false);
        inStep = zel_ClearDIOLatch(port.Get(), kSlot) != 0;
        go.store(rounds);
        for (int spin = 0; spin < rounds % kOffsets; ++spin)
            (void)written.load(std::memory_order_relaxed);
        sim.SetLoopback(kSlot, true);
        inStep = inStep && SpinUntil([&] { return written.load() >= rounds; });
        inStep = inStep && zel_WriteDO(port.Get(), kSlot, 16, 0) != 0;
        for (int latch : {1, 0}) {
            std::uint32_t di = 0;
            std::uint32_t dout = 0;
            inStep = inStep && zel_ReadDIOLatch(port.Get(), kSlot, 16, 16, latch, &di, &dout) != 0;
            lost += di != dout ? 1 : 0;
        }
    }
    go.store(-1);
    writer.join();
    ASSERT_TRUE(inStep) << "a call failed or the writer fell behind, in round " << rounds;
    EXPECT_EQ(failedWrites.load(), 0);
    EXPECT_EQ(lost, 0) << "looped inputs' latches apart from the outputs' in " << rounds << " rounds";
}

} // namespace

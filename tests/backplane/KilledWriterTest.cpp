// A process killed at any point of a change leaves its slot as before the
// change or as after it, with every edge of the change latched, and a reset
// killed midway is finished by the next zelsim.
//
// Two kinds of test: storms, where a child changes a slot in a loop and is
// killed at a random moment, round after round, each round checked; and the
// points between the steps of one change, made exactly by doing only the
// steps before the point, which is what a kill there leaves.

#include "CoreAccess.h"
#include "KillMidLoop.h"
#include "ScopedPort.h"
#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "Backplane.h"
#include "DefaultRack.h"
#include "SlotWords.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr int kRounds = 150;
constexpr int kSlot = 1; // 16 DI / 16 DO in the default rack

struct SlotWords {
    std::uint32_t level = 0;
    std::uint32_t high = 0;
    std::uint32_t low = 0;
};

class KilledWriter : public ::testing::Test {
protected:
    void SetUp() override { backplane.Sim(); }

    void KillMidLoop(const std::function<void()>& step) { ::KillMidLoop(step, random); }

    // Through the library, as a control program sees the slot.
    static SlotWords ReadOutputs()
    {
        ScopedPort port;
        SlotWords words;
        std::uint32_t di = 0;
        EXPECT_NE(zel_ReadDIO(port.Get(), kSlot, 16, 16, &di, &words.level), 0);
        EXPECT_NE(zel_ReadDIOLatch(port.Get(), kSlot, 16, 16, 1, &di, &words.high), 0);
        EXPECT_NE(zel_ReadDIOLatch(port.Get(), kSlot, 16, 16, 0, &di, &words.low), 0);
        return words;
    }

    static SlotWords ReadInputs()
    {
        ScopedPort port;
        SlotWords words;
        std::uint32_t dout = 0;
        EXPECT_NE(zel_ReadDIO(port.Get(), kSlot, 16, 16, &words.level, &dout), 0);
        EXPECT_NE(zel_ReadDIOLatch(port.Get(), kSlot, 16, 16, 1, &words.high, &dout), 0);
        EXPECT_NE(zel_ReadDIOLatch(port.Get(), kSlot, 16, 16, 0, &words.low, &dout), 0);
        return words;
    }

    void StartRound()
    {
        ASSERT_TRUE(backplane.Sim().SetInputs(kSlot, 0));
        ScopedPort port;
        ASSERT_NE(zel_WriteDO(port.Get(), kSlot, 16, 0), 0);
        ASSERT_NE(zel_ClearDIOLatch(port.Get(), kSlot), 0);
    }

    TempBackplane backplane;
    std::mt19937 random{12345};
};

// The writer toggles all outputs between 0xffff and 0 from a cleared start:
// outputs up must have their rise latched, and outputs down after a rise
// their fall as well.
TEST_F(KilledWriter, KilledWriteLeavesEveryEdgeOfItsLevelsLatched)
{
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        StartRound();
        PortHandle port = nullptr;
        std::uint32_t word = 0;
        KillMidLoop([&] {
            if (port == nullptr)
                port = uart_Open(L"");
            word ^= 0xffff;
            zel_WriteDO(port, kSlot, 16, word);
        });
        SlotWords out = ReadOutputs();
        ASSERT_TRUE(out.level == 0 || out.level == 0xffff) << "a write landed half: " << out.level;
        bool riseMissing = out.level == 0xffff && out.high != 0xffff;
        bool fallMissing = out.level == 0 && out.high != 0 && out.low != 0xffff;
        if (riseMissing || fallMissing || out.high != (out.high & 0xffff))
            ++lost;
    }
    EXPECT_EQ(lost, 0) << "rounds of " << kRounds << " with an edge lost";
}

// A pulse is one step: whenever it is killed, the inputs are where they
// started, and the pulse either left no trace or both of its edges.
TEST_F(KilledWriter, KilledPulseLeavesTheLevelAndBothEdgesOrNothing)
{
    int broken = 0;
    for (int round = 0; round < kRounds; ++round) {
        StartRound();
        backplane::SimulatorSide sim = backplane.Sim();
        KillMidLoop([&] { sim.PulseInputs(kSlot, 0x00ff); });
        SlotWords in = ReadInputs();
        if (in.level != 0 || in.high != in.low || (in.high != 0 && in.high != 0x00ff))
            ++broken;
    }
    EXPECT_EQ(broken, 0) << "rounds of " << kRounds << " left half a pulse";
}

// The rack is either the default one or the default one with a module in
// slot 3: a reset never stays half done once zelsim has run again.
TEST_F(KilledWriter, KilledResetIsFinishedByTheNextZelsim)
{
    for (int round = 0; round < 40; ++round) {
        backplane::SimulatorSide sim = backplane.Sim();
        KillMidLoop([&] {
            sim.ResetToDefaultRack();
            sim.InsertModule(3, 8, 8);
        });
        ZelsimResult result = RunZelsim({"get", "1"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ASSERT_FALSE(sim.ResetInterrupted());
        for (int slot = 1; slot <= backplane::kSlotCount; ++slot) {
            backplane::SlotConfig config = sim.Snapshot(slot).config;
            backplane::SlotConfig expected = backplane::DefaultSlotConfig(slot);
            if (slot == 3 && config.present)
                expected = backplane::SlotConfig{.present = true, .diChannels = 8, .doChannels = 8};
            ASSERT_EQ(config, expected) << "slot " << slot << " in round " << round;
        }
    }
}

// The steps of one change of the outputs from 0x00ff to 0xff00 that also
// raises inputs 1 and 2, as a change in loopback may, each point being where
// a kill stops the writer.
enum class KilledAfter {
    Claim,
    InputLatches,
    BothLatches,
};

struct StepCase {
    const char* name;
    KilledAfter point;
};

class KilledBetweenSteps : public KilledWriter, public ::testing::WithParamInterface<StepCase> {};

TEST_P(KilledBetweenSteps, NextCallerFinishesTheChange)
{
    using namespace backplane;
    ScopedPort port;
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, 16, 0x00ff), 0);
    ASSERT_NE(zel_ClearDIOLatch(port.Get(), kSlot), 0);

    SlotState& state = ImageOf(backplane).slots[kSlot - 1];
    SequencedWord from = LoadTogether(state.levels);
    SequencedWord intent{PackWords(0x0003, 0xff00), slot_words::NextChange(from, 0)};
    ASSERT_TRUE(CompareAndSwap(state.intent, LoadTogether(state.intent), intent));
    std::uint64_t change = slot_words::ChangeNumber(intent.seq);
    std::uint64_t outputEdges = latch_word::Pack(0xff00, 0x00ff);
    if (GetParam().point != KilledAfter::Claim)
        slot_words::LatchEdges(state.diLatches, latch_word::Pack(0x0003, 0), change);
    if (GetParam().point == KilledAfter::BothLatches)
        slot_words::LatchEdges(state.doLatches, outputEdges, change);

    SlotWords out = ReadOutputs();
    EXPECT_EQ(out.level, 0xff00u);
    EXPECT_EQ(out.high, 0xff00u);
    EXPECT_EQ(out.low, 0x00ffu);
    SlotWords in = ReadInputs();
    EXPECT_EQ(in.level, 0x0003u);
    EXPECT_EQ(in.high, 0x0003u);
    EXPECT_EQ(in.low, 0u);
    // Finished once: a later clear is not undone by the same change again.
    ASSERT_NE(zel_ClearDIOLatch(port.Get(), kSlot), 0);
    slot_words::LatchEdges(state.doLatches, outputEdges, change);
    EXPECT_EQ(ReadOutputs().high, 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledBetweenSteps,
                         ::testing::Values(StepCase{"AfterClaim", KilledAfter::Claim},
                                           StepCase{"AfterInputLatches", KilledAfter::InputLatches},
                                           StepCase{"AfterBothLatches", KilledAfter::BothLatches}),
                         [](const auto& info) { return std::string(info.param.name); });

// A clear of the latches is a change of its own: one killed after its claim,
// or after it emptied the inputs' latches, is finished by the next caller.
class KilledClearBetweenSteps : public KilledWriter, public ::testing::WithParamInterface<StepCase> {};

TEST_P(KilledClearBetweenSteps, NextCallerFinishesTheClear)
{
    using namespace backplane;
    ScopedPort port;
    ASSERT_TRUE(backplane.Sim().SetInputs(kSlot, 0x0003));
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, 16, 0x00ff), 0);

    SlotState& state = ImageOf(backplane).slots[kSlot - 1];
    SequencedWord levels = LoadTogether(state.levels);
    SequencedWord intent{0, slot_words::NextChange(levels, kClearIntent)};
    ASSERT_TRUE(CompareAndSwap(state.intent, LoadTogether(state.intent), intent));
    std::uint64_t change = slot_words::ChangeNumber(intent.seq);
    if (GetParam().point == KilledAfter::InputLatches)
        slot_words::EmptyLatches(state.diLatches, change);

    SlotWords out = ReadOutputs();
    EXPECT_EQ(out.level, 0x00ffu);
    EXPECT_EQ(out.high, 0u);
    SlotWords in = ReadInputs();
    EXPECT_EQ(in.level, 0x0003u);
    EXPECT_EQ(in.high, 0u);
    // Finished once: edges latched after it are not emptied by it again.
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, 16, 0x0fff), 0);
    slot_words::EmptyLatches(state.doLatches, change);
    EXPECT_EQ(ReadOutputs().high, 0x0f00u);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledClearBetweenSteps,
                         ::testing::Values(StepCase{"AfterClaim", KilledAfter::Claim},
                                           StepCase{"AfterInputLatches", KilledAfter::InputLatches}),
                         [](const auto& info) { return std::string(info.param.name); });

// Loopback switched on by a zelsim killed before it brought the inputs
// along: the next read brings them, with their edges.
TEST_F(KilledWriter, LoopbackLeftUnsyncedIsSyncedByTheNextRead)
{
    using namespace backplane;
    ScopedPort port;
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, 16, 0x0f0f), 0);
    ASSERT_NE(zel_ClearDIOLatch(port.Get(), kSlot), 0);
    SlotState& state = ImageOf(backplane).slots[kSlot - 1];
    SlotConfig config = LoadConfig(state);
    config.loopback = true;
    Shared(state.config).store(EncodeConfig(config));

    SlotWords in = ReadInputs();
    EXPECT_EQ(in.level, 0x0f0fu);
    EXPECT_EQ(in.high, 0x0f0fu);
}

// Words that no run of the steps can leave fail the calls on their slot
// instead of hanging them.
TEST_F(KilledWriter, ImpossibleWordsFailTheCallsOfTheirSlotOnly)
{
    using namespace backplane;
    SlotState& state = ImageOf(backplane).slots[kSlot - 1];
    ASSERT_TRUE(CompareAndSwap(state.intent, LoadTogether(state.intent), SequencedWord{0, LoadSeq(state.levels) + 5}));

    ScopedPort port;
    std::uint32_t di = 7;
    std::uint32_t dout = 7;
    EXPECT_EQ(zel_ReadDIO(port.Get(), kSlot, 16, 16, &di, &dout), 0);
    EXPECT_EQ(zel_WriteDO(port.Get(), kSlot, 16, 1), 0);
    EXPECT_EQ(di, 7u);
    EXPECT_NE(zel_ReadDIO(port.Get(), 2, 32, 32, &di, &dout), 0);
    // Inserting a module numbers the words afresh.
    backplane.Sim().RemoveModule(kSlot);
    backplane.Sim().InsertModule(kSlot, 16, 16);
    EXPECT_NE(zel_WriteDO(port.Get(), kSlot, 16, 1), 0);
}

} // namespace

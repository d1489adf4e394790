// A writer killed at any point of a wired change leaves it for the next
// caller to finish, whichever end of the wire that caller reads: the driving
// slot's outputs and the driven slot's inputs end together at the change's
// levels, each with its edges latched. As in KilledWriterTest.cpp: a storm
// of writes killed at random, and the points between the steps of one
// change made exactly.

#include "CoreAccess.h"
#include "KillMidLoop.h"
#include "ScopedPort.h"
#include "TempBackplane.h"

#include "Backplane.h"
#include "SlotWords.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

constexpr int kRounds = 100;
constexpr int kDriving = 1; // 16 DI / 16 DO
constexpr int kDriven = 2;  // 32 DI / 32 DO, loopback switched off

struct End {
    std::uint32_t level = 0;
    std::uint32_t high = 0;
    std::uint32_t low = 0;
};

// One end of the wire through the library: slot 2's inputs 1-16, or slot
// 1's outputs.
End ReadEnd(bool driving)
{
    ScopedPort port;
    int slot = driving ? kDriving : kDriven;
    std::uint32_t words[2] = {};
    End end;
    std::uint32_t& mine = driving ? words[1] : words[0];
    EXPECT_NE(zel_ReadDIO(port.Get(), slot, 16, 16, &words[0], &words[1]), 0);
    end.level = mine;
    EXPECT_NE(zel_ReadDIOLatch(port.Get(), slot, 16, 16, 1, &words[0], &words[1]), 0);
    end.high = mine;
    EXPECT_NE(zel_ReadDIOLatch(port.Get(), slot, 16, 16, 0, &words[0], &words[1]), 0);
    end.low = mine;
    return end;
}

class KilledWiredWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        backplane.Sim().SetLoopback(kDriven, false);
        backplane.Sim().AddWire({.fromSlot = kDriving, .fromFirst = 1, .toSlot = kDriven, .toFirst = 1, .width = 16});
    }

    void StartRound(std::uint32_t outputs)
    {
        ScopedPort port;
        ASSERT_NE(zel_WriteDO(port.Get(), kDriving, 16, outputs), 0);
        ASSERT_NE(zel_ClearDIOLatch(port.Get(), kDriving), 0);
        ASSERT_NE(zel_ClearDIOLatch(port.Get(), kDriven), 0);
    }

    // A child that toggles the outputs, killed at a random moment well into
    // its loop.
    void KillTogglingWriter()
    {
        PortHandle port = nullptr;
        std::uint32_t word = 0;
        KillMidLoop(
            [&] {
                if (port == nullptr)
                    port = uart_Open(L"");
                word ^= 0xffff;
                zel_WriteDO(port, kDriving, 16, word);
            },
            random);
    }

    TempBackplane backplane;
    std::mt19937 random{2027};
};

// Each round the driven end is read first: it must find the change the
// killed writer left and finish it before it answers.
TEST_F(KilledWiredWriter, BothEndsEndTogetherWithTheirEdgesLatched)
{
    int broken = 0;
    for (int round = 0; round < kRounds; ++round) {
        StartRound(0);
        KillTogglingWriter();
        End driven = ReadEnd(false);
        End driving = ReadEnd(true);
        bool apart = driven.level != driving.level || (driving.level != 0 && driving.level != 0xffff);
        bool edgesApart = driven.high != driving.high || driven.low != driving.low;
        bool riseMissing = driving.level == 0xffff && driving.high != 0xffff;
        if (apart || edgesApart || riseMissing)
            ++broken;
    }
    EXPECT_EQ(broken, 0) << "rounds of " << kRounds << " whose ends came apart or lost an edge";
}

// The steps of a wired change of the outputs from 0x00ff to 0xff00, each
// point being where a kill stops its writer: after the claim on the driving
// slot, after its latches, after the driven slot's own change.
enum class KilledAfter {
    Claim,
    DrivingLatches,
    DrivenSlot,
};

struct StepCase {
    const char* name;
    KilledAfter point;
    bool drivenReadFirst;
};

class KilledWiredBetweenSteps : public KilledWiredWriter, public ::testing::WithParamInterface<StepCase> {};

TEST_P(KilledWiredBetweenSteps, NextCallerOnEitherEndFinishesTheChange)
{
    using namespace backplane;
    StartRound(0x00ff);
    SlotState& driving = ImageOf(backplane).slots[kDriving - 1];
    SlotState& driven = ImageOf(backplane).slots[kDriven - 1];
    SequencedWord from = LoadTogether(driving.levels);
    std::uint64_t target = PackWords(DiHalf(from.value), 0xff00);
    SequencedWord intent{target, slot_words::NextChange(from, kRiggedIntent)};
    ASSERT_TRUE(CompareAndSwap(driving.intent, LoadTogether(driving.intent), intent));
    std::uint64_t change = slot_words::ChangeNumber(intent.seq);
    if (GetParam().point != KilledAfter::Claim)
        slot_words::LatchEdges(driving.doLatches, latch_word::Pack(0xff00, 0x00ff), change);
    if (GetParam().point == KilledAfter::DrivenSlot) {
        ASSERT_TRUE(slot_words::ClaimAndFinish(driven, [](const SequencedWord& levels) -> std::optional<SequencedWord> {
            std::uint64_t moved = PackWords((DiHalf(levels.value) & ~0xffffu) | 0xff00, DoHalf(levels.value));
            return SequencedWord{moved, slot_words::NextChange(levels, kRiggedIntent)};
        }));
    }

    bool drivenFirst = GetParam().drivenReadFirst;
    End first = ReadEnd(!drivenFirst);
    End second = ReadEnd(drivenFirst);
    for (const End& end : {first, second}) {
        EXPECT_EQ(end.level, 0xff00u);
        EXPECT_EQ(end.high, 0xff00u);
        EXPECT_EQ(end.low, 0x00ffu);
    }
    // Finished once: a later clear is not undone by the same change again.
    ScopedPort port;
    ASSERT_NE(zel_ClearDIOLatch(port.Get(), kDriven), 0);
    slot_words::FinishRiggedChange(driving, from, intent);
    EXPECT_EQ(ReadEnd(false).high, 0u);
    EXPECT_EQ(ReadEnd(false).level, 0xff00u);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledWiredBetweenSteps,
                         ::testing::Values(StepCase{"AfterClaimDrivenRead", KilledAfter::Claim, true},
                                           StepCase{"AfterClaimDrivingRead", KilledAfter::Claim, false},
                                           StepCase{"AfterDrivingLatchesDrivenRead", KilledAfter::DrivingLatches, true},
                                           StepCase{"AfterDrivenSlotDrivenRead", KilledAfter::DrivenSlot, true},
                                           StepCase{"AfterDrivenSlotDrivingRead", KilledAfter::DrivenSlot, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

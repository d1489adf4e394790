// What the calls read and write: bit n-1 is channel n, reads are cut to the
// totals asked for, latches hold the edges since the last clear, and in
// loopback the inputs follow the outputs, edges included. Inputs are driven
// from the simulator side and read back through the library.

#include "ScopedPort.h"
#include "TempBackplane.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>

namespace {

// Drives slots from both sides, outputs through the library and inputs through the simulator, and
// compares the words read back. The input and output word of one call travel as a pair, and the
// fixture's helpers check that each call succeeds, so a test reads as a sequence of steps. Levels
// and latches build up from step to step, which makes the order of writes, input changes and
// clears part of what is tested.
struct Words {
    std::uint32_t di;
    std::uint32_t dout;
    bool operator==(const Words&) const = default;
};

// gtest finds this by argument-dependent lookup and prints both sides of a failed comparison with
// it, in hex like the expected values.
std::ostream& operator<<(std::ostream& out, const Words& words)
{
    return out << std::hex << "{di 0x" << words.di << ", do 0x" << words.dout << "}";
}

class WordsAndLatches : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(port.Get(), nullptr); }

    // Uses EXPECT because gtest's fatal assertions only compile in functions that return void. The
    // words start at zero, so a failed call does not return indeterminate values.
    Words Read(int slot, int diTotal, int doTotal)
    {
        Words words{};
        EXPECT_NE(zel_ReadDIO(port.Get(), slot, diTotal, doTotal, &words.di, &words.dout), 0);
        return words;
    }

    Words High(int slot, int diTotal, int doTotal) { return Latch(slot, diTotal, doTotal, 1); }
    Words Low(int slot, int diTotal, int doTotal) { return Latch(slot, diTotal, doTotal, 0); }

    void Write(int slot, int doTotal, std::uint32_t word)
    {
        EXPECT_NE(zel_WriteDO(port.Get(), slot, doTotal, word), 0);
    }

    void Clear(int slot) { EXPECT_NE(zel_ClearDIOLatch(port.Get(), slot), 0); }

    // Declared before the port, so it is built first and destroyed last: the environment names
    // this backplane before the port exists and until it is gone.
    TempBackplane backplane;
    ScopedPort port;

private:
    Words Latch(int slot, int diTotal, int doTotal, int type)
    {
        Words words{};
        EXPECT_NE(zel_ReadDIOLatch(port.Get(), slot, diTotal, doTotal, type, &words.di, &words.dout), 0);
        return words;
    }
};

struct TotalsCase {
    const char* name;
    int diTotal;
    int doTotal;
    Words expected;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const TotalsCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReadTotals : public WordsAndLatches, public ::testing::WithParamInterface<TotalsCase> {};

// All channels rise from zero, so levels and high latches hold the same bits and one expected pair
// serves both. A total of 12 keeps bits 0 to 11, which is 0xfff.
TEST_P(ReadTotals, CarryOnlyTheBitsBelowTheTotals)
{
    backplane.Sim().SetInputs(1, 0xffff);
    Write(1, 16, 0xffff);
    const TotalsCase& row = GetParam();

    EXPECT_EQ(Read(1, row.diTotal, row.doTotal), row.expected);
    EXPECT_EQ(High(1, row.diTotal, row.doTotal), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Slot1, ReadTotals,
                         ::testing::Values(TotalsCase{"AllChannels", 16, 16, {0xffff, 0xffff}},
                                           TotalsCase{"OneChannelEach", 1, 1, {0x1, 0x1}},
                                           TotalsCase{"FewerInputsThanOutputs", 4, 12, {0xf, 0xfff}},
                                           TotalsCase{"FewerOutputsThanInputs", 15, 3, {0x7fff, 0x7}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WordsAndLatches, BitNMinusOneIsChannelN)
{
    backplane.Sim().SetInputs(1, 0x8001);
    Write(1, 16, 0x4002);

    EXPECT_EQ(Read(1, 16, 16), (Words{0x8001, 0x4002}));
    EXPECT_EQ(backplane.Sim().Snapshot(1).levels.doWord, 0x4002u);
}

// Only the four outputs below the total change: (0xff00 & ~0xf) | 0x3 is 0xff03.
TEST_F(WordsAndLatches, WriteWithSmallerTotalLeavesTheHigherOutputs)
{
    Write(1, 16, 0xff00);
    Write(1, 4, 0x3);

    EXPECT_EQ(Read(1, 16, 16).dout, 0xff03u);
}

TEST_F(WordsAndLatches, OutputLatchesHoldTheEdgesSinceTheLastClear)
{
    Write(1, 16, 0x0f);
    Write(1, 16, 0x3c); // rises 0x30, falls 0x03
    EXPECT_EQ(High(1, 16, 16), (Words{0, 0x3f}));
    EXPECT_EQ(Low(1, 16, 16), (Words{0, 0x03}));

    // The outputs stay at 0x3c, yet the high latch then reads 0, because latches record edges and
    // not levels. The later write of 0 drops those four bits, so the low latch becomes 0x3c.
    Clear(1);
    EXPECT_EQ(High(1, 16, 16), (Words{0, 0}));
    EXPECT_EQ(Low(1, 16, 16), (Words{0, 0}));

    Write(1, 16, 0x00);
    EXPECT_EQ(High(1, 16, 16), (Words{0, 0}));
    EXPECT_EQ(Low(1, 16, 16), (Words{0, 0x3c}));
}

TEST_F(WordsAndLatches, InputLatchesHoldTheEdgesOfSetInputs)
{
    backplane.Sim().SetInputs(1, 0x0101);
    backplane.Sim().SetInputs(1, 0x0100);

    EXPECT_EQ(Read(1, 16, 16), (Words{0x0100, 0}));
    EXPECT_EQ(High(1, 16, 16), (Words{0x0101, 0}));
    EXPECT_EQ(Low(1, 16, 16), (Words{0x0001, 0}));
}

TEST_F(WordsAndLatches, PulseLatchesBothEdgesAndReturnsToTheLevel)
{
    backplane.Sim().SetInputs(1, 0x00f0);
    // Drops the rise of 0xf0, so what the latches show below comes from the pulse alone.
    Clear(1);

    // Bit 7 falls and comes back, bit 8 rises and goes back, so each leaves both edges and the
    // level ends at 0xf0 again.
    backplane.Sim().PulseInputs(1, 0x0180); // 0x80 is high, 0x100 low

    EXPECT_EQ(Read(1, 16, 16), (Words{0x00f0, 0}));
    EXPECT_EQ(High(1, 16, 16), (Words{0x0180, 0}));
    EXPECT_EQ(Low(1, 16, 16), (Words{0x0180, 0}));
}

TEST_F(WordsAndLatches, ClearZeroesAllFourLatchesOfItsSlotOnly)
{
    // One input and one output of slot 1 each rise and fall, so all four latches are non-zero
    // before the clear.
    backplane.Sim().SetInputs(1, 0x1);
    backplane.Sim().SetInputs(1, 0x0);
    Write(1, 16, 0x2);
    Write(1, 16, 0x0);
    Write(2, 32, 0x4);

    Clear(1);

    EXPECT_EQ(High(1, 16, 16), (Words{0, 0}));
    EXPECT_EQ(Low(1, 16, 16), (Words{0, 0}));
    EXPECT_EQ(High(2, 32, 32), (Words{0x4, 0x4}));
}

TEST_F(WordsAndLatches, LoopbackInputsFollowOutputsWithTheirEdges)
{
    Write(2, 32, 0x8000000f);
    Write(2, 32, 0x80000003);

    EXPECT_EQ(Read(2, 32, 32), (Words{0x80000003, 0x80000003}));
    EXPECT_EQ(High(2, 32, 32), (Words{0x8000000f, 0x8000000f}));
    EXPECT_EQ(Low(2, 32, 32), (Words{0xc, 0xc}));
}

// With 16 inputs and 8 outputs, channels 1 to 8 are wired. The written 0xff replaces the low byte
// of the inputs and 0xab stays above it, giving 0xabff; the free inputs are 0xffff without 0x00ff.
TEST_F(WordsAndLatches, LoopbackWiresOnlyChannelsThatExistOnBothSides)
{
    backplane.Sim().InsertModule(3, 16, 8);
    backplane.Sim().SetLoopback(3, true);
    backplane.Sim().SetInputs(3, 0xab00); // inputs 9 to 16 are free

    Write(3, 8, 0xff);

    EXPECT_EQ(Read(3, 16, 8), (Words{0xabff, 0xff}));
    EXPECT_EQ(backplane.Sim().Snapshot(3).config.FreeInputs(), 0xff00u);
}

TEST_F(WordsAndLatches, LoopbackOnBringsInputsToOutputsAndOffLeavesThem)
{
    Write(1, 16, 0x0033);
    backplane.Sim().SetInputs(1, 0x0f00);
    Clear(1);

    // The inputs go from 0x0f00 to 0x0033, which latches a rise of 0x0033 and a fall of 0x0f00.
    // The outputs do not move, so their latches stay 0.
    backplane.Sim().SetLoopback(1, true);
    EXPECT_EQ(Read(1, 16, 16), (Words{0x0033, 0x0033}));
    EXPECT_EQ(High(1, 16, 16), (Words{0x0033, 0}));
    EXPECT_EQ(Low(1, 16, 16), (Words{0x0f00, 0}));

    backplane.Sim().SetLoopback(1, false);
    Write(1, 16, 0x0000);
    EXPECT_EQ(Read(1, 16, 16), (Words{0x0033, 0}));
}

// The last slot of the rack takes every call as the first does; the slot
// after it is refused (see CallRules).
TEST_F(WordsAndLatches, ModuleInTheLastSlotServesEveryCall)
{
    constexpr int kLastSlot = backplane::kSlotCount;
    backplane.Sim().InsertModule(kLastSlot, 8, 8);
    backplane.Sim().SetInputs(kLastSlot, 0x81);
    Write(kLastSlot, 8, 0x3c);
    Write(kLastSlot, 8, 0x0c);

    EXPECT_EQ(Read(kLastSlot, 8, 8), (Words{0x81, 0x0c}));
    EXPECT_EQ(backplane.Sim().Snapshot(kLastSlot).levels.doWord, 0x0cu);
    EXPECT_EQ(High(kLastSlot, 8, 8), (Words{0x81, 0x3c}));
    EXPECT_EQ(Low(kLastSlot, 8, 8), (Words{0, 0x30}));
    Clear(kLastSlot);
    EXPECT_EQ(High(kLastSlot, 8, 8), (Words{0, 0}));
    EXPECT_EQ(Low(kLastSlot, 8, 8), (Words{0, 0}));
}

TEST_F(WordsAndLatches, InsertedModuleStartsAtZeroWithTheSlotsFaults)
{
    Write(1, 16, 0xffff);
    // Set after the write above, which it would refuse. The fault belongs to the slot and outlives
    // the module, so the last write fails.
    backplane.Sim().SetFault(1, backplane::FaultCall::Write, true);
    backplane.Sim().RemoveModule(1);

    backplane.Sim().InsertModule(1, 8, 8);

    EXPECT_EQ(Read(1, 8, 8), (Words{0, 0}));
    EXPECT_EQ(High(1, 8, 8), (Words{0, 0}));
    EXPECT_EQ(zel_WriteDO(port.Get(), 1, 8, 1), 0);
}

// The read at the end goes through the port opened before the reset, and its success shows that
// the read fault is gone. The write before the reset passes because that fault covers reads only.
TEST_F(WordsAndLatches, ResetBringsBackTheDefaultRack)
{
    backplane.Sim().InsertModule(3, 4, 4);
    backplane.Sim().SetLoopback(2, false);
    backplane.Sim().SetFault(1, backplane::FaultCall::Read, true);
    Write(1, 16, 0x1);

    backplane.Sim().ResetToDefaultRack();

    EXPECT_EQ(Read(1, 16, 16), (Words{0, 0}));
    EXPECT_EQ(High(1, 16, 16), (Words{0, 0}));
    EXPECT_TRUE(backplane.Sim().Snapshot(2).config.loopback);
    EXPECT_FALSE(backplane.Sim().Snapshot(3).config.present);
}

} // namespace

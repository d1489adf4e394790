// When each library call succeeds and when it fails, on the default rack:
// slot 1 holds a 16 DI / 16 DO module, slot 2 a 32 / 32 one in loopback, 3 to
// 7 are empty. A failed call must return 0, leave its out-words untouched
// and change nothing on the backplane.

#include "ScopedPort.h"
#include "TempBackplane.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace {

using backplane::FaultCall;

// Runs one library call per table row and checks its return value, its out-words and the rack.
// Small factories turn arguments into a stored call or into an optional simulator-side setup. The
// fixture preloads slots 1 and 2; the test then runs the setup, takes a snapshot, makes the call
// and, where failure is expected, compares both words and the rack with their state before it.
// This value fills both words first, so a failed call that stores even a zero is noticed.
constexpr std::uint32_t kUntouched = 0xdeadbeef;

struct CallCase {
    // Also becomes part of the gtest name, so it must be unique within its table and hold only
    // letters, digits and underscores. SlotZero can recur because each table has its own prefix.
    std::string name;
    // Simulator-side setup before the call, e.g. a fault; may be empty.
    std::function<void(backplane::SimulatorSide)> arrange;
    std::function<int(PortHandle, std::uint32_t* diWord, std::uint32_t* doWord)> call;
    bool succeeds;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const CallCase& row, std::ostream* out)
{
    *out << row.name;
}

// Captures by value, since the row runs long after this function has returned and its parameters
// are gone. The other factories rely on the same.
auto ReadDio(int slot, int diTotal, int doTotal)
{
    return [=](PortHandle port, std::uint32_t* di, std::uint32_t* dout) {
        return zel_ReadDIO(port, slot, diTotal, doTotal, di, dout);
    };
}

auto ReadLatch(int slot, int diTotal, int doTotal, int latch)
{
    return [=](PortHandle port, std::uint32_t* di, std::uint32_t* dout) {
        return zel_ReadDIOLatch(port, slot, diTotal, doTotal, latch, di, dout);
    };
}

auto Clear(int slot)
{
    return [=](PortHandle port, std::uint32_t*, std::uint32_t*) { return zel_ClearDIOLatch(port, slot); };
}

auto Write(int slot, int doTotal, std::uint32_t word)
{
    return [=](PortHandle port, std::uint32_t*, std::uint32_t*) { return zel_WriteDO(port, slot, doTotal, word); };
}

// The fault is set when the row runs, not when the table is built, and it hits one kind of call on
// one slot.
auto Fault(int slot, FaultCall call)
{
    return [=](backplane::SimulatorSide backplane) { backplane.SetFault(slot, call, true); };
}

std::array<backplane::SlotSnapshot, backplane::kSlotCount> Rack(backplane::SimulatorSide backplane)
{
    std::array<backplane::SlotSnapshot, backplane::kSlotCount> rack;
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot)
        rack[slot - 1] = backplane.Snapshot(slot);
    return rack;
}

// Compares the config, the levels and both latch pairs. A field added to SlotSnapshot must be
// added here too, or a change in it goes unseen.
bool SameSlot(const backplane::SlotSnapshot& a, const backplane::SlotSnapshot& b)
{
    auto same = [](backplane::WordPair x, backplane::WordPair y) {
        return x.diWord == y.diWord && x.doWord == y.doWord;
    };
    return a.config == b.config && same(a.levels, b.levels) && same(a.highLatches, b.highLatches) &&
           same(a.lowLatches, b.lowLatches);
}

class CallRules : public ::testing::TestWithParam<CallCase> {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no row runs without an open port.
    // The writes raise outputs from zero, which sets high latches as well.
    void SetUp() override
    {
        // Words and latches that are not all zero, so a stray change shows.
        backplane.Sim().SetInputs(1, 0x5a5a);
        ASSERT_NE(port.Get(), nullptr);
        ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, 0xa5a5), 0);
        ASSERT_NE(zel_WriteDO(port.Get(), 2, 32, 0x0ff0), 0);
    }

    TempBackplane backplane;
    ScopedPort port;
};

TEST_P(CallRules, SucceedsOrFailsWithoutEffect)
{
    const CallCase& row = GetParam();
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (row.arrange)
        row.arrange(backplane.Sim());
    // Taken after the setup, so that a module removed there does not count as an effect of the
    // call.
    auto before = Rack(backplane.Sim());
    std::uint32_t diWord = kUntouched;
    std::uint32_t doWord = kUntouched;

    int result = row.call(port.Get(), &diWord, &doWord);

    // Success must be exactly 1, not just non-zero. What a successful call reads or changes is not
    // checked here.
    if (row.succeeds) {
        EXPECT_EQ(result, 1);
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(diWord, kUntouched);
    EXPECT_EQ(doWord, kUntouched);
    auto after = Rack(backplane.Sim());
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot)
        EXPECT_TRUE(SameSlot(before[slot - 1], after[slot - 1])) << "slot " << slot << " changed";
}

// The other pointer stays valid, so the row also shows that the good word is not written when its
// partner is null.
auto NullDiWord(int slot)
{
    return [=](PortHandle port, std::uint32_t*, std::uint32_t* dout) {
        return zel_ReadDIO(port, slot, 16, 16, nullptr, dout);
    };
}

auto NullDoWord(int slot)
{
    return [=](PortHandle port, std::uint32_t* di, std::uint32_t*) {
        return zel_ReadDIO(port, slot, 16, 16, di, nullptr);
    };
}

auto NullLatchWord(int slot)
{
    return [=](PortHandle port, std::uint32_t* di, std::uint32_t*) {
        return zel_ReadDIOLatch(port, slot, 16, 16, 1, di, nullptr);
    };
}

auto RemoveModule(int slot)
{
    return [=](backplane::SimulatorSide backplane) { backplane.RemoveModule(slot); };
}

// Slot 1 has 16 channels a side, so 16 is its largest total and 17 the first one too large. The
// last two rows show that a fault is tied to its slot and its kind of call: reading slot 1 works
// while slot 2's reads or slot 1's own writes are faulted.
INSTANTIATE_TEST_SUITE_P(
    Read, CallRules,
    ::testing::Values(
        CallCase{"FullTotals", {}, ReadDio(1, 16, 16), true}, CallCase{"OneChannelEach", {}, ReadDio(1, 1, 1), true},
        CallCase{"ThirtyTwoChannels", {}, ReadDio(2, 32, 32), true},
        CallCase{"SlotZero", {}, ReadDio(0, 16, 16), false}, CallCase{"SlotEight", {}, ReadDio(8, 16, 16), false},
        CallCase{"SlotNegative", {}, ReadDio(-1, 16, 16), false}, CallCase{"EmptySlot", {}, ReadDio(3, 16, 16), false},
        CallCase{"RemovedModule", RemoveModule(1), ReadDio(1, 16, 16), false},
        CallCase{"DiTotalZero", {}, ReadDio(1, 0, 16), false},
        CallCase{"DiTotalNegative", {}, ReadDio(1, -1, 16), false},
        CallCase{"DiTotalAboveChannels", {}, ReadDio(1, 17, 16), false},
        CallCase{"DoTotalZero", {}, ReadDio(1, 16, 0), false},
        CallCase{"DoTotalAboveChannels", {}, ReadDio(1, 16, 17), false},
        CallCase{"NullDiWord", {}, NullDiWord(1), false}, CallCase{"NullDoWord", {}, NullDoWord(1), false},
        CallCase{"ReadFaulted", Fault(1, FaultCall::Read), ReadDio(1, 16, 16), false},
        CallCase{"ReadFaultedOnOtherSlot", Fault(2, FaultCall::Read), ReadDio(1, 16, 16), true},
        CallCase{"WriteFaulted", Fault(1, FaultCall::Write), ReadDio(1, 16, 16), true}),
    [](const auto& info) { return info.param.name; });

// Type 1 selects the high latches and 0 the low ones; 2 and -1 are the nearest values outside.
// Each type has its own fault, so each is also tried with only the other faulted.
INSTANTIATE_TEST_SUITE_P(
    Latch, CallRules,
    ::testing::Values(
        CallCase{"High", {}, ReadLatch(1, 16, 16, 1), true}, CallCase{"Low", {}, ReadLatch(1, 16, 16, 0), true},
        CallCase{"TypeTwo", {}, ReadLatch(1, 16, 16, 2), false},
        CallCase{"TypeNegative", {}, ReadLatch(1, 16, 16, -1), false},
        CallCase{"SlotZero", {}, ReadLatch(0, 16, 16, 1), false},
        CallCase{"SlotEightHigh", {}, ReadLatch(8, 16, 16, 1), false},
        CallCase{"SlotEightLow", {}, ReadLatch(8, 16, 16, 0), false},
        CallCase{"EmptySlot", {}, ReadLatch(4, 16, 16, 1), false},
        CallCase{"DiTotalAboveChannels", {}, ReadLatch(1, 17, 16, 0), false},
        CallCase{"DoTotalZero", {}, ReadLatch(1, 16, 0, 0), false}, CallCase{"NullWord", {}, NullLatchWord(1), false},
        CallCase{"HighFaulted", Fault(1, FaultCall::LatchHigh), ReadLatch(1, 16, 16, 1), false},
        CallCase{"HighFaultedLowStillReads", Fault(1, FaultCall::LatchHigh), ReadLatch(1, 16, 16, 0), true},
        CallCase{"LowFaulted", Fault(1, FaultCall::LatchLow), ReadLatch(1, 16, 16, 0), false},
        CallCase{"LowFaultedHighStillReads", Fault(1, FaultCall::LatchLow), ReadLatch(1, 16, 16, 1), true}),
    [](const auto& info) { return info.param.name; });

// The fixture leaves high latches set in slot 1, so ClearFaulted would notice a clear that took
// effect and still reported failure.
INSTANTIATE_TEST_SUITE_P(Clear, CallRules,
                         ::testing::Values(CallCase{"OccupiedSlot", {}, Clear(1), true},
                                           CallCase{"SlotZero", {}, Clear(0), false},
                                           CallCase{"SlotEight", {}, Clear(8), false},
                                           CallCase{"EmptySlot", {}, Clear(7), false},
                                           CallCase{"ClearFaulted", Fault(1, FaultCall::Clear), Clear(1), false}),
                         [](const auto& info) { return info.param.name; });

// A word may only have bits below the total: with a total of 8, 0x80 is bit 7 and passes, while
// 0x100 is bit 8 and is refused although the module has 16 outputs. DoTotalAboveChannels writes 1,
// which fits, so its total of 17 alone makes it fail.
INSTANTIATE_TEST_SUITE_P(Write, CallRules,
                         ::testing::Values(CallCase{"AllChannels", {}, Write(1, 16, 0xffff), true},
                                           CallCase{"TopBitOfSmallerTotal", {}, Write(1, 8, 0x80), true},
                                           CallCase{"ThirtyTwoChannels", {}, Write(2, 32, 0xffffffff), true},
                                           CallCase{"BitAtTotal", {}, Write(1, 8, 0x100), false},
                                           CallCase{"BitAboveModule", {}, Write(1, 16, 0x10000), false},
                                           CallCase{"TopBitOfWord", {}, Write(1, 16, 0x80000000), false},
                                           CallCase{"DoTotalZero", {}, Write(1, 0, 0), false},
                                           CallCase{"DoTotalAboveChannels", {}, Write(1, 17, 1), false},
                                           CallCase{"SlotZero", {}, Write(0, 16, 1), false},
                                           CallCase{"SlotEight", {}, Write(8, 16, 1), false},
                                           CallCase{"EmptySlot", {}, Write(5, 16, 1), false},
                                           CallCase{"WriteFaulted", Fault(1, FaultCall::Write), Write(1, 16, 1), false},
                                           CallCase{"ReadFaulted", Fault(1, FaultCall::Read), Write(1, 16, 1), true}),
                         [](const auto& info) { return info.param.name; });

} // namespace

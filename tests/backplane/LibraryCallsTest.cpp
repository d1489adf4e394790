// The two ways a read, a latch read and a write are served: at once, for the
// common case, and by the whole call, for every case. Which one serves a
// call of libzelsdk depends on the host's clock, so each row is run through
// both here, forced: the whole call directly, and the call at once on the
// time-stamp counter's clock, by a thread that holds its ring. Where the
// call at once serves a case, it must give what the whole call gives: the
// result, the words delivered, the record in the trace, the slots after it
// and whether a waiter on the notice of changes was woken. Every other case
// it leaves, having done and recorded nothing.

#include "CoreAccess.h"

#include "BridgedSlots.h"
#include "TraceClock.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kHandle = 0x1234;
constexpr std::uint32_t kUntouched = 0xdeadbeef;
constexpr int kBridgedSlot = 4;
constexpr int kInsertedSlot = 5;

enum class Call { Read, Latch, Write };

struct CallCase {
    const char* name;
    Call call;
    int slot = 1;
    int diTotal = 1;
    int doTotal = 1;
    std::uint32_t doWord = 0; // for a write
    int latchType = 0;
    std::function<void(TempBackplane&)> change = [](TempBackplane&) {};
    // The mapping is lost after the call has loaded the slot's words.
    bool lost = false;
    bool atOnce = true; // whether the call at once serves the case
    bool succeeds = true;
};

void PrintTo(const CallCase& row, std::ostream* out)
{
    *out << row.name;
}

// The record's fields but its time, which differs from run to run.
using RecordFields = std::tuple<int, bool, std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::uint32_t, std::uint32_t, std::uint32_t>;

RecordFields FieldsOf(const backplane::CallEvent& event)
{
    return {static_cast<int>(event.call),
            event.result,
            event.handle,
            event.slot,
            event.diTotal,
            event.doTotal,
            event.latch,
            event.doWord,
            event.diRead,
            event.doRead};
}

// A slot's words as the simulator side shows them.
using SlotWords = std::array<std::uint32_t, 6>;

// What a call did, as a program can see it.
struct Outcome {
    std::optional<bool> result; // nullopt: the call at once left the case
    std::uint32_t diWord = kUntouched;
    std::uint32_t doWord = kUntouched;
    std::optional<RecordFields> record; // nullopt: nothing recorded
    std::vector<SlotWords> slots;
    bool announced = false;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << "result " << ::testing::PrintToString(outcome.result) << ", words " << std::hex << outcome.diWord << "/"
         << outcome.doWord << std::dec << ", record " << ::testing::PrintToString(outcome.record) << ", slots "
         << ::testing::PrintToString(outcome.slots) << ", announced " << outcome.announced;
}

// The rack every row starts from: inputs and outputs that differ, latches
// of both kinds, a looped slot, a module of odd sizes and a bridged slot
// whose bridge serves it.
void BuildRack(TempBackplane& rack)
{
    backplane::SimulatorSide sim = rack.Sim();
    sim.ResetToDefaultRack();
    ASSERT_TRUE(sim.SetInputs(1, 0x0ff0));
    ASSERT_TRUE(sim.SetInputs(1, 0xa5c3));
    ASSERT_TRUE(rack.Modules().WriteOutputs(1, 16, 0x5a0f));
    ASSERT_TRUE(rack.Modules().WriteOutputs(2, 32, 0x89abcdef));
    sim.InsertModule(kInsertedSlot, 8, 24);
    ASSERT_TRUE(sim.SetInputs(kInsertedSlot, 0x5a));
    ASSERT_TRUE(rack.Modules().WriteOutputs(kInsertedSlot, 24, 0x123456));
    backplane::BridgedSlots bridged = rack.Handle().Bridged();
    bridged.Insert(kBridgedSlot, backplane::BridgedModule{8, 8, 60000, 1, "tcp 127.0.0.1:1 unit 1"});
    bridged.Beat();
    ASSERT_TRUE(bridged.ApplyDeviceLevels(kBridgedSlot, 0x3c, 0xc1));
}

std::vector<SlotWords> SlotsOf(TempBackplane& rack)
{
    std::vector<SlotWords> slots;
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot) {
        backplane::SlotSnapshot shown = rack.Sim().Snapshot(slot);
        slots.push_back({shown.levels.diWord, shown.levels.doWord, shown.highLatches.diWord, shown.highLatches.doWord,
                         shown.lowLatches.diWord, shown.lowLatches.doWord});
    }
    return slots;
}

std::optional<bool> AtOnce(const backplane::LibraryCalls& calls, const CallCase& row, Outcome& outcome)
{
    switch (row.call) {
    case Call::Read:
        return calls.ReadDioAtOnce(kHandle, row.slot, row.diTotal, row.doTotal, &outcome.diWord, &outcome.doWord);
    case Call::Latch:
        return calls.ReadDioLatchAtOnce(kHandle, row.slot, row.diTotal, row.doTotal, row.latchType, &outcome.diWord,
                                        &outcome.doWord);
    case Call::Write:
        return calls.WriteDoAtOnce(kHandle, row.slot, row.doTotal, row.doWord);
    }
    return std::nullopt;
}

bool Whole(const backplane::LibraryCalls& calls, const CallCase& row, Outcome& outcome)
{
    switch (row.call) {
    case Call::Read:
        return calls.ReadDio(kHandle, row.slot, row.diTotal, row.doTotal, &outcome.diWord, &outcome.doWord);
    case Call::Latch:
        return calls.ReadDioLatch(kHandle, row.slot, row.diTotal, row.doTotal, row.latchType, &outcome.diWord,
                                  &outcome.doWord);
    case Call::Write:
        return calls.WriteDo(kHandle, row.slot, row.doTotal, row.doWord);
    }
    return false;
}

class LibraryCallPaths : public ::testing::TestWithParam<CallCase> {
protected:
    void SetUp() override
    {
        if (!backplane::StartTraceClockOn(ImageOf(rack).clock, backplane::TraceClockSource::TimeStampCounter))
            GTEST_SKIP() << "this CPU has no time-stamp counter, so no call is served at once";
    }

    // Runs the call on the rack built afresh for the row, after a call that
    // gives this thread its ring.
    Outcome Run(const std::function<std::optional<bool>(Outcome&)>& call)
    {
        BuildRack(rack);
        GetParam().change(rack);
        std::uint32_t ignored = 0;
        rack.Handle().Calls().ReadDio(kHandle, 1, 1, 1, &ignored, &ignored);
        std::size_t recordsBefore = rack.Calls().size();
        backplane::WatchedMapping& watched = backplane::BackplaneInternals::Watched(rack.Handle());
        backplane::ChangeWait wait(rack.Handle().Changes());
        Outcome outcome;
        // As the guard marks a mapping whose file was shrunk after the call
        // loaded the slot's words: those words are still what it loaded.
        watched.lost.store(GetParam().lost ? 1 : 0);
        outcome.result = call(outcome);
        watched.lost.store(0);
        outcome.announced = wait.Sleep(std::chrono::nanoseconds(0));
        std::vector<backplane::CallEvent> records = rack.Calls();
        if (records.size() > recordsBefore)
            outcome.record = FieldsOf(records.back());
        outcome.slots = SlotsOf(rack);
        return outcome;
    }

    TempBackplane rack;
};

TEST_P(LibraryCallPaths, AtOnceGivesWhatTheWholeCallGivesOrLeavesTheCaseUntouched)
{
    const CallCase& row = GetParam();
    backplane::LibraryCalls calls = rack.Handle().Calls();
    Outcome whole = Run([&](Outcome& outcome) { return Whole(calls, row, outcome); });
    Outcome atOnce = Run([&](Outcome& outcome) { return AtOnce(calls, row, outcome); });
    EXPECT_EQ(whole.result, row.succeeds);
    if (row.atOnce) {
        EXPECT_EQ(atOnce, whole);
    } else {
        Outcome nothingDone = Run([](Outcome&) { return std::nullopt; });
        EXPECT_EQ(atOnce, nothingDone);
    }
}

// The rows of each call; the wrappers below say what else a row holds.
CallCase Read(const char* name, int slot, int diTotal, int doTotal)
{
    return CallCase{.name = name, .call = Call::Read, .slot = slot, .diTotal = diTotal, .doTotal = doTotal};
}

CallCase Latch(const char* name, int slot, int diTotal, int doTotal, int latchType)
{
    return CallCase{.name = name,
                    .call = Call::Latch,
                    .slot = slot,
                    .diTotal = diTotal,
                    .doTotal = doTotal,
                    .latchType = latchType};
}

CallCase Write(const char* name, int slot, int doTotal, std::uint32_t doWord)
{
    return CallCase{.name = name, .call = Call::Write, .slot = slot, .doTotal = doTotal, .doWord = doWord};
}

CallCase Failing(CallCase row)
{
    row.succeeds = false;
    return row;
}

// A case the call at once leaves; each here is one the whole call refuses.
CallCase LeftToTheWholeCall(CallCase row)
{
    row.atOnce = false;
    return Failing(row);
}

CallCase WithTheMappingLost(CallCase row)
{
    row.lost = true;
    return Failing(row);
}

CallCase After(std::function<void(TempBackplane&)> change, CallCase row)
{
    row.change = std::move(change);
    return row;
}

// The call faulted on slot 1.
auto Faulted(backplane::FaultCall call)
{
    return [call](TempBackplane& rack) { rack.Sim().SetFault(1, call, true); };
}

void BridgeLinkDown(TempBackplane& rack)
{
    rack.Handle().Bridged().LinkDown(kBridgedSlot, "timed out");
}

using backplane::FaultCall;

INSTANTIATE_TEST_SUITE_P(
    EveryCase, LibraryCallPaths,
    ::testing::Values(
        Read("ReadOfBothSides", 1, 16, 16), Read("ReadOfFewerChannels", 1, 5, 11), Read("ReadOfALoopedSlot", 2, 32, 32),
        Read("ReadOfAnInsertedModule", kInsertedSlot, 8, 24), Read("ReadOfAServedBridgedSlot", kBridgedSlot, 8, 8),
        Failing(Read("ReadOfMoreChannelsThanTheModule", 1, 17, 16)), Failing(Read("ReadOfNoChannels", 1, 16, 0)),
        Failing(Read("ReadOfAnEmptySlot", 3, 1, 1)),
        After(Faulted(FaultCall::Read), Failing(Read("ReadFaulted", 1, 16, 16))),
        WithTheMappingLost(Read("ReadWithTheMappingLost", 1, 16, 16)),
        After(BridgeLinkDown, LeftToTheWholeCall(Read("ReadOfABridgedSlotWhoseLinkIsDown", kBridgedSlot, 8, 8))),
        LeftToTheWholeCall(Read("ReadOfSlotZero", 0, 1, 1)), LeftToTheWholeCall(Read("ReadOfSlotEight", 8, 1, 1)),

        Latch("HighLatches", 1, 16, 16, 1), Latch("LowLatches", 1, 16, 16, 0),
        Latch("LatchesOfFewerChannels", kInsertedSlot, 3, 20, 1), Latch("LatchesOfALoopedSlot", 2, 32, 32, 1),
        Latch("LatchesOfAServedBridgedSlot", kBridgedSlot, 8, 8, 1),
        After(Faulted(FaultCall::LatchHigh), Failing(Latch("HighLatchesFaulted", 1, 16, 16, 1))),
        After(Faulted(FaultCall::LatchHigh), Latch("LowLatchesWhileOnlyHighIsFaulted", 1, 16, 16, 0)),
        Failing(Latch("LatchesOfAnEmptySlot", 6, 1, 1, 0)),
        WithTheMappingLost(Latch("LatchesWithTheMappingLost", 1, 16, 16, 0)),
        After(BridgeLinkDown, LeftToTheWholeCall(Latch("LatchesOfABridgedSlotWhoseLinkIsDown", kBridgedSlot, 8, 8, 1))),
        LeftToTheWholeCall(Latch("LatchesOfTypeTwo", 1, 16, 16, 2)),

        Write("WriteOfAllOutputs", 1, 16, 0xbeef), Write("WriteOfFewerChannels", 1, 4, 0x9),
        Write("WriteOfTheWordThere", 1, 16, 0x5a0f), Write("WriteToALoopedSlot", 2, 32, 0x13572468),
        Failing(Write("WriteWiderThanItsTotal", 1, 4, 0x10)),
        Failing(Write("WriteOfMoreChannelsThanTheModule", 1, 17, 0x1)),
        After(Faulted(FaultCall::Write), Failing(Write("WriteFaulted", 1, 16, 0x1))),
        Failing(Write("WriteToAnEmptySlot", 7, 1, 0x1)),
        WithTheMappingLost(Write("WriteWithTheMappingLost", 1, 16, 0x1)),
        // Handed over to the bridge, which this rack has not: it fails once
        // the slot's wait for a verdict is over.
        LeftToTheWholeCall(Write("WriteToABridgedSlot", kBridgedSlot, 8, 0x1)),
        LeftToTheWholeCall(Write("WriteToSlotEight", 8, 1, 0x1))),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

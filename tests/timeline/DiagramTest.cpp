// The timing diagram of record sequences made up here, each file read back
// by sigrok-cli (its changes, at their steps) and by vcd2fst (no
// complaint): the level a wire starts at, a window cut by --since, a pulse
// the levels never showed, a module taken out, the wires of the programs
// that wrote and their names.

#include "TempBackplane.h"
#include "VcdReadBack.h"

#include "Diagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using backplane::ChangeKind;
using backplane::ChangeSource;

// Records start a while after the clock, so that some can come before a window.
constexpr std::uint64_t kBase = 5'000'000;
// Pids no process has (above the kernel's largest), so that names come
// from the records.
constexpr std::uint32_t kProgramPid = 4'200'000;
constexpr std::uint32_t kServePid = 4'200'001;

// The trace's clock runs at 1000 to the microsecond: Micro(10) is 5'010'000, which a window
// starting at Micro(0) draws at step 10.
std::uint64_t Micro(std::uint64_t microseconds)
{
    return kBase + microseconds * 1000;
}

// Packs a slot's levels into one word, outputs in the high 32 bits and inputs in the low:
// Levels(0x3, 1) is 0x100000003.
std::uint64_t Levels(std::uint32_t di, std::uint32_t dout)
{
    return std::uint64_t{dout} << 32 | di;
}

// A change record of slot 1. The levels before it matter as much as those after, since the first
// record of a slot decides how its wires start.
backplane::ChangeEvent Change(ChangeKind kind, std::uint64_t microseconds, std::uint64_t before, std::uint64_t after,
                              std::uint32_t argument = 0, ChangeSource source = ChangeSource::Zelsim,
                              std::uint32_t pid = kServePid)
{
    backplane::ChangeEvent change;
    change.time = Micro(microseconds);
    change.pid = pid;
    change.kind = kind;
    change.source = source;
    change.slot = 1;
    change.levels = {before, after};
    change.argument = argument;
    return change;
}

// A successful output write as a call record. Its pid is kProgramPid, unlike the default of
// Change, so a case using both has two separate writers.
backplane::CallEvent Write(std::uint64_t microseconds, std::uint64_t before, std::uint64_t after)
{
    backplane::CallEvent call;
    call.time = Micro(microseconds);
    call.pid = kProgramPid;
    call.call = backplane::TracedCall::WriteDo;
    call.result = true;
    call.slot = 1;
    call.doTotal = 1;
    call.doWord = backplane::PackedDo(after);
    call.levelsKnown = true;
    call.levels = {before, after};
    return call;
}

// Slot 1 holds a module of 2 inputs and 1 output with these levels now, or
// nothing; the other slots are empty.
timeline::RackNow Rack(bool holds, std::uint32_t di = 0)
{
    timeline::RackNow now{};
    if (holds) {
        // Slots count from 1 in the records but from 0 in this array, so entry 0 is the slot 1
        // that Change and Write name.
        now[0].config = backplane::SlotConfig{true, 2, 1, false, false, 0};
        now[0].levels = {di, 0};
    }
    return now;
}

// One row: the records and snapshot given to the drawing, the window to draw, and what must be
// read back. Steps in `expected` and `lastTime` count from the window's start, not from kBase.
struct DiagramCase {
    const char* name;
    backplane::TraceBatch trace;
    timeline::RackNow now;
    timeline::DiagramWindow window;  // in µs from kBase; made absolute below
    std::vector<VcdChange> expected; // as sigrok reads them: x as 0
    std::uint64_t lastTime;
    std::string textHolds; // what the file's own text holds, beyond sigrok's reading
};

// The module's three wires at step 0. A wire that starts as x is given as '0' here, as sigrok
// reads it.
std::vector<VcdChange> FirstValues(char di1, char di2, char do1)
{
    return {{0, "slot1_di1", di1}, {0, "slot1_di2", di2}, {0, "slot1_do1", do1}};
}

std::vector<VcdChange> With(std::vector<VcdChange> changes, const std::vector<VcdChange>& more)
{
    changes.insert(changes.end(), more.begin(), more.end());
    return changes;
}

// Found by GoogleTest through the argument's namespace, so a failure shows the case's name and not
// the bytes of the struct.
void PrintTo(const DiagramCase& diagramCase, std::ostream* out)
{
    *out << diagramCase.name;
}

std::vector<DiagramCase> Cases()
{
    // In the first case the record's earlier levels 0x1 start di1 at 1 and di2 at 0, where the
    // snapshot's 0x2 would give the reverse. In the second the window is 10 to 30: the record at 5
    // left 0x3, so both inputs start at 1, the one at 20 lands on step 10, and the file ends at
    // step 20. In the case of the inserted module, sigrok sees nothing at step 2, for x and 0 read
    // alike; only the file's own text tells them apart.
    return {
        {"the first record's levels, not the snapshot's, start the wires",
         {{}, {Change(ChangeKind::SetDi, 10, Levels(0x1, 0), Levels(0x3, 0), 0x3)}},
         Rack(true, 0x2),
         {0, 20, {1}, {}},
         With(FirstValues('1', '0', '0'), {{10, "slot1_di2", '1'}}),
         20,
         ""},
        {"a window cut by --since starts where the last record before it left the slot",
         {{},
          {Change(ChangeKind::SetDi, 1, Levels(0x0, 0), Levels(0x1, 0), 0x1),
           Change(ChangeKind::SetDi, 5, Levels(0x1, 0), Levels(0x3, 0), 0x3),
           Change(ChangeKind::SetDi, 20, Levels(0x3, 0), Levels(0x2, 0), 0x2)}},
         Rack(true, 0x2),
         {10, 30, {1}, {}},
         With(FirstValues('1', '1', '0'), {{10, "slot1_di1", '0'}}),
         20,
         ""},
        {"a pulse the levels never showed is drawn one step wide",
         {{}, {Change(ChangeKind::PulseDi, 7, Levels(0x0, 0), Levels(0x0, 0), 0x2)}},
         Rack(true),
         {0, 20, {1}, {}},
         With(FirstValues('0', '0', '0'), {{7, "slot1_di2", '1'}, {8, "slot1_di2", '0'}}),
         20,
         ""},
        {"a module put in and taken out is x before and after",
         {{},
          {Change(ChangeKind::Insert, 2, 0, 0, backplane::ModuleArgument{2, 1, false}.Encode()),
           Change(ChangeKind::SetDi, 4, Levels(0x0, 0), Levels(0x1, 0), 0x1),
           Change(ChangeKind::Remove, 6, Levels(0x1, 0), 0)}},
         Rack(false),
         {0, 10, {}, {}},
         With(FirstValues('0', '0', '0'), {{4, "slot1_di1", '1'}, {6, "slot1_di1", '0'}}),
         10,
         "$dumpvars\nx!\nx\"\nx#\n$end\n#2\n0!\n0\"\n0#\n#4\n1!\n#6\nx!\nx\"\nx#\n"},
        {"each program that wrote has a wire, pulsed at each of its writes",
         {{Write(3, Levels(0, 0), Levels(0, 1))},
          {Change(ChangeKind::WriteDo, 9, Levels(0, 1), Levels(0, 0), 0x1, ChangeSource::Serve)}},
         Rack(true),
         {0, 20, {1}, {}},
         With(FirstValues('0', '0', '0'), {{0, "pid4200000", '0'},
                                           {0, "serve_4200001", '0'},
                                           {3, "slot1_do1", '1'},
                                           {3, "pid4200000", '1'},
                                           {4, "pid4200000", '0'},
                                           {9, "slot1_do1", '0'},
                                           {9, "serve_4200001", '1'},
                                           {10, "serve_4200001", '0'}}),
         20,
         ""},
        {"a program gone by now goes by the name the caller knows for it",
         {{Write(3, Levels(0, 0), Levels(0, 1))}, {}},
         Rack(true),
         {0, 20, {1}, {{kProgramPid, "pumpctl"}}},
         With(FirstValues('0', '0', '0'), {{0, "pumpctl_4200000", '0'},
                                           {3, "slot1_do1", '1'},
                                           {3, "pumpctl_4200000", '1'},
                                           {4, "pumpctl_4200000", '0'}}),
         20,
         ""},
        {"a slot no record moved stays at the snapshot's levels",
         {{}, {}},
         Rack(true, 0x2),
         {0, 5, {}, {}},
         FirstValues('0', '1', '0'),
         5,
         ""},
    };
}

// Puts both lists into one order, by step and then by wire name, so the order of different wires
// within a step does not matter. Being stable, the sort keeps two changes of one wire at the same
// step as they came, so a swap of those still fails.
std::vector<VcdChange> InTimeOrder(std::vector<VcdChange> changes)
{
    std::stable_sort(changes.begin(), changes.end(), [](const VcdChange& a, const VcdChange& b) {
        return a.time != b.time ? a.time < b.time : a.wire < b.wire;
    });
    return changes;
}

class DrawnDiagram : public ::testing::TestWithParam<DiagramCase> {
protected:
    TempBackplane directory; // for its fresh folder
};

TEST_P(DrawnDiagram, ReadsBackAsTheRecordsMovedTheWires)
{
    const DiagramCase& drawn = GetParam();
    // A copy, since the parameter is const and its times are still relative: a window of 10 to 30
    // becomes 5'010'000 to 5'030'000, on the same clock as the records.
    timeline::DiagramWindow window = drawn.window;
    window.start = Micro(window.start);
    window.end = Micro(window.end);
    std::string text = timeline::DiagramVcd(drawn.trace, drawn.now, window);
    std::string path = directory.Directory() + "/diagram.vcd";
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before sigrok-cli opens it.
    std::ofstream(path) << text;

    SigrokReading reading = ReadWithSigrok(path);
    // Stops here on a failed read, as the changes and last time would then be unfilled and only
    // add misleading failures.
    ASSERT_TRUE(reading.read) << reading.complaint;
    EXPECT_EQ(InTimeOrder(reading.changes), InTimeOrder(drawn.expected)) << text;
    EXPECT_EQ(reading.lastTime, drawn.lastTime);
    EXPECT_EQ(Vcd2fstComplaint(path), "");
    EXPECT_NE(text.find(drawn.textHolds), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(RecordSequences, DrawnDiagram, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DiagramCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "a pulse" becomes "a_pulse". Two cases whose names differ
                             // only in punctuation would collide. The cast is needed because
                             // isalnum is undefined for a negative char.
                             return name;
                         });

} // namespace

// zelsim trace --vcd on a temporary backplane, read back by sigrok-cli and
// vcd2fst: a pulse made by zelsim pulse-di, which the levels never show and
// the latches do, and a write by this process through the real libzelsdk,
// each at the step of its record, with the writer's wire.

#include "ScopedPort.h"
#include "TempBackplane.h"
#include "VcdReadBack.h"
#include "ZelsimProcess.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Changes = std::vector<std::pair<std::uint64_t, char>>;

// The kernel keeps this name cut to 15 characters, so it can be shorter than the test binary's
// file name. getline drops the newline that ends it, so the result can go straight into a wire
// name.
std::string OwnCommandName()
{
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The fixture shares its name with the free function that makes and reads the diagram. Inside a
// test the bare name means this class, so the calls need the leading ::.
class TraceDiagram : public ::testing::Test {
protected:
    TempBackplane backplane;
};

TEST_F(TraceDiagram, APulseTheLevelsNeverShowedIsDrawnAtItsRecord)
{
    // This change comes first so that the diagram starts at its record: DI1 is high from step 0,
    // and the pulse falls on a later step.
    ASSERT_EQ(RunZelsim({"set-di", "1", "0x1"}).exitCode, 0);
    ASSERT_EQ(RunZelsim({"pulse-di", "1", "0x4"}).exitCode, 0);
    backplane::TraceBatch trace = backplane.Handle().WholeTrace();
    auto pulse = std::find_if(trace.changes.begin(), trace.changes.end(), [](const backplane::ChangeEvent& change) {
        return change.kind == backplane::ChangeKind::PulseDi;
    });
    ASSERT_NE(pulse, trace.changes.end());
    // Equal levels prove that the drawn pulse cannot come from a level change. Mask 0x4 is bit 2,
    // so it shows in the latches as channel 3.
    ASSERT_EQ(pulse->levels.before, pulse->levels.after);
    ASSERT_EQ(backplane.Sim().Snapshot(1).highLatches.diWord & 0x4, 0x4u);

    SigrokReading reading = ::TraceDiagram(backplane.Directory(), {"--slot", "1"});
    ASSERT_TRUE(reading.read) << reading.complaint;
    std::uint64_t step = DiagramStep(pulse->time, OldestRecordTime(trace));
    // A pulse is one step wide: at step 5 the wire would read 0 from step 0, 1 at step 5 and 0
    // again at step 6.
    EXPECT_EQ(ChangesOf(reading, "slot1_di3"), (Changes{{0, '0'}, {step, '1'}, {step + 1, '0'}}));
    EXPECT_EQ(ChangesOf(reading, "slot1_di1"), (Changes{{0, '1'}}));
    // Slot 1 has 16 inputs and 16 outputs. The changes came from zelsim commands, not library
    // calls, so no writer's wire is added.
    EXPECT_EQ(reading.wires.size(), 32u);
    EXPECT_TRUE(std::all_of(reading.wires.begin(), reading.wires.end(),
                            [](const std::string& wire) { return wire.starts_with("slot1_"); }));
}

TEST_F(TraceDiagram, AProgramsWriteMovesTheOutputsAndPulsesItsOwnWire)
{
    ScopedPort port;
    ASSERT_NE(port.Get(), nullptr);
    // 0x3 sets bits 0 and 1, so DO1 and DO2 rise while DO3 must stay low.
    ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, 0x3), 0);
    backplane::TraceBatch trace = backplane.Handle().WholeTrace();
    auto write = std::find_if(trace.events.begin(), trace.events.end(), [](const backplane::CallEvent& call) {
        return call.call == backplane::TracedCall::WriteDo;
    });
    ASSERT_NE(write, trace.events.end());

    // One slot: sigrok-cli writes no more than 94 channels.
    SigrokReading reading = ::TraceDiagram(backplane.Directory(), {"--slot", "1"});
    ASSERT_TRUE(reading.read) << reading.complaint;
    std::uint64_t step = DiagramStep(write->time, OldestRecordTime(trace));
    // At step 0 the rise would fall together with the starting level, and the expected lists below
    // could not hold.
    ASSERT_GT(step, 0u) << "the open comes first";
    EXPECT_EQ(ChangesOf(reading, "slot1_do1"), (Changes{{0, '0'}, {step, '1'}}));
    EXPECT_EQ(ChangesOf(reading, "slot1_do2"), (Changes{{0, '0'}, {step, '1'}}));
    EXPECT_EQ(ChangesOf(reading, "slot1_do3"), (Changes{{0, '0'}}));
    // A writer's wire is named after its command and pid, joined by an underscore.
    std::string writer = OwnCommandName() + "_" + std::to_string(::getpid());
    EXPECT_EQ(ChangesOf(reading, writer), (Changes{{0, '0'}, {step, '1'}, {step + 1, '0'}}));
    EXPECT_EQ(reading.wires.size(), 32u + 1u);
}

// A window longer than the trace has run starts at the trace clock's start,
// and ends when zelsim looked.
TEST_F(TraceDiagram, SinceLongerThanTheTraceStartsAtTheClocksStart)
{
    ASSERT_EQ(RunZelsim({"set-di", "1", "0x1"}).exitCode, 0);
    SigrokReading reading = ::TraceDiagram(backplane.Directory(), {"--slot", "1", "--since", "3600"});
    ASSERT_TRUE(reading.read) << reading.complaint;
    std::uint64_t set = backplane.Handle().WholeTrace().changes.front().time;
    // Steps count from clock time 0 here, not from the oldest record, so DI1 starts low and its
    // rise is seen.
    EXPECT_EQ(ChangesOf(reading, "slot1_di1"), (Changes{{0, '0'}, {DiagramStep(set, 0), '1'}}));
    // The clock is read after zelsim has finished, so it bounds the diagram's end from above.
    EXPECT_LE(reading.lastTime, DiagramStep(backplane.Handle().Trace().Now(), 0));
}

struct RefusedRow {
    const char* name;
    std::vector<std::string> args; // after "trace"; BACKPLANE stands for the backplane file
    int exitCode;
    // Text that must occur somewhere in stderr, not the whole message.
    const char* said;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedRow.
void PrintTo(const RefusedRow& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedDiagram : public TraceDiagram, public ::testing::WithParamInterface<RefusedRow> {};

// Bad input exits 2 and leaves the backplane file whole; output lost, 1.
TEST_P(RefusedDiagram, SaysWhyAndExitsAsZelsimDoes)
{
    std::vector<std::string> args{"trace"};
    // The rows are built before any fixture exists, so the temporary path can only be filled in
    // here.
    for (const std::string& arg : GetParam().args)
        args.push_back(arg == "BACKPLANE" ? backplane.Path() : arg);
    // Done before the bytes are read, so that anything opening does to the file is not blamed on
    // the refused run.
    backplane.Handle();
    std::string before = backplane.FileBytes();
    ZelsimResult result = RunZelsim(args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_NE(result.err.find(GetParam().said), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    // Compared inside EXPECT_TRUE so that a failure does not print the whole file twice.
    EXPECT_TRUE(backplane.FileBytes() == before);
}

// The option rows write to /dev/null, so the refusal cannot come from the output file. /dev/full
// opens but fails each write, hence 1 where a path that cannot be opened gives 2.
INSTANTIATE_TEST_SUITE_P(
    Options, RefusedDiagram,
    ::testing::Values(RefusedRow{"TheBackplaneFile", {"--vcd", "BACKPLANE"}, 2, "is the backplane file"},
                      RefusedRow{"AFolderMissing", {"--vcd", "/nonexistent/trace.vcd"}, 2, "cannot be written"},
                      RefusedRow{"AFullDisk", {"--vcd", "/dev/full"}, 1, "/dev/full: cannot be written"},
                      RefusedRow{"SinceNotANumber", {"--vcd", "/dev/null", "--since", "2s"}, 2, "--since '2s'"},
                      RefusedRow{"SinceZero", {"--vcd", "/dev/null", "--since", "0"}, 2, "--since '0'"},
                      RefusedRow{"SlotOutOfRange", {"--vcd", "/dev/null", "--slot", "8"}, 2, "slot '8'"},
                      RefusedRow{"SlotWithoutVcd", {"--slot", "1"}, 2, "go with --vcd FILE"},
                      RefusedRow{
                          "VcdAndFollow", {"--vcd", "/dev/null", "--follow"}, 2, "--vcd does not go with --follow"}),
    [](const ::testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

} // namespace

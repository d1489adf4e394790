// zelbridge on the lines of a gpio-sim chip, through the real libzelsdk on
// a temporary backplane, with the gpiod tools as the other programs on the
// chip: inputs and their latched edges, pulses shorter than a poll and
// bursts, confirmed writes, active-low lines, a line another program holds,
// a chip that goes away and comes back, the release at SIGTERM, lines named
// by name, and the rack checks that need the chip. Runs as root in the test
// guest (scripts/gpio-guest), one chip per test.

#include "GpioSimChip.h"
#include "InterruptThreadsHeld.h"
#include "ScopedEnv.h"
#include "ScopedPort.h"
#include "TempBackplane.h"
#include "TestProcess.h"
#include "Within.h"
#include "ZelsimProcess.h"

#include "TraceCursor.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSlot = 3;
constexpr int kChannels = 4;
// Lines 0-3 are inputs 1-4 and lines 4-7 outputs 1-4; 2, 3 and 6 have names.
const std::string kLines = "di_lines = [0, 1, 2, 3]\ndo_lines = [4, 5, 6, 7]\n";
constexpr int kFirstOutputLine = 4;

struct Latches {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
};

// Every thread of the process is stopped: a signal's stop reaches them
// one by one.
bool EveryThreadStopped(pid_t pid)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        std::size_t state = stat.rfind(')') + 2;
        if (state >= stat.size() || stat[state] != 'T')
            return false;
    }
    return true;
}

class GpioBridge : public ::testing::Test {
protected:
    GpioBridge() : chip(8, {{2, "START"}, {3, "STOP"}, {6, "LAMP"}}) { backplane.Sim(); }

    std::string SlotTable(int slot, const std::string& keys) const
    {
        return "[slot." + std::to_string(slot) + "]\ntransport = \"gpio\"\nchip = \"" + chip.Label() + "\"\n" + keys;
    }

    std::string WriteRack(const std::string& text)
    {
        rackPath = backplane.Directory() + "/rack.toml";
        std::ofstream(rackPath) << text;
        ::chmod(rackPath.c_str(), 0600);
        return rackPath;
    }

    // Starts the bridge on slot 3 alone, which is readable when this returns.
    void StartBridge(const std::string& keys = kLines, int inputs = kChannels, int outputs = kChannels)
    {
        diChannels = inputs;
        doChannels = outputs;
        WriteRack(SlotTable(kSlot, keys));
        bridge = std::make_unique<TestProcess>(std::vector<std::string>{ZELBRIDGE_PATH, "--rack", rackPath});
        ASSERT_TRUE(bridge->WaitForOutput("bridging 1 slot", 10s)) << bridge->Finish(0ms).err;
        ASSERT_TRUE(Within(10s, [&] { return Read().has_value(); })) << bridge->Finish(0ms).err;
    }

    std::optional<std::uint32_t> Read(bool outputs = false)
    {
        std::uint32_t di = 0;
        std::uint32_t dout = 0;
        if (zel_ReadDIO(port.Get(), kSlot, diChannels, doChannels, &di, &dout) == 0)
            return std::nullopt;
        return outputs ? dout : di;
    }

    bool InputsBecome(std::uint32_t word)
    {
        return Within(5s, [&] { return Read() == word; });
    }

    // The outputs the slot shows in its first read with the inputs at diWord.
    std::optional<std::uint32_t> OutputsOnceInputsBecome(std::uint32_t diWord)
    {
        std::optional<std::uint32_t> outputs;
        Within(5s, [&] {
            std::uint32_t di = 0;
            std::uint32_t dout = 0;
            if (zel_ReadDIO(port.Get(), kSlot, diChannels, doChannels, &di, &dout) != 0 && di == diWord)
                outputs = dout;
            return outputs.has_value();
        });
        return outputs;
    }

    std::optional<Latches> InputLatches()
    {
        Latches latches;
        std::uint32_t dout = 0;
        if (zel_ReadDIOLatch(port.Get(), kSlot, kChannels, kChannels, 1, &latches.high, &dout) == 0 ||
            zel_ReadDIOLatch(port.Get(), kSlot, kChannels, kChannels, 0, &latches.low, &dout) == 0)
            return std::nullopt;
        return latches;
    }

    void ExpectInputLatches(std::uint32_t high, std::uint32_t low)
    {
        std::optional<Latches> latches = InputLatches();
        ASSERT_TRUE(latches);
        EXPECT_EQ(latches->high, high);
        EXPECT_EQ(latches->low, low);
    }

    bool BothEdgesLatch(std::uint32_t inputs, std::chrono::milliseconds limit)
    {
        return Within(limit, [&] {
            std::optional<Latches> latches = InputLatches();
            return latches && (latches->high & inputs) == inputs && (latches->low & inputs) == inputs;
        });
    }

    std::vector<bool> OutputLines() const
    {
        std::vector<bool> values;
        for (int line = kFirstOutputLine; line < kFirstOutputLine + kChannels; ++line)
            values.push_back(chip.Value(line));
        return values;
    }

    std::string LineInfo() { return TestProcess({"/usr/bin/gpioinfo", chip.Name()}).Finish().out; }

    TempBackplane backplane;
    GpioSimChip chip;
    std::string rackPath;
    int diChannels = kChannels;
    int doChannels = kChannels;
    std::unique_ptr<TestProcess> bridge;
    ScopedPort port;
};

TEST_F(GpioBridge, InputsShowAndLatchTheirEdges)
{
    StartBridge();
    chip.Pull(0, true);
    chip.Pull(2, true);
    ASSERT_TRUE(InputsBecome(0x5));
    chip.Pull(0, false);
    ASSERT_TRUE(InputsBecome(0x4));
    ExpectInputLatches(0x5, 0x1);
    EXPECT_NE(LineInfo().find("\"zelbridge\""), std::string::npos) << "gpioinfo does not name the bridge";
}

// Levels are read here only to check the events (poll_ms is 10 s), so only
// the edge events can latch the pulses: of 200 µs between the two writes,
// back to back, and made while the kernel's interrupt threads are held off,
// which the kernel reports as one event at the level the input had before.
struct PulseCase {
    std::string name;
    std::chrono::microseconds width;
    bool threadsHeld;
};

void PrintTo(const PulseCase& row, std::ostream* out)
{
    *out << row.name;
}

class GpioPulse : public GpioBridge, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(GpioPulse, APulseBetweenTwoReadsLatchesBothItsEdges)
{
    StartBridge(kLines + "poll_ms = 10000\n");
    int latched = 0;
    for (int pulse = 0; pulse < 50; ++pulse) {
        ASSERT_NE(zel_ClearDIOLatch(port.Get(), kSlot), 0);
        {
            std::optional<InterruptThreadsHeld> held;
            if (GetParam().threadsHeld)
                held.emplace();
            chip.Pull(1, true);
            auto fall = Clock::now() + GetParam().width;
            while (Clock::now() < fall) {
            }
            chip.Pull(1, false);
        }
        latched += BothEdgesLatch(0x2, 2s) ? 1 : 0;
        ASSERT_TRUE(InputsBecome(0x0));
    }
    EXPECT_EQ(latched, 50);
}

INSTANTIATE_TEST_SUITE_P(Widths, GpioPulse,
                         ::testing::Values(PulseCase{"Of200us", 200us, false}, PulseCase{"Of0us", 0us, false},
                                           PulseCase{"AsOneEvent", 0us, true}),
                         [](const ::testing::TestParamInfo<PulseCase>& info) { return info.param.name; });

// Input 2 rises between the bridge's request of the lines and its first
// read of their levels (RiseBeforeFirstRead): the read has the rise, and
// the rise's own event, reporting the level read, is no pulse. The events
// ready at one wake are taken in channel order, so once a later edge of
// input 3 shows, input 2's event has been taken too.
TEST_F(GpioBridge, ARiseBeforeTheFirstReadLatchesOneEdge)
{
    {
        ScopedEnv preload("LD_PRELOAD", RISE_BEFORE_FIRST_READ);
        // Under AddressSanitizer, whose runtime must otherwise come first.
        ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
        ScopedEnv rise("RISE_BEFORE_FIRST_READ", chip.PullAttribute(1).c_str());
        StartBridge();
    }
    ASSERT_TRUE(InputsBecome(0x2));
    chip.Pull(2, true);
    ASSERT_TRUE(InputsBecome(0x6));
    ExpectInputLatches(0x6, 0x0);
}

// An edge is recorded in the trace at the time the kernel saw it: before a
// call made after the edge and before the bridge read its event.
TEST_F(GpioBridge, AnEdgeIsRecordedAtTheKernelsTimeNotWhenTheBridgeReadIt)
{
    std::string released = backplane.Directory() + "/events-released";
    {
        ScopedEnv preload("LD_PRELOAD", HOLD_EVENT_READS);
        ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
        ScopedEnv hold("HOLD_EVENT_READS_UNTIL", released.c_str());
        StartBridge();
    }
    chip.Pull(0, true);
    ASSERT_NE(zel_ClearDIOLatch(port.Get(), kSlot), 0);
    std::ofstream{released};
    ASSERT_TRUE(InputsBecome(0x1));

    backplane::TraceBatch trace = backplane.Handle().WholeTrace();

    auto clear = std::find_if(trace.events.begin(), trace.events.end(), [](const backplane::CallEvent& event) {
        return event.call == backplane::TracedCall::ClearDioLatch;
    });
    auto edge = std::find_if(trace.changes.begin(), trace.changes.end(), [](const backplane::ChangeEvent& change) {
        return change.kind == backplane::ChangeKind::DeviceLevels && change.slot == kSlot &&
               backplane::PackedDi(change.levels.after) == 0x1;
    });
    ASSERT_NE(clear, trace.events.end());
    ASSERT_NE(edge, trace.changes.end());
    EXPECT_EQ(edge->source, backplane::ChangeSource::Bridge);
    EXPECT_LT(edge->time, clear->time);
}

// 100 edges on input 1 and 101 on input 2, written as fast as the kernel
// takes them: more than its event queue holds.
TEST_F(GpioBridge, ABurstOfEdgesEndsAtTheRightLevelsWithBothLatches)
{
    StartBridge();
    ASSERT_NE(zel_ClearDIOLatch(port.Get(), kSlot), 0);
    for (int edge = 0; edge < 101; ++edge) {
        if (edge < 100)
            chip.Pull(0, edge % 2 == 0);
        chip.Pull(1, edge % 2 == 0);
    }
    EXPECT_TRUE(InputsBecome(0x2));
    EXPECT_TRUE(BothEdgesLatch(0x3, 5s));
    EXPECT_TRUE(Within(2s, [&] { return Read() == 0x2u; }));
    // Lost events, if the queue overflowed, are one line for the burst.
    std::string log = bridge->Stop(SIGTERM, 10s).err;
    std::size_t reports = 0;
    for (std::size_t at = 0; (at = log.find("input events lost", at)) != std::string::npos; ++at)
        ++reports;
    EXPECT_LE(reports, 1u) << log;
}

// Stopped, the bridge reads no events while the kernel queues the first 16
// of each line and drops the rest. Each pulse is made with the kernel's
// interrupt threads held off, so it is one event reporting low: input 1,
// pulsed 24 times and then raised, ends high where its queued events all
// say low, so only its level tells; input 2, pulsed as often, ends low.
TEST_F(GpioBridge, EdgesTheKernelDroppedAreTakenFromTheLevelsAndReportedOnce)
{
    StartBridge();
    ASSERT_NE(zel_ClearDIOLatch(port.Get(), kSlot), 0);
    ASSERT_EQ(::kill(bridge->Pid(), SIGSTOP), 0);
    ASSERT_TRUE(Within(5s, [&] { return EveryThreadStopped(bridge->Pid()); }));
    for (int pulse = 0; pulse < 24; ++pulse) {
        InterruptThreadsHeld held;
        for (int input : {0, 1}) {
            chip.Pull(input, true);
            chip.Pull(input, false);
        }
    }
    chip.Pull(0, true);
    ASSERT_EQ(::kill(bridge->Pid(), SIGCONT), 0);
    EXPECT_TRUE(InputsBecome(0x1));
    EXPECT_TRUE(BothEdgesLatch(0x3, 5s));
    std::string log = bridge->Stop(SIGTERM, 10s).err;
    std::size_t reports = 0;
    for (std::size_t at = 0; (at = log.find("input events lost", at)) != std::string::npos; ++at)
        ++reports;
    EXPECT_EQ(reports, 1u) << log;
}

TEST_F(GpioBridge, AWriteReachesTheLinesAndIsConfirmed)
{
    StartBridge();
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, kChannels, 0x5), 0);
    EXPECT_EQ(OutputLines(), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(Read(true), 0x5u);
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, kChannels, 0xa), 0);
    EXPECT_EQ(OutputLines(), (std::vector<bool>{false, true, false, true}));
}

// An edge of an input brings the outputs along as last written: between two
// reads of the levels (250 ms apart here) only the write tells what they are.
TEST_F(GpioBridge, AnInputsEdgeShowsTheOutputsAsLastWritten)
{
    StartBridge(kLines + "poll_ms = 10000\n");
    bool high = false;
    for (std::uint32_t word : {0x1u, 0x2u, 0x4u, 0x8u}) {
        ASSERT_NE(zel_WriteDO(port.Get(), kSlot, kChannels, word), 0);
        high = !high;
        chip.Pull(0, high);
        EXPECT_EQ(OutputsOnceInputsBecome(high ? 0x1 : 0x0), word);
    }
}

// An open-drain output only lets go of a line it sets high; the line's
// pull-down keeps it low, so the write does not read back and fails.
TEST_F(GpioBridge, AWriteThatDoesNotReadBackFails)
{
    StartBridge(kLines + "do_drive = \"open-drain\"\n");
    EXPECT_EQ(zel_WriteDO(port.Get(), kSlot, kChannels, 0x1), 0);
    EXPECT_FALSE(chip.Value(kFirstOutputLine));
    EXPECT_EQ(Read(true), 0x0u);
    EXPECT_NE(zel_WriteDO(port.Get(), kSlot, kChannels, 0x0), 0) << "a write that reads back fails";
}

TEST_F(GpioBridge, ActiveLowLinesAreOnWhenLow)
{
    StartBridge(kLines + "di_active_low = true\ndo_active_low = true\ndo_initial = 0x3\n");
    EXPECT_EQ(OutputLines(), (std::vector<bool>{false, false, true, true})) << "do_initial, active low";
    ASSERT_TRUE(InputsBecome(0xf)) << "pulled-down inputs are on";
    chip.Pull(0, true);
    EXPECT_TRUE(InputsBecome(0xe));
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, kChannels, 0x1), 0);
    EXPECT_EQ(OutputLines(), (std::vector<bool>{false, true, true, true}));
}

TEST_F(GpioBridge, LinesCanBeNamedByName)
{
    StartBridge("di_lines = [\"START\", \"STOP\"]\ndo_lines = [\"LAMP\"]\n", 2, 1);
    chip.Pull(3, true);
    EXPECT_TRUE(InputsBecome(0x2));
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, 1, 0x1), 0);
    EXPECT_TRUE(chip.Value(6));
}

TEST_F(GpioBridge, ALineAnotherProgramHoldsIsRefusedNamingIt)
{
    TestProcess gpioset({"/usr/bin/gpioset", "--mode=signal", chip.Name(), "5=1"});
    ASSERT_TRUE(Within(10s, [&] { return LineInfo().find("\"gpioset\"") != std::string::npos; }));
    WriteRack(SlotTable(kSlot, kLines));
    ProcessResult result = TestProcess({ZELBRIDGE_PATH, "--rack", rackPath}).Finish(10s);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("line 5 of chip " + chip.Name() + " (" + chip.Label() + ") is held by gpioset"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(backplane.Sim().Config(kSlot).present);
}

// The chip comes live with a line of the slot held already (by a hog of the
// kernel), after the start-up check found it absent: the bridge keeps
// running, the slot is down naming the holder, and once the line is free
// the bridge has it. An input held fails the first request, an output the
// second, after the inputs were had.
class GpioHeldLater : public GpioBridge, public ::testing::WithParamInterface<int> {};

TEST_P(GpioHeldLater, TheSlotIsDownNamingTheHolderUntilTheLineIsFree)
{
    const int held = GetParam();
    chip.SetLive(false);
    WriteRack(SlotTable(kSlot, kLines));
    bridge = std::make_unique<TestProcess>(std::vector<std::string>{ZELBRIDGE_PATH, "--rack", rackPath});
    ASSERT_TRUE(bridge->WaitForOutput("bridging 1 slot", 10s)) << bridge->Finish(0ms).err;
    chip.Hog(held, "holder");
    chip.SetLive(true);
    std::string heldBy = "last error: cannot request the lines: line " + std::to_string(held) + " is held by holder";
    ASSERT_TRUE(Within(10s, [&] { return RunZelsim({"status"}).out.find(heldBy) != std::string::npos; }))
        << RunZelsim({"status"}).out << bridge->Finish(0ms).err;
    EXPECT_FALSE(Read());

    chip.SetLive(false);
    chip.Unhog(held);
    chip.SetLive(true);
    ASSERT_TRUE(Within(15s, [&] { return Read().has_value(); })) << bridge->Finish(0ms).err;
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, kChannels, 0x2), 0);
    EXPECT_TRUE(chip.Value(kFirstOutputLine + 1));
    EXPECT_EQ(bridge->Stop(SIGTERM, 10s).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, GpioHeldLater, ::testing::Values(1, 5), [](const ::testing::TestParamInfo<int>& info) {
    return info.param < kFirstOutputLine ? "AnInput" : "AnOutput";
});

// A second bridge, on a backplane of its own, asks for the lines the first
// one holds.
TEST_F(GpioBridge, ALineASecondBridgeHoldsIsRefusedNamingIt)
{
    StartBridge();
    TempBackplane other;
    ProcessResult result = TestProcess({ZELBRIDGE_PATH, "--rack", rackPath}).Finish(10s);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("line 0 of chip " + chip.Name() + " (" + chip.Label() + ") is held by zelbridge"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(Read().has_value()) << "the first bridge lost its slot";
}

// At the default poll_ms, and at one of 10 s, where the levels are read
// only to check the events and that the chip is there: each time the chip
// goes away the slot fails within a second, whenever the bridge last had
// the lines.
class GpioChipGone : public GpioBridge, public ::testing::WithParamInterface<std::string> {};

TEST_P(GpioChipGone, FailsTheSlotWithinASecondAndComesBack)
{
    StartBridge(kLines + GetParam());
    EXPECT_NE(RunZelsim({"status"}).out.find("to gpio " + chip.Label() + " di 0-3 do 4-7: link up"), std::string::npos);
    for (int loss = 0; loss < 3; ++loss) {
        chip.SetLive(false);
        auto gone = Clock::now();
        ASSERT_TRUE(Within(3s, [&] { return !Read(); }));
        EXPECT_LT(Clock::now() - gone, 1s);
        EXPECT_NE(RunZelsim({"status"}).out.find("link down"), std::string::npos);
        chip.SetLive(true);
        ASSERT_TRUE(Within(15s, [&] { return Read().has_value(); })) << bridge->Finish(0ms).err;
    }
    chip.Pull(3, true);
    EXPECT_TRUE(InputsBecome(0x8));
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, kChannels, 0x8), 0);
    EXPECT_TRUE(chip.Value(7));
}

INSTANTIATE_TEST_SUITE_P(Polls, GpioChipGone, ::testing::Values("", "poll_ms = 10000\n"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? "AtTheDefaultPoll" : "AtAPollOfTenSeconds";
                         });

// Right after the bridge had the lines, the chip goes away and a write
// finds it gone: the write fails and wakes the bridge, which lets go of the
// lines and says so at once, not when it reads the levels again 250 ms
// after it had them. Three times, as the chip's going sometimes wakes the
// bridge itself.
TEST_F(GpioBridge, AWriteThatFindsTheChipGoneTakesTheSlotDownAtOnce)
{
    StartBridge(kLines + "poll_ms = 10000\n");
    for (std::size_t loss = 1; loss <= 3; ++loss) {
        chip.SetLive(false);
        EXPECT_EQ(zel_WriteDO(port.Get(), kSlot, kChannels, 0x1), 0);
        auto failed = Clock::now();
        ASSERT_TRUE(Within(2s, [&] { return bridge->TimesInError("link down") == loss; }));
        EXPECT_LT(Clock::now() - failed, 100ms);
        chip.SetLive(true);
        ASSERT_TRUE(Within(15s, [&] { return Read().has_value(); })) << bridge->Finish(0ms).err;
    }
}

TEST_F(GpioBridge, SigtermReleasesTheLinesAndEmptiesTheSlot)
{
    StartBridge();
    ProcessResult result = bridge->Stop(SIGTERM, 10s);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(LineInfo().find("zelbridge"), std::string::npos) << LineInfo();
    EXPECT_FALSE(backplane.Sim().Config(kSlot).present);
}

struct CheckCase {
    std::string name;
    std::string slots; // with CHIP for the chip's label
    int exitCode;
    std::string expected; // in the output, after the rack file's path where it starts with ':'
};

void PrintTo(const CheckCase& row, std::ostream* out)
{
    *out << row.name;
}

class GpioRackCheck : public GpioBridge, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(GpioRackCheck, ResolvesTheLinesOnTheChip)
{
    std::string text = GetParam().slots;
    for (std::size_t at; (at = text.find("CHIP")) != std::string::npos;)
        text.replace(at, 4, chip.Label());
    std::string path = WriteRack(text);
    ProcessResult result = TestProcess({ZELBRIDGE_PATH, "--check", path}).Finish(10s);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.out << result.err;
    std::string expected = GetParam().expected;
    if (expected.starts_with(":"))
        expected = path + expected;
    EXPECT_NE((result.out + result.err).find(expected), std::string::npos) << result.out << result.err;
}

// Slots 3 and 4, empty on the fixture's backplane: --check refuses a slot
// that holds a module of its own.
const std::string kGpioSlot = "[slot.3]\ntransport = \"gpio\"\nchip = \"CHIP\"\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, GpioRackCheck,
    ::testing::Values(
        CheckCase{"NamesAndOffsetsResolve", kGpioSlot + "di_lines = [\"START\", 0]\ndo_lines = [\"LAMP\", 7]\n", 0,
                  ": 1 bridged slot, no errors"},
        CheckCase{"ANameTheChipLacks", kGpioSlot + "di_lines = [0]\ndo_lines = [\n  4,\n  \"HORN\",\n]\n", 2,
                  ":7: chip "},
        CheckCase{"AnOffsetBeyondTheChip", kGpioSlot + "di_lines = [8]\ndo_lines = [4]\n", 2,
                  ":4: line 8 is beyond chip "},
        CheckCase{"OneLineByNameAndByOffset", kGpioSlot + "di_lines = [2, \"START\"]\ndo_lines = [4]\n", 2,
                  ":4: line \"START\" of chip "},
        CheckCase{"OneLineInTwoSlots",
                  kGpioSlot + "di_lines = [0]\ndo_lines = [4]\n[slot.4]\ntransport = \"gpio\"\nchip = \"CHIP\"\n"
                              "di_lines = [1]\ndo_lines = [\"LAMP\", 4]\n",
                  2, ":10: line 4 of chip "},
        CheckCase{"AChipNotPresent",
                  "[slot.3]\ntransport = \"gpio\"\nchip = \"no-such-chip\"\ndi_lines = [0]\ndo_lines = [1]\n", 0,
                  "slot 3: chip no-such-chip is not present"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

} // namespace

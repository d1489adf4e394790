// zelsim as its users see it: the built binary run on a temporary
// backplane, its stdout, stderr and exit status. Changes it makes are checked
// through the library, and bad input must exit 2 with one line on stderr and
// leave the backplane file byte for byte as it was.

#include "ScopedPort.h"
#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "TraceCursor.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <ostream>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs the built zelsim as a child process on a temporary backplane file and judges it by what it
// prints, how it exits and what the file holds afterwards. The fixture prepares that file before
// each test and offers one helper for commands that must succeed; the parameterised fixtures below
// inherit both and add a table of rows. The file is the state all sides share: tests change it
// through library calls or the simulator object and look through zelsim, or change it through
// zelsim and look through the library. Tests of running commands wait for known text before they
// act, then stop the child with SIGINT.
class Zelsim : public ::testing::Test {
protected:
    // The result is dropped: the call is made for its effect on the backplane, ahead of tests that
    // read the file's bytes before any command has run.
    void SetUp() override { backplane.Sim(); }

    // Runs zelsim and expects it to succeed without a word on stderr.
    std::string Run(const std::vector<std::string>& args)
    {
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and so
        // cannot stand in a function that returns a string. A failed command therefore still hands
        // its output to the caller, and the test goes on.
        ZelsimResult result = RunZelsim(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return result.out;
    }

    TempBackplane backplane;
};

// Gives lowercase digits without leading zeros, so 255 becomes 0xff and 0 becomes 0x0, the form
// the trace uses for handles.
std::string Hex(std::uintptr_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

TEST_F(Zelsim, StatusShowsTheDefaultRack)
{
    // The whole text is compared, so column widths and the spaces between them count as well. An
    // empty slot keeps its row, with a dash in each column after channels.
    EXPECT_EQ(
        Run({"status"}),
        "backplane " + backplane.Path() +
            "\n"
            "slot  channels  di          do          di_high     di_low      do_high     do_low      loopback  "
            "faults\n"
            "1     16/16     0x00000000  0x00000000  0x00000000  0x00000000  0x00000000  0x00000000  off       -\n"
            "2     32/32     0x00000000  0x00000000  0x00000000  0x00000000  0x00000000  0x00000000  on        -\n"
            "3     empty     -           -           -           -           -           -           -         -\n"
            "4     empty     -           -           -           -           -           -           -         -\n"
            "5     empty     -           -           -           -           -           -           -         -\n"
            "6     empty     -           -           -           -           -           -           -         -\n"
            "7     empty     -           -           -           -           -           -           -         -\n"
            "open fault: off\n");
}

TEST_F(Zelsim, StatusShowsWordsLatchesAndFaults)
{
    ScopedPort port;
    ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, 0x3), 0);
    ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, 0x6), 0);
    backplane.Sim().SetInputs(1, 0x8000);
    backplane.Sim().SetFault(1, backplane::FaultCall::Read, true);
    backplane.Sim().SetFault(1, backplane::FaultCall::Write, true);
    backplane.Sim().SetFault(5, backplane::FaultCall::Clear, true);
    backplane.Sim().SetOpenFault(true);

    std::string status = Run({"status"});

    EXPECT_NE(
        status.find("\n1     16/16     0x00008000  0x00000006  0x00008000  0x00000000  0x00000007  0x00000001  off"
                    "       read,write\n"),
        std::string::npos)
        << status;
    EXPECT_NE(status.find("\n5     empty     -           -           -           -           -           -           "
                          "-         clear\n"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("\nopen fault: on\n"), std::string::npos) << status;
}

TEST_F(Zelsim, GetPrintsOneSlotAsKeyValuePairs)
{
    ScopedPort port;
    // Slot 2 is looped back, so each write moves the inputs too and both sides show the same
    // words. Bits 31 and 0 rise, then bit 0 falls: high latches 0x80000001, low latches 0x1. The
    // use of bit 31 also shows that the words are printed as unsigned.
    ASSERT_NE(zel_WriteDO(port.Get(), 2, 32, 0x80000001), 0);
    ASSERT_NE(zel_WriteDO(port.Get(), 2, 32, 0x80000000), 0);

    EXPECT_EQ(Run({"get", "2"}), "slot=2 di_channels=32 do_channels=32 di=0x80000000 do=0x80000000 di_high=0x80000001 "
                                 "di_low=0x1 do_high=0x80000001 do_low=0x1 loopback=on\n");
    // Asking about an empty slot is a plain answer with exit 0, whereas commands that change a
    // module refuse an empty slot with exit 2.
    EXPECT_EQ(Run({"get", "3"}), "slot=3 empty\n");
}

// zelsim commands, run in order, and what the library must see afterwards.
struct ChangeCase {
    const char* name;
    // One argument list per command, without the program's name; Run requires each of them to
    // succeed.
    std::vector<std::vector<std::string>> commands;
    // Gets a port opened after the last command. It is null in the row that makes opening fail, so
    // a check must not take an open port for granted.
    std::function<void(PortHandle)> check;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const ChangeCase& row, std::ostream* out)
{
    *out << row.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one Zelsim already has.
class ZelsimChanges : public Zelsim, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ZelsimChanges, AreSeenThroughTheLibrary)
{
    ScopedPort before;
    // Gives slot 1 outputs that rows can build on: loopback brings 0x00ff to the inputs, and reset
    // has something to wipe. The latches are cleared after the write, not before, so that its
    // edges are not mistaken for those of the row's commands.
    ASSERT_NE(zel_WriteDO(before.Get(), 1, 16, 0x00ff), 0);
    ASSERT_NE(zel_ClearDIOLatch(before.Get(), 1), 0);

    for (const std::vector<std::string>& command : GetParam().commands)
        Run(command);

    // A fresh open, because the open fault rows are about this very call; the port above was
    // opened before the commands ran. The handle is passed on unchecked, since null is what one
    // row expects.
    ScopedPort port;
    GetParam().check(port.Get());
}

// Both start at zero, so a check never reads an unset value. The second is called dout because do
// is a C++ keyword.
struct Pair {
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
};

// The totals may be smaller than the module's channel counts but not larger: 8 inputs can be read
// on a 16 channel slot, while 9 on an 8 channel slot are refused. A refused read fails the test
// but still returns the pair.
Pair Levels(PortHandle port, int slot, int diTotal, int doTotal)
{
    Pair pair;
    EXPECT_NE(zel_ReadDIO(port, slot, diTotal, doTotal, &pair.di, &pair.dout), 0);
    return pair;
}

// Type 1 reads the latch of rising edges and type 0 that of falling ones. The totals are fixed at
// 16, which suits slot 1 of the default rack.
Pair Latched(PortHandle port, int slot, int type)
{
    Pair pair;
    EXPECT_NE(zel_ReadDIOLatch(port, slot, 16, 16, type, &pair.di, &pair.dout), 0);
    return pair;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ZelsimChanges,
    ::testing::Values(ChangeCase{"InsertMakesAModuleOfThatSize",
                                 {{"insert", "3", "8", "4"}},
                                 [](PortHandle port) {
                                     Pair pair = Levels(port, 3, 8, 4);
                                     EXPECT_EQ(pair.di | pair.dout, 0u);
                                     EXPECT_EQ(zel_ReadDIO(port, 3, 9, 4, &pair.di, &pair.dout), 0);
                                     EXPECT_EQ(zel_WriteDO(port, 3, 4, 0x10), 0);
                                 }},
                      ChangeCase{"InsertReachesTheLastSlot",
                                 {{"insert", "7", "8", "4"}},
                                 [](PortHandle port) {
                                     Pair pair = Levels(port, 7, 8, 4);
                                     EXPECT_EQ(pair.di | pair.dout, 0u);
                                 }},
                      ChangeCase{"RemoveEmptiesTheSlot",
                                 {{"remove", "1"}},
                                 [](PortHandle port) {
                                     Pair pair;
                                     EXPECT_EQ(zel_ReadDIO(port, 1, 16, 16, &pair.di, &pair.dout), 0);
                                 }},
                      ChangeCase{"SetDiSetsTheInputsAndLatchesEdges",
                                 {{"set-di", "1", "0x8001"}},
                                 [](PortHandle port) {
                                     EXPECT_EQ(Levels(port, 1, 16, 16).di, 0x8001u);
                                     EXPECT_EQ(Latched(port, 1, 1).di, 0x8001u);
                                 }},
                      ChangeCase{"SetDiTakesDecimal",
                                 {{"set-di", "1", "65535"}},
                                 [](PortHandle port) { EXPECT_EQ(Levels(port, 1, 16, 16).di, 0xffffu); }},
                      ChangeCase{"PulseDiLatchesBothEdges",
                                 {{"pulse-di", "1", "0x3"}},
                                 [](PortHandle port) {
                                     EXPECT_EQ(Levels(port, 1, 16, 16).di, 0u);
                                     EXPECT_EQ(Latched(port, 1, 1).di, 0x3u);
                                     EXPECT_EQ(Latched(port, 1, 0).di, 0x3u);
                                 }},
                      ChangeCase{"LoopbackOnBringsInputsToOutputs",
                                 {{"loopback", "1", "on"}},
                                 [](PortHandle port) {
                                     EXPECT_EQ(Levels(port, 1, 16, 16).di, 0x00ffu);
                                     ASSERT_NE(zel_WriteDO(port, 1, 16, 0x0100), 0);
                                     EXPECT_EQ(Levels(port, 1, 16, 16).di, 0x0100u);
                                 }},
                      ChangeCase{"LoopbackOffUnwires",
                                 {{"loopback", "2", "off"}},
                                 [](PortHandle port) {
                                     ASSERT_NE(zel_WriteDO(port, 2, 32, 0x5), 0);
                                     EXPECT_EQ(Levels(port, 2, 32, 32).di, 0u);
                                 }},
                      ChangeCase{"FaultMakesOnlyThatCallFailOnThatSlot",
                                 {{"fault", "latch-low", "1", "on"}},
                                 [](PortHandle port) {
                                     Pair pair;
                                     EXPECT_EQ(zel_ReadDIOLatch(port, 1, 16, 16, 0, &pair.di, &pair.dout), 0);
                                     EXPECT_NE(zel_ReadDIOLatch(port, 1, 16, 16, 1, &pair.di, &pair.dout), 0);
                                     EXPECT_NE(zel_ReadDIOLatch(port, 2, 16, 16, 0, &pair.di, &pair.dout), 0);
                                 }},
                      ChangeCase{"FaultOffMendsTheCall",
                                 {{"fault", "write", "1", "on"}, {"fault", "write", "1", "off"}},
                                 [](PortHandle port) { EXPECT_NE(zel_WriteDO(port, 1, 16, 0x1), 0); }},
                      ChangeCase{"FaultOpenMakesOpenFail",
                                 {{"fault", "open", "on"}},
                                 [](PortHandle port) { EXPECT_EQ(port, nullptr); }},
                      ChangeCase{"FaultOpenOffLetsOpenWork",
                                 {{"fault", "open", "on"}, {"fault", "open", "off"}},
                                 [](PortHandle port) { EXPECT_NE(port, nullptr); }},
                      ChangeCase{"ResetBringsBackTheDefaultRack",
                                 {{"reset"}},
                                 [](PortHandle port) {
                                     EXPECT_EQ(Levels(port, 1, 16, 16).dout, 0u);
                                     EXPECT_EQ(Latched(port, 1, 1).dout, 0u);
                                     Pair pair;
                                     EXPECT_EQ(zel_ReadDIO(port, 3, 1, 1, &pair.di, &pair.dout), 0);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// The trace's lines without their times, which must each be seconds to the
// microsecond and never go back.
std::string WithoutTimes(const std::string& trace)
{
    // Anchored at the start and demanding exactly six decimals and a space, so a time in another
    // place or precision counts as missing.
    static const std::regex time("^time=([0-9]+\\.[0-9]{6}) ");
    std::istringstream lines(trace);
    std::string line;
    std::string rest;
    double last = 0;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, time)) {
            ADD_FAILURE() << "no time in: " << line;
            // The bad line is reported and left out, and the lines after it are still checked.
            continue;
        }
        double seconds = std::stod(match[1]);
        // Equal times are allowed, as two calls can fall within one microsecond.
        EXPECT_GE(seconds, last) << line;
        last = seconds;
        // The match takes in the space after the time, so "time=12.000345 pid=7" leaves "pid=7".
        rest += match.suffix().str() + "\n";
    }
    return rest;
}

TEST_F(Zelsim, TraceListsTheCallsOldestFirst)
{
    // Opened and closed by hand instead of through ScopedPort, because the close has to be in the
    // trace before it is printed.
    PortHandle port = uart_Open(L"");
    ASSERT_NE(port, nullptr);
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    zel_WriteDO(port, 1, 16, 0x5);
    zel_ReadDIO(port, 1, 8, 16, &di, &dout);
    zel_ReadDIOLatch(port, 1, 16, 16, 1, &di, &dout);
    // There is no slot 9, so this call fails. Its line must end at result=0, without the di and do
    // values a successful read shows.
    zel_ReadDIOLatch(port, 9, 16, 16, 0, &di, &dout);
    zel_ClearDIOLatch(port, 1);
    uart_Close(port);

    // The library calls are made by the test itself, so the trace must carry this process and this
    // thread, not those of zelsim.
    std::string common = "pid=" + std::to_string(::getpid()) + " tid=" + std::to_string(::gettid()) + " call=";
    // The trace keeps the low 32 bits of the handle, hence the mask. The port is closed by now and
    // serves only as a number.
    std::string handle = " handle=" + Hex(reinterpret_cast<std::uintptr_t>(port) & 0xffffffff);
    EXPECT_EQ(WithoutTimes(Run({"trace"})),
              common + "uart_Open" + handle + " result=1\n" + common + "zel_WriteDO" + handle +
                  " slot=1 do_total=16 do_word=0x5 result=1\n" + common + "zel_ReadDIO" + handle +
                  " slot=1 di_total=8 do_total=16 result=1 di=0x0 do=0x5\n" + common + "zel_ReadDIOLatch" + handle +
                  " slot=1 di_total=16 do_total=16 latch=1 result=1 di=0x0 do=0x5\n" + common + "zel_ReadDIOLatch" +
                  handle + " slot=9 di_total=16 do_total=16 latch=0 result=0\n" + common + "zel_ClearDIOLatch" +
                  handle + " slot=1 result=1\n" + common + "uart_Close" + handle + " result=1\n");
}

TEST_F(Zelsim, TraceSaysHowManyCallsAFullRingDropped)
{
    ScopedPort port;
    for (std::size_t call = 0; call < backplane::kCallsKeptPerThread + 9; ++call)
        zel_ClearDIOLatch(port.Get(), 1);

    std::string out = Run({"trace"});

    // The open and the first nine clears are gone.
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "dropped=10\n");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'),
              static_cast<std::ptrdiff_t>(backplane::kCallsKeptPerThread) + 1);
}

TEST_F(Zelsim, ResetEmptiesTheTraceButForItsOwnRecord)
{
    {
        ScopedPort port;
    }
    Run({"reset"});

    std::string out = Run({"trace"});
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find(" event=reset source=zelsim\n"), std::string::npos) << out;
}

TEST_F(Zelsim, TraceFollowPrintsNewCallsUntilInterrupted)
{
    ZelsimProcess follower({"trace", "--follow"});
    ScopedPort port;
    ASSERT_NE(port.Get(), nullptr);
    // Seeing the open proves that the follower is up and printing, so the write below is a call it
    // has to pick up while running. The ten seconds are only a limit.
    ASSERT_TRUE(follower.WaitForOutput("call=uart_Open", 10s));

    zel_WriteDO(port.Get(), 1, 16, 0x7);
    // The newline is part of the text waited for, so the whole line has arrived before the signal
    // is sent.
    EXPECT_TRUE(follower.WaitForOutput("do_word=0x7 result=1\n", 10s));

    ZelsimResult result = follower.Stop(SIGINT);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

TEST_F(Zelsim, WatchRedrawsUntilInterrupted)
{
    ZelsimProcess watcher({"watch"});
    // The open fault line ends the status part, so a first picture of the untouched rack is out
    // before anything changes.
    ASSERT_TRUE(watcher.WaitForOutput("open fault: off\n", 10s));
    {
        // The port is closed again before the wait; the outputs must keep their word without it.
        ScopedPort port;
        zel_WriteDO(port.Get(), 1, 16, 0x9);
    }
    // This text comes from the list of calls in the frame, while the check on the rack's row below
    // shows that the status part was redrawn too.
    EXPECT_TRUE(watcher.WaitForOutput("do_word=0x9", 10s));

    ZelsimResult result = watcher.Stop(SIGINT);
    EXPECT_EQ(result.exitCode, 0);
    // Slot 1 is not looped back, so its inputs stay 0 while its outputs show 0x9.
    EXPECT_NE(result.out.find("1     16/16     0x00000000  0x00000009"), std::string::npos);
}

// Into a pipe, as to a file or a pager, frames follow one another without
// the codes that clear a terminal.
TEST_F(Zelsim, WatchIntoAPipePrintsFramesPlainly)
{
    ZelsimProcess watcher({"watch"});
    // The dashes stand between frames, so seeing them means that a second one has begun and the
    // output covers a redraw, not just the first picture.
    ASSERT_TRUE(watcher.WaitForOutput("\n--\n", 10s)) << "a second frame";

    ZelsimResult result = watcher.Stop(SIGINT);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.find('\033'), std::string::npos) << result.out;
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    // The other checks on how a text begins use it in the same way.
    EXPECT_EQ(result.out.rfind("backplane ", 0), 0u) << "the first frame starts with the status:\n" << result.out;
}

class ZelsimHelp : public Zelsim, public ::testing::WithParamInterface<std::string> {};

TEST_P(ZelsimHelp, PrintsUsageAndExitsZero)
{
    std::string out = Run({GetParam(), "--help"});

    EXPECT_EQ(out.rfind("Usage: zelsim " + GetParam(), 0), 0u) << out;
}

INSTANTIATE_TEST_SUITE_P(Commands, ZelsimHelp,
                         ::testing::Values("status", "get", "insert", "remove", "set-di", "pulse-di", "loopback",
                                           "fault", "trace", "watch", "reset"),
                         [](const auto& info) {
                             // gtest allows no dashes in test names, so set-di becomes setdi.
                             // Names must stay distinct after that.
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(Zelsim, HelpListsEveryCommand)
{
    std::string out = Run({"--help"});

    // Each form is looked for with the program's name before it, so a command merely mentioned in
    // a description does not count.
    for (const char* command :
         {"status", "get SLOT", "insert SLOT DI_CH DO_CH", "remove SLOT", "set-di SLOT WORD", "pulse-di SLOT MASK",
          "loopback SLOT on|off", "fault CALL SLOT on|off", "fault open on|off", "trace [--follow]", "watch", "reset"})
        EXPECT_NE(out.find(std::string("zelsim ") + command), std::string::npos) << command;
}

struct BadInputCase {
    const char* name;
    std::vector<std::string> args;
    // A part of the message that must appear somewhere in the line, not the whole line.
    const char* complaint;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const BadInputCase& row, std::ostream* out)
{
    *out << row.name;
}

class ZelsimBadInput : public Zelsim, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(ZelsimBadInput, ExitsTwoWithOneLineAndChangesNothing)
{
    std::string before = backplane.FileBytes();

    ZelsimResult result = RunZelsim(GetParam().args);

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("zelsim: ", 0), 0u) << result.err;
    // The first newline must be the last character, which means exactly one line. Empty output
    // would pass here, as both sides wrap to npos, but the prefix check above catches it.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().complaint), std::string::npos) << result.err;
    EXPECT_TRUE(backplane.FileBytes() == before);
}

// Many rows sit just past a limit: slots 0 and 8 around 1 to 7, 33 channels where 32 are allowed.
// For words there are two limits with different messages: 0x10000 is a good 32-bit number but
// needs 17 channels where slot 1 has 16, while 0x100000000 needs 33 bits and is no valid word at
// all.
INSTANTIATE_TEST_SUITE_P(
    Input, ZelsimBadInput,
    ::testing::Values(BadInputCase{"NoCommand", {}, "missing command"},
                      BadInputCase{"UnknownCommand", {"frobnicate"}, "unknown command 'frobnicate'"},
                      BadInputCase{"UnknownOption", {"status", "--verbose"}, "unknown option '--verbose'"},
                      BadInputCase{"MissingSlot", {"get"}, "missing SLOT"},
                      BadInputCase{"ExtraArgument", {"get", "1", "2"}, "unexpected argument '2'"},
                      BadInputCase{"SlotZero", {"get", "0"}, "slot '0' is not 1 to 7"},
                      BadInputCase{"SlotEight", {"remove", "8"}, "slot '8' is not 1 to 7"},
                      BadInputCase{"SlotNegative", {"get", "-1"}, "slot '-1' is not 1 to 7"},
                      BadInputCase{"SlotJunk", {"get", "one"}, "slot 'one' is not 1 to 7"},
                      BadInputCase{"InsertIntoOccupiedSlot", {"insert", "1", "8", "8"}, "slot 1 is occupied"},
                      BadInputCase{"InsertNoChannels", {"insert", "3", "0", "8"}, "DI_CH '0' is not 1 to 32"},
                      BadInputCase{"InsertTooManyChannels", {"insert", "3", "8", "33"}, "DO_CH '33' is not 1 to 32"},
                      BadInputCase{"RemoveEmptySlot", {"remove", "3"}, "slot 3 is empty"},
                      BadInputCase{"SetDiOnEmptySlot", {"set-di", "4", "0x1"}, "slot 4 is empty"},
                      BadInputCase{"SetDiWordTooWide", {"set-di", "1", "0x10000"}, "does not fit slot 1"},
                      BadInputCase{"SetDiWordOver32Bits", {"set-di", "1", "0x100000000"}, "is not a 32-bit number"},
                      BadInputCase{"SetDiJunk", {"set-di", "1", "12z"}, "WORD '12z' is not a 32-bit number"},
                      BadInputCase{"SetDiBareHexPrefix", {"set-di", "1", "0x"}, "WORD '0x' is not"},
                      BadInputCase{"SetDiLoopedInput", {"set-di", "2", "0x1"}, "follow the outputs"},
                      BadInputCase{"PulseDiMaskTooWide", {"pulse-di", "1", "65536"}, "does not fit slot 1"},
                      BadInputCase{"LoopbackNeitherOnNorOff", {"loopback", "1", "maybe"}, "'maybe' is not on or off"},
                      BadInputCase{"LoopbackOnEmptySlot", {"loopback", "6", "on"}, "slot 6 is empty"},
                      BadInputCase{"FaultUnknownCall", {"fault", "dance", "1", "on"}, "CALL 'dance' is not"},
                      BadInputCase{"FaultOpenWithoutState", {"fault", "open"}, "missing on|off"},
                      BadInputCase{"TraceUnknownOption", {"trace", "--tail"}, "unknown option '--tail'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The one-shot commands on a file cut short while they read it (see
// ShrinkAfterMap.cpp): what they read is void, so they say so and exit 1
// instead of showing an empty rack.
class ZelsimOnACutFile : public Zelsim, public ::testing::WithParamInterface<std::vector<std::string>> {
protected:
    // The variables are set in the test's own process because the child inherits them. The preload
    // takes effect only when a program starts, so the test itself is not touched, and both are
    // removed afterwards so that later children run normally.
    ZelsimResult RunCutShort(const std::vector<std::string>& args)
    {
        backplane.Handle();
        ::setenv("LD_PRELOAD", SHRINK_AFTER_MAP, 1);
        // Under AddressSanitizer, whose runtime must otherwise come first.
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        ZelsimResult result = RunZelsim(args);
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("ASAN_OPTIONS");
        return result;
    }
};

TEST_P(ZelsimOnACutFile, SaysSoAndExitsOne)
{
    ZelsimResult result = RunCutShort(GetParam());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("was cut short by another process"), std::string::npos) << result.err;
    // Nothing may be printed before the cut is noticed, not even a heading, or a script could take
    // it for a real answer.
    EXPECT_EQ(result.out, "");
}

// The command's name alone makes the test name, so two rows with the same command would clash.
INSTANTIATE_TEST_SUITE_P(OneShotCommands, ZelsimOnACutFile,
                         ::testing::Values(std::vector<std::string>{"status"}, std::vector<std::string>{"get", "1"},
                                           std::vector<std::string>{"trace"}),
                         [](const auto& info) { return info.param[0]; });

// A reset killed while it writes the file that replaces one cut short (see
// KillWhileFilling.cpp) leaves the old file alone and nothing beside it: the
// new file has no name until it is whole.
TEST_F(Zelsim, AResetKilledWhileMakingTheNewFileLeavesNothingBehind)
{
    // Cutting the file to nothing is what makes reset build a new file to replace it, the step
    // during which the preloaded library kills it.
    ASSERT_EQ(::truncate(backplane.Path().c_str(), 0), 0);
    ::setenv("LD_PRELOAD", KILL_WHILE_FILLING, 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    ZelsimResult result = RunZelsim({"reset"});
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("ASAN_OPTIONS");
    // An exit code of -1 stands for a child that did not exit by itself; any other value means
    // that the kill never came and the test proved nothing.
    EXPECT_EQ(result.exitCode, -1) << "not killed: " << result.err;
    // The old file must be the only entry: a half-written file under any other name would show up
    // here.
    EXPECT_EQ(DirectoryEntries(backplane.Directory()), std::vector<std::string>{"backplane"}) << result.err;
    // Run without the preload, a second reset must succeed, so the killed one left nothing that
    // blocks the repair.
    EXPECT_EQ(RunZelsim({"reset"}).exitCode, 0);
}

} // namespace

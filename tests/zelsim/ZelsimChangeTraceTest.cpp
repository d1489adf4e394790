// The changes zelsim's commands make, as `zelsim trace` prints them beside
// the calls: one line each, made by the command's own process, with the
// keys of its kind; in time order with the calls, in the whole trace as in
// --follow and watch.

#include "ScopedPort.h"
#include "TempBackplane.h"
#include "TracedChanges.h"
#include "ZelsimProcess.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct CommandChangeCase {
    const char* name;
    std::vector<std::string> command;
    std::string line; // the change's line after the time, pid and tid
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const CommandChangeCase& row, std::ostream* out)
{
    *out << row.name;
}

class ZelsimChangeTrace : public ::testing::Test {
protected:
    void SetUp() override { backplane.Sim(); }

    // Runs zelsim, expecting it to succeed, and gives its pid.
    static std::string RunGivingPid(const std::vector<std::string>& args)
    {
        ZelsimProcess command(args);
        std::string pid = std::to_string(command.Pid());
        ZelsimResult result = command.Finish();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return pid;
    }

    // Where text first is in out; npos, failing the test, when it is not.
    static std::size_t Where(const std::string& out, const std::string& text)
    {
        std::size_t at = out.find(text);
        EXPECT_NE(at, std::string::npos) << text << " in:\n" << out;
        return at;
    }

    TempBackplane backplane;
};

class ZelsimCommandChange : public ZelsimChangeTrace, public ::testing::WithParamInterface<CommandChangeCase> {};

TEST_P(ZelsimCommandChange, LeavesOneLineOfItsOwnInTheTrace)
{
    const CommandChangeCase& row = GetParam();
    std::string pid = RunGivingPid(row.command);

    std::vector<TracedChange> changes = TracedChanges();

    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].pid, pid);
    EXPECT_EQ(changes[0].tid, pid);
    EXPECT_EQ(changes[0].text, row.line);
}

// On the default rack: slot 1 16/16, slot 2 32/32 in loopback, 3 empty.
INSTANTIATE_TEST_SUITE_P(
    Commands, ZelsimCommandChange,
    ::testing::Values(
        CommandChangeCase{"SetDi", {"set-di", "1", "0x8005"}, "event=set_di source=zelsim slot=1 di=0x8005"},
        CommandChangeCase{"PulseDi", {"pulse-di", "1", "0x6"}, "event=pulse_di source=zelsim slot=1 mask=0x6"},
        CommandChangeCase{
            "Insert", {"insert", "3", "8", "4"}, "event=insert source=zelsim slot=3 di_channels=8 do_channels=4"},
        CommandChangeCase{"Remove", {"remove", "2"}, "event=remove source=zelsim slot=2"},
        CommandChangeCase{"LoopbackOn", {"loopback", "1", "on"}, "event=loopback source=zelsim slot=1 on=1"},
        CommandChangeCase{"LoopbackOff", {"loopback", "2", "off"}, "event=loopback source=zelsim slot=2 on=0"},
        CommandChangeCase{
            "FaultOn", {"fault", "latch-low", "1", "on"}, "event=fault source=zelsim slot=1 call=latch-low on=1"},
        CommandChangeCase{"FaultOffOfAnEmptySlot",
                          {"fault", "write", "3", "off"},
                          "event=fault source=zelsim slot=3 call=write on=0"},
        CommandChangeCase{"OpenFaultOn", {"fault", "open", "on"}, "event=open_fault source=zelsim on=1"},
        CommandChangeCase{"OpenFaultOff", {"fault", "open", "off"}, "event=open_fault source=zelsim on=0"},
        CommandChangeCase{"Reset", {"reset"}, "event=reset source=zelsim"}),
    [](const auto& info) { return std::string(info.param.name); });

// A write of slot 1's outputs that drive slot 2's inputs: the driven slot's
// levels moved too, and a diagram of slot 2 has only this line to show it.
TEST_F(ZelsimChangeTrace, AWiredWriteShowsTheDrivenInputsAsTheirOwnChange)
{
    RunGivingPid({"loopback", "2", "off"});
    RunGivingPid({"wire", "1:DO1-4", "2:DI5-8"});
    {
        ScopedPort port;
        ASSERT_EQ(zel_WriteDO(port.Get(), 1, 4, 0x5), 1);
    }

    std::vector<TracedChange> changes = TracedChanges();

    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().text, "event=wired_di source=other slot=2 from_slot=1 di=0x50");
    EXPECT_EQ(changes.back().pid, std::to_string(getpid()));
}

TEST_F(ZelsimChangeTrace, ChangesComeInTimeOrderWithTheCalls)
{
    ScopedPort port;
    ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, 0x3), 0);
    RunGivingPid({"set-di", "1", "0x4"});
    ASSERT_NE(zel_ClearDIOLatch(port.Get(), 1), 0);

    std::string out = RunZelsim({"trace"}).out;

    // The write's line is the call's as ever, though its record now carries
    // the levels it left.
    std::size_t write = Where(out, " call=zel_WriteDO handle=");
    std::size_t change = Where(out, " event=set_di source=zelsim slot=1 di=0x4\n");
    std::size_t clear = Where(out, " call=zel_ClearDIOLatch ");
    EXPECT_LT(write, change);
    EXPECT_LT(change, clear);
    EXPECT_NE(out.find(" slot=1 do_total=16 do_word=0x3 result=1\n"), std::string::npos) << out;
}

TEST_F(ZelsimChangeTrace, FollowPrintsAChangeMadeWhileItFollows)
{
    ZelsimProcess follower({"trace", "--follow"});
    ScopedPort port;
    ASSERT_TRUE(follower.WaitForOutput("call=uart_Open", 10s));

    std::string pid = RunGivingPid({"set-di", "1", "0x9"});
    std::string line = "pid=" + pid + " tid=" + pid + " event=set_di source=zelsim slot=1 di=0x9\n";
    ASSERT_TRUE(follower.WaitForOutput(line, 10s));
    ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, 0x1), 0);
    ASSERT_TRUE(follower.WaitForOutput("do_word=0x1 result=1\n", 10s));

    ZelsimResult result = follower.Stop(SIGINT);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_LT(Where(result.out, "call=uart_Open"), Where(result.out, line));
    EXPECT_LT(Where(result.out, line), Where(result.out, "call=zel_WriteDO"));
}

TEST_F(ZelsimChangeTrace, WatchShowsTheRecentChanges)
{
    ZelsimProcess watcher({"watch"});
    ASSERT_TRUE(watcher.WaitForOutput("open fault: off\n", 10s));

    RunGivingPid({"pulse-di", "1", "0x3"});

    EXPECT_TRUE(watcher.WaitForOutput("event=pulse_di source=zelsim slot=1 mask=0x3\n", 10s));
    EXPECT_EQ(watcher.Stop(SIGINT).exitCode, 0);
}

} // namespace

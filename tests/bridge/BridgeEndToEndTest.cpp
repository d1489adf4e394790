// zelbridge end to end, through the real six calls on one side and a
// pymodbus device on the other, over Modbus TCP on loopback and over Modbus
// RTU on a socat pseudo-terminal pair: one test body for both transports;
// and over TCP alone, reads all the while the bridge runs, a device back
// after a moment and the error it left, what the trace shows of the bridge's
// changes, and a coil written through `zelsim serve`. Slots 4 and 5 are units 1 and 2 of
// the one device, on one connection.

#include "BridgeFixture.h"
#include "FileChanges.h"
#include "TracedChanges.h"
#include "ZelsimProcess.h"

#include "BridgedSlots.h"
#include "LoopbackPort.h"
#include "ModbusMap.h"
#include "UniqueFd.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class BridgeEndToEnd : public BridgeFixture, public ::testing::WithParamInterface<Link> {
protected:
    BridgeEndToEnd() : BridgeFixture(GetParam(), RackTiming{}) {}

    std::optional<std::uint32_t> Latch(int slot, int type)
    {
        std::uint32_t di = 0;
        std::uint32_t dout = 0;
        if (zel_ReadDIOLatch(port.Get(), slot, kChannels, kChannels, type, &di, &dout) == 0)
            return std::nullopt;
        return di;
    }
};

TEST_P(BridgeEndToEnd, InputsShowAndLatchTheirEdges)
{
    ASSERT_EQ(SetInputs(1, 0x05), "ok");
    ASSERT_TRUE(InputsBecome(kFirstSlot, 0x05));
    ASSERT_EQ(SetInputs(1, 0x04), "ok");
    ASSERT_TRUE(InputsBecome(kFirstSlot, 0x04));
    EXPECT_EQ(Latch(kFirstSlot, 1), 0x05u);
    EXPECT_EQ(Latch(kFirstSlot, 0), 0x01u);
    EXPECT_NE(zel_ClearDIOLatch(port.Get(), kFirstSlot), 0);
    EXPECT_EQ(Latch(kFirstSlot, 1), 0x0u);
}

TEST_P(BridgeEndToEnd, TwoSlotsOnOneEndpointKeepToTheirUnits)
{
    ASSERT_EQ(SetInputs(2, 0x80), "ok");
    ASSERT_TRUE(InputsBecome(kSecondSlot, 0x80));
    EXPECT_EQ(Words(kFirstSlot).diWord, 0u);
    EXPECT_NE(zel_WriteDO(port.Get(), kSecondSlot, kChannels, 0x3c), 0);
    EXPECT_EQ(Coils(2), "0x3c");
    EXPECT_EQ(Coils(1), "0x0");
}

TEST_P(BridgeEndToEnd, AWriteReachesTheCoilsBeforeItSucceeds)
{
    EXPECT_NE(zel_WriteDO(port.Get(), kFirstSlot, 4, 0x9), 0);
    EXPECT_EQ(Coils(1), "0x9");
    EXPECT_EQ(Words(kFirstSlot).doWord, 0x9u);
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    ASSERT_NE(zel_ReadDIOLatch(port.Get(), kFirstSlot, kChannels, kChannels, 1, &di, &dout), 0);
    EXPECT_EQ(dout, 0x9u);
}

// Each byte of the words in its place, the lowest channels first.
TEST_P(BridgeEndToEnd, WordsOfTwoBytesKeepEachByteInPlace)
{
    ASSERT_EQ(SetInputs(1, 0x1234), "ok");
    EXPECT_TRUE(InputsBecome(kFirstSlot, 0x1234));
    ASSERT_NE(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0xa55a), 0);
    EXPECT_EQ(Coils(1), "0xa55a");
    EXPECT_EQ(Words(kFirstSlot).doWord, 0xa55au);
}

TEST_P(BridgeEndToEnd, AWriteTheDeviceRefusesFailsAndChangesNothing)
{
    ASSERT_EQ(device->Ask("refuse-writes on"), "ok");
    EXPECT_EQ(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0xff), 0);
    EXPECT_EQ(Coils(1), "0x0");
    EXPECT_EQ(Words(kFirstSlot).doWord, 0u);
    EXPECT_TRUE(backplane.Sim().Config(kFirstSlot).bridged);
    backplane::BridgedSlotView view = backplane.Handle().Bridged().View(kFirstSlot);
    EXPECT_NE(view.lastError.find("write refused"), std::string::npos) << view.lastError;
    EXPECT_TRUE(view.linkUp);
}

TEST_P(BridgeEndToEnd, AStoppedDeviceFailsTheSlotWithinASecondAndRecovers)
{
    device->Stop(SIGKILL);
    auto stopped = Clock::now();
    EXPECT_TRUE(FailsWithin(1s));
    EXPECT_LE(Clock::now() - stopped, 1s);
    EXPECT_EQ(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0x1), 0);
    StartDevice();
    ASSERT_EQ(SetInputs(1, 0x2), "ok");
    // Back-off may have grown while the device was away.
    EXPECT_TRUE(Within(8s, [&] {
        std::optional<backplane::WordPair> words = Read(kFirstSlot);
        return words && words->diWord == 0x2;
    }));
}

TEST_P(BridgeEndToEnd, AKilledBridgeFailsTheSlotWithinASecondAndANewOneTakesOver)
{
    bridge->Stop(SIGKILL);
    auto killed = Clock::now();
    EXPECT_TRUE(FailsWithin(1100ms));
    EXPECT_LE(Clock::now() - killed, 1100ms);
    StartBridge();
    EXPECT_NE(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0x1), 0);
    EXPECT_EQ(Coils(1), "0x1");
}

TEST_P(BridgeEndToEnd, ASecondBridgeExitsNamingTheFirst)
{
    TestProcess second({ZELBRIDGE_PATH, "--rack", rackPath});
    ProcessResult result = second.Finish();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("already bridged by pid " + std::to_string(bridge->Pid())), std::string::npos)
        << result.err;
    EXPECT_TRUE(Within(2s, [&] { return Read(kFirstSlot).has_value(); }));
}

TEST_P(BridgeEndToEnd, SigtermTakesTheModulesOutAndExitsZero)
{
    ProcessResult result = bridge->Stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(backplane.Sim().Snapshot(kFirstSlot).config.present);
    EXPECT_FALSE(backplane.Sim().Snapshot(kSecondSlot).config.present);
    EXPECT_TRUE(backplane.Sim().Snapshot(1).config.present);
}

TEST_P(BridgeEndToEnd, ZelsimShowsTheBridgedSlotAndLeavesItToTheDevice)
{
    std::string bridgeName = "zelbridge pid " + std::to_string(bridge->Pid());
    ZelsimResult status = RunZelsim({"status"});
    EXPECT_NE(status.out.find("slot 4 bridged by " + bridgeName + " to "), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("unit 1: link up, last good poll "), std::string::npos) << status.out;
    EXPECT_NE(RunZelsim({"get", "5"}).out.find(" bridged=on link=up since_poll_ms="), std::string::npos);
    for (std::vector<std::string> command : std::vector<std::vector<std::string>>{{"insert", "4", "8", "8"},
                                                                                  {"remove", "4"},
                                                                                  {"set-di", "4", "0x1"},
                                                                                  {"pulse-di", "4", "0x1"},
                                                                                  {"loopback", "4", "on"}}) {
        ZelsimResult refused = RunZelsim(command);
        EXPECT_EQ(refused.exitCode, 2) << command[0];
        EXPECT_NE(refused.err.find("slot 4 is a real module, bridged by " + bridgeName), std::string::npos)
            << refused.err;
    }
    ZelsimResult reset = RunZelsim({"reset"});
    EXPECT_EQ(reset.exitCode, 2);
    EXPECT_NE(reset.err.find(bridgeName + " keeps slots"), std::string::npos) << reset.err;
    EXPECT_TRUE(Within(2s, [&] { return Read(kFirstSlot).has_value(); }));

    EXPECT_EQ(RunZelsim({"fault", "write", "4", "on"}).exitCode, 0);
    EXPECT_EQ(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0x1), 0);
    EXPECT_EQ(Coils(1), "0x0");
    EXPECT_EQ(RunZelsim({"fault", "write", "4", "off"}).exitCode, 0);
    EXPECT_NE(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0x1), 0);

    device->Stop(SIGKILL);
    ASSERT_TRUE(FailsWithin(1s));
    ASSERT_TRUE(Within(1s, [] { return RunZelsim({"get", "4"}).out.find(" link=down ") != std::string::npos; }));
    // The link is down as soon as the polls are too old; the device's error
    // comes once its request has timed out.
    ASSERT_TRUE(Within(2s, [] {
        return RunZelsim({"get", "4"}).out.find(" down_reason=\"the device does not answer: ") != std::string::npos;
    }));
    std::string line = RunZelsim({"get", "4"}).out;
    EXPECT_EQ(line.find("last_error=\"\""), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Transports, BridgeEndToEnd, ::testing::Values(Link::Tcp, Link::Rtu),
                         [](const ::testing::TestParamInfo<Link>& info) { return LinkName(info.param); });

// Over TCP alone, for what does not depend on the line. Polls far enough
// apart that a late one on a loaded machine does not fail a read; the
// bridge's heartbeat is then what a read depends on moment to moment.
class HealthyBridge : public BridgeFixture {
protected:
    HealthyBridge() : BridgeFixture(Link::Tcp, RackTiming{200, 250}) {}
};

// The calls take the bridge for gone once its heartbeat is a second old, so
// it beats well within that: a bridge that beat only about once a second
// would fail a read for a moment before each beat.
TEST_F(HealthyBridge, EveryReadSucceedsWhileTheBridgeRuns)
{
    int reads = 0;
    int failed = 0;
    for (auto end = Clock::now() + 3s; Clock::now() < end; ++reads) {
        if (!Read(kFirstSlot))
            ++failed;
    }
    EXPECT_EQ(failed, 0) << "of " << reads << " reads";
}

// The back-off between connects starts short and grows: a device back a
// moment after it went is reached again well before the longest back-off
// (5 s) would have it.
TEST_F(HealthyBridge, ConnectsAgainSoonToADeviceBackAfterAMoment)
{
    device->Stop(SIGKILL);
    backplane::BridgedSlots slots = backplane.Handle().Bridged();
    ASSERT_TRUE(Within(2s, [&] {
        return slots.View(kFirstSlot).lastError.find("cannot connect") != std::string::npos;
    })) << slots.View(kFirstSlot).lastError;
    backplane::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int reuse = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(line.Port()));
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.Get(), 1), 0);
    pollfd entry{listener.Get(), POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 2000), 1) << "the bridge did not connect within 2 s";
}

// The refusals of a device that was away are over once it answers again:
// zelsim shows no error of them beside a link that is up.
TEST_F(HealthyBridge, ADeviceBackLeavesNoErrorBesideTheLinkUp)
{
    auto shown = [] { return RunZelsim({"get", "4"}).out; };
    device->Stop(SIGKILL);
    ASSERT_TRUE(Within(2s, [&] {
        return shown().find(" last_error=\"cannot connect: Connection refused\" ") != std::string::npos;
    })) << shown();
    StartDevice();
    ASSERT_TRUE(Within(10s, [&] { return shown().find(" link=up ") != std::string::npos; })) << shown();
    EXPECT_NE(shown().find(" last_error=\"\" "), std::string::npos) << shown();
    std::string status = RunZelsim({"status"}).out;
    std::size_t slotLine = status.find("slot 4 bridged by ");
    ASSERT_NE(slotLine, std::string::npos) << status;
    std::string line = status.substr(slotLine, status.find('\n', slotLine) - slotLine);
    EXPECT_NE(line.find(": link up, "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(", last error: -")) << line;
}

// What the bridge found at the device and did there, in the trace as
// zelbridge's, each change at the time it was made: the slot put in and its
// link up, the inputs the device changed, a write the device confirmed, the
// device stopped and back.
TEST_F(HealthyBridge, TheTraceShowsWhatTheBridgeFoundAndDidAtTheDevice)
{
    ASSERT_EQ(SetInputs(1, 0x5), "ok");
    ASSERT_TRUE(InputsBecome(kFirstSlot, 0x5));
    ASSERT_NE(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0x9), 0);
    device->Stop(SIGKILL);
    const std::string linkDown = "event=link_down source=zelbridge slot=4";
    ASSERT_TRUE(Within(5s, [&] { return HoldsInOrder(TracedChangeTexts(), {linkDown}); }));
    StartDevice();
    const std::string linkUp = "event=link_up source=zelbridge slot=4";
    ASSERT_TRUE(Within(10s, [&] { return HoldsInOrder(TracedChangeTexts(), {linkDown, linkUp}); }));

    std::vector<TracedChange> changes = TracedChanges();
    std::vector<std::string> texts;
    for (const TracedChange& change : changes) {
        EXPECT_EQ(change.pid, std::to_string(bridge->Pid())) << change.text;
        texts.push_back(change.text);
    }
    EXPECT_TRUE(
        HoldsInOrder(texts, {"event=insert source=zelbridge slot=4 di_channels=16 do_channels=16 bridged=1", linkUp,
                             "event=device_levels source=zelbridge slot=4 di=0x5 do=0x0",
                             "event=device_write source=zelbridge slot=4 channels=0xffff do=0x9", linkDown, linkUp}))
        << ::testing::PrintToString(texts);
}

// A Modbus client of `zelsim serve` writes one coil of the bridged slot;
// the bridge writes the device a run of coils up to that one, which must
// carry the outputs as they are.
TEST_F(HealthyBridge, ACoilWrittenThroughTheServerLeavesTheDevicesOtherCoils)
{
    ASSERT_NE(zel_WriteDO(port.Get(), kFirstSlot, 4, 0xf), 0);
    ASSERT_EQ(Coils(1), "0xf");
    int serverPort = FreeLoopbackPort();
    ZelsimProcess server({"serve", "--listen", "127.0.0.1:" + std::to_string(serverPort)});
    ASSERT_TRUE(server.WaitForOutput("serving backplane", 10s)) << server.Stop(SIGKILL).err;
    ProcessResult written =
        TestProcess({"/usr/bin/mbpoll", "-m", "tcp", "-p", std::to_string(serverPort), "-a", std::to_string(kFirstSlot),
                     "-0", "-1", "-t", "0", "-r", std::to_string(modbus_map::CoilOf(5)), "127.0.0.1", "1"})
            .Finish(20s);
    EXPECT_EQ(written.exitCode, 0) << written.out << written.err;
    EXPECT_EQ(Coils(1), "0x1f");
    EXPECT_EQ(Words(kFirstSlot).doWord, 0x1fu);
}

// What zelsim says of a slot whose calls fail: the link is down, with the
// part of the calls' rule that fails them, as soon as they fail. A timeout
// far longer than the slot's freshness limit of three polls, so that a
// device that answers too late fails the calls long before its requests
// time out.
enum class SlotFailure { DeviceTooLate, BridgeStopped, BridgeKilled };

struct FailingSlot {
    const char* name;
    SlotFailure failure;
    const char* reason;
};

void PrintTo(const FailingSlot& row, std::ostream* out)
{
    *out << row.name;
}

class StatusOfAFailingSlot : public BridgeFixture, public ::testing::WithParamInterface<FailingSlot> {
protected:
    StatusOfAFailingSlot() : BridgeFixture(Link::Tcp, RackTiming{50, 3000}) {}

    void Fail(SlotFailure failure)
    {
        switch (failure) {
        case SlotFailure::DeviceTooLate:
            ASSERT_EQ(device->Ask("late-replies 2000"), "ok");
            break;
        case SlotFailure::BridgeStopped:
            ::kill(bridge->Pid(), SIGSTOP);
            break;
        case SlotFailure::BridgeKilled:
            bridge->Stop(SIGKILL);
            break;
        }
    }
};

TEST_P(StatusOfAFailingSlot, SaysTheLinkIsDownAndWhy)
{
    Fail(GetParam().failure);
    ASSERT_TRUE(FailsWithin(5s));
    // A stopped bridge's polls are too old before its beat is: the reason
    // may change, the link stays down.
    std::string shown;
    EXPECT_TRUE(Within(3s, [&] {
        shown = RunZelsim({"get", std::to_string(kFirstSlot)}).out;
        EXPECT_NE(shown.find(" link=down "), std::string::npos) << shown;
        return shown.find(std::string("down_reason=\"") + GetParam().reason) != std::string::npos;
    })) << shown;
    std::string status = RunZelsim({"status"}).out;
    EXPECT_NE(status.find(std::string("unit 1: link down: ") + GetParam().reason), std::string::npos) << status;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StatusOfAFailingSlot,
    ::testing::Values(FailingSlot{"DeviceTooLate", SlotFailure::DeviceTooLate, "no good poll for "},
                      FailingSlot{"BridgeStopped", SlotFailure::BridgeStopped, "the bridge has not shown it runs for "},
                      FailingSlot{"BridgeKilled", SlotFailure::BridgeKilled, "the bridge is not running"}),
    [](const ::testing::TestParamInfo<FailingSlot>& info) { return std::string(info.param.name); });

// The backplane file removed, replaced or cut short under the bridge: the
// slots it bridges there reach no other program, and a bridge started on
// the file the path names now would drive the same devices. It says so and
// exits 1, and the next bridge takes over.
class BridgedFileChanges : public BridgeFixture, public ::testing::WithParamInterface<FileChange> {
protected:
    BridgedFileChanges() : BridgeFixture(Link::Tcp, RackTiming{}) {}
};

TEST_P(BridgedFileChanges, StopTheBridge)
{
    GetParam().apply(backplane.Path());
    ProcessResult ended = bridge->Finish(5s);
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_NE(ended.err.find("backplane " + backplane.Path() + " " + GetParam().said), std::string::npos) << ended.err;
    if (!GetParam().usableAfter)
        return;
    port.Reopen();
    StartBridge();
    EXPECT_NE(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0x3), 0);
    EXPECT_EQ(Coils(1), "0x3");
}

INSTANTIATE_TEST_SUITE_P(Changes, BridgedFileChanges, ::testing::ValuesIn(kFileChanges),
                         [](const ::testing::TestParamInfo<FileChange>& info) { return FileChangeName(info.param); });

} // namespace

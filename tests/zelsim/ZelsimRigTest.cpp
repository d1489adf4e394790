// Wires and module faults as zelsim's users make them: the built zelsim on a
// temporary backplane, and the effects read through the real library, as a
// control program sees them. Slot 3 holds an 8/8 module and slot 2's
// loopback is off in every case.

#include "ScopedPort.h"
#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "BridgedSlots.h"
#include "TraceCursor.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Levels {
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
};

class ZelsimRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        Run({"insert", "3", "8", "8"});
        Run({"loopback", "2", "off"});
    }

    std::string Run(const std::vector<std::string>& args)
    {
        ZelsimResult result = RunZelsim(args);
        EXPECT_EQ(result.exitCode, 0) << "zelsim " << args.front() << ": " << result.err;
        return result.out;
    }

    // Through the library: the levels, or the latches of one kind.
    static Levels Read(int slot, int latch = -1)
    {
        ScopedPort port;
        Levels levels;
        if (latch < 0)
            EXPECT_NE(zel_ReadDIO(port.Get(), slot, 8, 8, &levels.di, &levels.dout), 0);
        else
            EXPECT_NE(zel_ReadDIOLatch(port.Get(), slot, 8, 8, latch, &levels.di, &levels.dout), 0);
        return levels;
    }

    static void Write(int slot, std::uint32_t word)
    {
        ScopedPort port;
        ASSERT_NE(zel_WriteDO(port.Get(), slot, 8, word), 0);
    }

    static void Clear(int slot)
    {
        ScopedPort port;
        ASSERT_NE(zel_ClearDIOLatch(port.Get(), slot), 0);
    }

    TempBackplane backplane;
};

TEST_F(ZelsimRig, AWiredInputFollowsItsOutputWithEdgesOnBothSides)
{
    Run({"wire", "1:DO1-8", "3:DI1-8", "--invert"});
    EXPECT_EQ(Read(3).di, 0xffu) << "inverted, the inputs take the outputs at once";
    Clear(3);
    Write(1, 0x0f);
    EXPECT_EQ(Read(3).di, 0xf0u);
    EXPECT_EQ(Read(3, 0).di, 0x0fu) << "the inputs' falls";
    EXPECT_EQ(Read(1, 1).dout, 0x0fu) << "the outputs' rises";

    std::string get = Run({"get", "3"});
    EXPECT_NE(get.find(" wires=1:DO1-8>3:DI1-8:inverted\n"), std::string::npos) << get;
    std::string status = Run({"status"});
    EXPECT_NE(status.find("\nwire 1:DO1-8 3:DI1-8 inverted\n"), std::string::npos) << status;
    ZelsimResult setDi = RunZelsim({"set-di", "3", "0x1"});
    EXPECT_EQ(setDi.exitCode, 2);
    EXPECT_NE(setDi.err.find("wired"), std::string::npos) << setDi.err;
}

struct RefusedChange {
    const char* name;
    std::vector<std::vector<std::string>> before;
    std::vector<std::string> command;
    const char* says;
};

class RefusedChanges : public ZelsimRig, public ::testing::WithParamInterface<RefusedChange> {};

// Slot 5 holds a real module, which zelbridge would keep in step.
TEST_P(RefusedChanges, ExitTwoNamingWhyAndChangeNothing)
{
    backplane.Handle().Bridged().Insert(5, backplane::BridgedModule{8, 8, 10000, 250, "tcp 127.0.0.1:1 unit 1"});
    for (const std::vector<std::string>& command : GetParam().before)
        Run(command);
    std::string before = backplane.FileBytes();
    ZelsimResult result = RunZelsim(GetParam().command);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
    EXPECT_EQ(backplane.FileBytes(), before);
}

const std::vector<std::vector<std::string>> kOneWire{{"wire", "1:DO1-4", "3:DI1-4"}};

INSTANTIATE_TEST_SUITE_P(
    Clashes, RefusedChanges,
    ::testing::Values(
        RefusedChange{"WidthsDiffer", {}, {"wire", "1:DO1-8", "3:DI1-4"}, "1:DO1-8 has 8 channels and 3:DI1-4 4"},
        RefusedChange{"PastTheModule", {}, {"wire", "1:DO9-16", "3:DI2-9"}, "is not within its module"},
        RefusedChange{"EmptySlot", {}, {"wire", "1:DO1", "4:DI1"}, "is empty"},
        RefusedChange{"InputWired", kOneWire, {"wire", "2:DO7", "3:DI3"}, "3:DI3 is already driven by 1:DO1-4 3:DI1-4"},
        RefusedChange{"Loop", kOneWire, {"wire", "3:DO1", "1:DI1"}, "would make a loop"},
        RefusedChange{"LongerLoop",
                      {{"wire", "1:DO1-4", "3:DI1-4"}, {"wire", "3:DO1", "2:DI1"}},
                      {"wire", "2:DO1", "1:DI1"},
                      "would make a loop"},
        RefusedChange{"Loopback", {{"loopback", "3", "on"}}, {"wire", "1:DO1", "3:DI1"}, "in loopback"},
        RefusedChange{"NotAnOutput", {}, {"wire", "1:DI1", "3:DI1"}, "is not SLOT:DO"},
        RefusedChange{"UnwireOfNoWire", kOneWire, {"unwire", "3:DI5"}, "no wire drives 3:DI5"},
        RefusedChange{"UnwireCuttingThroughAWire",
                      kOneWire,
                      {"unwire", "3:DI1-2"},
                      "3:DI1-2 cuts through 1:DO1-4 3:DI1-4; unwire all of 3:DI1-4"}),
    [](const auto& info) { return std::string(info.param.name); });

// A real module has its own faults, and its channels are its own.
INSTANTIATE_TEST_SUITE_P(
    BridgedSlot, RefusedChanges,
    ::testing::Values(
        RefusedChange{"WireFrom", {}, {"wire", "5:DO1", "3:DI1"}, "a real module's channels are its own"},
        RefusedChange{"WireInto", {}, {"wire", "1:DO1", "5:DI1"}, "a real module's channels are its own"},
        RefusedChange{"Stuck", {}, {"stuck", "5", "DO1", "high"}, "slot 5 is a real module, bridged by"},
        RefusedChange{"PowerCycle", {}, {"power-cycle", "5"}, "slot 5 is a real module, bridged by"},
        RefusedChange{"Watchdog", {}, {"watchdog", "5", "--timeout-ms", "100"}, "slot 5 is a real module, bridged by"},
        RefusedChange{"WatchdogOff", {}, {"watchdog", "5", "off"}, "slot 5 is a real module, bridged by"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZelsimRig, RemovingAModuleTakesItsWiresAndFaults)
{
    Run({"wire", "1:DO1-4", "3:DI1-4"});
    Run({"wire", "3:DO1-2", "2:DI1-2"});
    Run({"stuck", "3", "DO2", "high"});
    EXPECT_EQ(Run({"remove", "3"}), "unwired 3:DO1-2 2:DI1-2\nunwired 1:DO1-4 3:DI1-4\n");
    std::string status = Run({"status"});
    EXPECT_EQ(status.find("wire "), std::string::npos) << status;
    EXPECT_EQ(status.find("stuck"), std::string::npos) << status;
    Run({"set-di", "2", "0x3"});
    Run({"insert", "3", "8", "8"});
    Write(3, 0x0);
    EXPECT_EQ(Read(3).dout, 0u) << "the new module's outputs are not stuck";
}

// Each way an input is driven, against an input stuck at either level: the
// source moves it away and back, and the input neither moves nor latches.
struct StuckInput {
    const char* name;
    const char* level;
    std::function<void(ZelsimRig&, bool)> drive; // drives slot 3's DI1 high or low
};

class StuckInputs : public ZelsimRig, public ::testing::WithParamInterface<StuckInput> {};

TEST_P(StuckInputs, IgnoreTheirSource)
{
    bool high = std::string(GetParam().level) == "high";
    GetParam().drive(*this, !high);
    Run({"stuck", "3", "DI1", GetParam().level});
    EXPECT_EQ(Read(3).di & 1, high ? 1u : 0u) << "stuck at once";
    Clear(3);
    GetParam().drive(*this, high);
    GetParam().drive(*this, !high);
    EXPECT_EQ(Read(3).di & 1, high ? 1u : 0u);
    EXPECT_EQ((Read(3, 0).di | Read(3, 1).di) & 1, 0u) << "a stuck input latched an edge";
    EXPECT_NE(Run({"get", "3"}).find(std::string(" stuck=DI1:") + GetParam().level), std::string::npos);

    Run({"stuck", "3", "DI1", "off"});
    GetParam().drive(*this, !high);
    EXPECT_EQ(Read(3).di & 1, high ? 0u : 1u) << "freed, it follows its source again";
}

void SetDi(ZelsimRig&, bool high)
{
    ASSERT_EQ(RunZelsim({"set-di", "3", high ? "0x1" : "0x0"}).exitCode, 0);
}

void ByWire(ZelsimRig&, bool high)
{
    if (RunZelsim({"get", "3"}).out.find("wires=") == std::string::npos) {
        ASSERT_EQ(RunZelsim({"wire", "1:DO1", "3:DI1"}).exitCode, 0);
    }
    ScopedPort port;
    ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, high ? 1 : 0), 0);
}

void ByLoopback(ZelsimRig&, bool high)
{
    ASSERT_EQ(RunZelsim({"loopback", "3", "on"}).exitCode, 0);
    ScopedPort port;
    ASSERT_NE(zel_WriteDO(port.Get(), 3, 8, high ? 1 : 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, StuckInputs,
                         ::testing::Values(StuckInput{"SetDiHigh", "high", SetDi}, StuckInput{"SetDiLow", "low", SetDi},
                                           StuckInput{"WireHigh", "high", ByWire}, StuckInput{"WireLow", "low", ByWire},
                                           StuckInput{"LoopbackHigh", "high", ByLoopback},
                                           StuckInput{"LoopbackLow", "low", ByLoopback}),
                         [](const auto& info) { return std::string(info.param.name); });

// An output stuck at either level: the program's writes succeed, the output
// reads back its stuck level and latches nothing, and what it drives sees
// the stuck level too.
class StuckOutputs : public ZelsimRig, public ::testing::WithParamInterface<const char*> {};

TEST_P(StuckOutputs, ReadBackTheirLevelWhateverIsWritten)
{
    bool high = std::string(GetParam()) == "high";
    Run({"wire", "3:DO2", "1:DI5"});
    Run({"stuck", "3", "DO2", GetParam()});
    Clear(3);
    Clear(1);
    Write(3, high ? 0x0 : 0x2);
    Write(3, high ? 0x1 : 0x3);
    EXPECT_EQ(Read(3).dout, high ? 0x3u : 0x1u);
    EXPECT_EQ((Read(3, 0).dout | Read(3, 1).dout) & 0x2, 0u) << "a stuck output latched an edge";
    ScopedPort port;
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    ASSERT_NE(zel_ReadDIO(port.Get(), 1, 16, 16, &di, &dout), 0);
    EXPECT_EQ(di >> 4 & 1, high ? 1u : 0u) << "the wired input sees the stuck level";
}

INSTANTIATE_TEST_SUITE_P(Levels, StuckOutputs, ::testing::Values("high", "low"),
                         [](const auto& info) { return std::string(info.param); });

// A program that keeps reading through a power cycle: its calls fail for the
// off time, then work again, and the latches are empty, the outputs at the
// power-on word.
TEST_F(ZelsimRig, APowerCycleFailsTheCallsForTheOffTimeThenEmptiesTheLatches)
{
    Run({"remove", "3"});
    Run({"insert", "3", "8", "8", "--power-on", "0x81"});
    EXPECT_EQ(Read(3).dout, 0x81u) << "a module starts at its power-on word";
    Write(3, 0x3c);
    ASSERT_NE(Read(3, 1).dout, 0u);

    std::atomic<bool> stop{false};
    std::atomic<int> failedThenWorked{0};
    std::atomic<int> failed{0};
    std::thread program([&] {
        ScopedPort port;
        while (!stop && failedThenWorked == 0) {
            std::uint32_t di = 0;
            std::uint32_t dout = 0;
            if (zel_ReadDIO(port.Get(), 3, 8, 8, &di, &dout) == 0)
                ++failed;
            else if (failed != 0)
                ++failedThenWorked;
        }
    });
    Run({"power-cycle", "3", "--off-ms", "1500"});
    ScopedPort port;
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    EXPECT_EQ(zel_ReadDIO(port.Get(), 3, 8, 8, &di, &dout), 0) << "a call right after the power cycle";
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (failedThenWorked == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    stop = true;
    program.join();
    EXPECT_GT(failed.load(), 0);
    EXPECT_EQ(failedThenWorked.load(), 1) << "the calls never worked again";
    EXPECT_EQ(Read(3).dout, 0x81u);
    EXPECT_EQ(Read(3, 1).dout, 0u);
    EXPECT_EQ(Read(3, 0).dout, 0u);
}

// The watchdog trips at its deadline though nobody looks until long after:
// the outputs go to the safe word with their edges latched, the trace has
// the trip at the deadline, and a write re-arms it.
TEST_F(ZelsimRig, TheWatchdogTripsAtItsDeadlineAndAWriteRearmsIt)
{
    Run({"watchdog", "3", "--timeout-ms", "200", "--safe", "0x5"});
    Write(3, 0xf0);
    Clear(3);
    auto written = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < written + 600ms)
        std::this_thread::sleep_for(50ms);
    {
        ScopedPort port;
        std::uint32_t di = 0;
        std::uint32_t dout = 0;
        ASSERT_NE(zel_ReadDIO(port.Get(), 3, 8, 8, &di, &dout), 0);
        EXPECT_EQ(dout, 0x5u);
    }
    EXPECT_EQ(Read(3, 1).dout, 0x5u);
    EXPECT_EQ(Read(3, 0).dout, 0xf0u);
    EXPECT_NE(Run({"get", "3"}).find(" watchdog=tripped"), std::string::npos);

    backplane::TraceBatch trace = backplane.Handle().WholeTrace();
    std::uint64_t writeTime = 0;
    std::uint64_t readTime = 0;
    for (const backplane::CallEvent& call : trace.events) {
        if (call.call == backplane::TracedCall::WriteDo && call.slot == 3)
            writeTime = call.time;
        if (call.call == backplane::TracedCall::ReadDio && call.slot == 3 && readTime == 0 && writeTime != 0)
            readTime = call.time;
    }
    std::vector<backplane::ChangeEvent> trips;
    for (const backplane::ChangeEvent& change : trace.changes) {
        if (change.kind == backplane::ChangeKind::WatchdogTrip)
            trips.push_back(change);
    }
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0].slot, 3);
    EXPECT_EQ(trips[0].argument, 0x5u);
    EXPECT_GE(trips[0].time, writeTime + 200'000'000) << "tripped before its deadline";
    EXPECT_LT(trips[0].time + 300'000'000, readTime) << "recorded when it was looked at, not at its deadline";

    Write(3, 0x0f);
    EXPECT_EQ(Read(3).dout, 0x0fu);
    EXPECT_NE(Run({"get", "3"}).find(" watchdog=armed"), std::string::npos);
    Run({"watchdog", "3", "off"});
    EXPECT_EQ(Run({"get", "3"}).find("watchdog"), std::string::npos);
}

TEST_F(ZelsimRig, ResetTakesEveryWireAndFaultOff)
{
    Run({"wire", "1:DO1-4", "3:DI1-4"});
    Run({"stuck", "1", "DO1", "high"});
    Run({"watchdog", "1", "--timeout-ms", "100000"});
    Run({"reset"});
    std::string status = Run({"status"});
    EXPECT_EQ(status.find("\nwire"), std::string::npos) << status;
    EXPECT_EQ(status.find("slot 1:"), std::string::npos) << status;
    Write(1, 0);
    EXPECT_EQ(Read(1).dout, 0u);
}

} // namespace

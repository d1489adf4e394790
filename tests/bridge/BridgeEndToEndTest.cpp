// zelbridge end to end, through the real six calls on one side and a
// pymodbus device on the other, over Modbus TCP on loopback and over Modbus
// RTU on a socat pseudo-terminal pair: one test body for both transports.
// Slots 4 and 5 are units 1 and 2 of the one device, on one connection.

#include "LoopbackPort.h"
#include "ScopedPort.h"
#include "TempBackplane.h"
#include "TestProcess.h"
#include "ZelsimProcess.h"

#include "BridgedSlots.h"
#include "ModbusMap.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFirstSlot = 4;
constexpr int kSecondSlot = 5;
constexpr int kChannels = 8;
constexpr std::uint32_t kUntouched = 0xdeadbeef;

enum class Link { Tcp, Rtu };

void PrintTo(Link link, std::ostream* out)
{
    *out << (link == Link::Tcp ? "Tcp" : "Rtu");
}

bool Within(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The device's end of the line: a loopback port, or one end of a
// pseudo-terminal pair whose other end the bridge opens. The test holds the
// device's end open itself, so that socat keeps the pair while the device
// is stopped and started again.
class DeviceLine {
public:
    DeviceLine(Link link, const std::string& directory) : link_(link)
    {
        if (link == Link::Tcp) {
            port_ = FreeLoopbackPort();
            return;
        }
        deviceEnd_ = directory + "/device-tty";
        bridgeEnd_ = directory + "/bridge-tty";
        socat_ = std::make_unique<TestProcess>(std::vector<std::string>{
            "/usr/bin/socat", "pty,raw,echo=0,link=" + deviceEnd_, "pty,raw,echo=0,link=" + bridgeEnd_});
        struct stat status {};
        Within(5s,
               [&] { return ::stat(deviceEnd_.c_str(), &status) == 0 && ::stat(bridgeEnd_.c_str(), &status) == 0; });
        held_ = ::open(deviceEnd_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~DeviceLine()
    {
        if (held_ >= 0)
            ::close(held_);
    }

    std::vector<std::string> DeviceArgs() const
    {
        if (link_ == Link::Tcp)
            return {"tcp", std::to_string(port_)};
        return {"rtu", deviceEnd_};
    }

    std::string RackKeys() const
    {
        if (link_ == Link::Tcp)
            return "transport = \"tcp\"\nhost = \"127.0.0.1\"\nport = " + std::to_string(port_) + "\n";
        return "transport = \"rtu\"\ndevice = \"" + bridgeEnd_ + "\"\n";
    }

private:
    Link link_;
    int port_ = 0;
    std::string deviceEnd_;
    std::string bridgeEnd_;
    std::unique_ptr<TestProcess> socat_;
    int held_ = -1;
};

class BridgeEndToEnd : public ::testing::TestWithParam<Link> {
protected:
    BridgeEndToEnd() : line(GetParam(), backplane.Directory())
    {
        backplane.Sim();
        StartDevice();
        WriteRack();
        StartBridge();
    }

    void StartDevice()
    {
        std::vector<std::string> argv{"/usr/bin/python3", MODBUS_DEVICE_SCRIPT};
        for (const std::string& arg : line.DeviceArgs())
            argv.push_back(arg);
        argv.push_back("1");
        argv.push_back("2");
        device = std::make_unique<TestProcess>(argv);
        ASSERT_TRUE(device->WaitForOutput("ready", 10s));
    }

    void WriteRack()
    {
        rackPath = backplane.Directory() + "/rack.toml";
        std::ofstream rack(rackPath);
        for (int slot : {kFirstSlot, kSecondSlot}) {
            rack << "[slot." << slot << "]\n"
                 << line.RackKeys() << "unit = " << slot - kFirstSlot + 1 << "\ndi_channels = " << kChannels
                 << "\ndo_channels = " << kChannels << "\npoll_ms = 50\n";
        }
        rack.close();
        ::chmod(rackPath.c_str(), 0600);
    }

    void StartBridge()
    {
        bridge = std::make_unique<TestProcess>(std::vector<std::string>{ZELBRIDGE_PATH, "--rack", rackPath});
        ASSERT_TRUE(bridge->WaitForOutput("bridging 2 slots", 5s)) << bridge->Finish(0ms).err;
        ASSERT_TRUE(Within(5s, [&] { return Read(kFirstSlot) && Read(kSecondSlot); })) << bridge->Finish(0ms).err;
    }

    std::optional<zelsdk::WordPair> Read(int slot)
    {
        std::uint32_t di = 0;
        std::uint32_t dout = 0;
        if (zel_ReadDIO(port.Get(), slot, kChannels, kChannels, &di, &dout) == 0)
            return std::nullopt;
        return zelsdk::WordPair{di, dout};
    }

    // The slot's words once a read succeeds: on a loaded machine a poll can
    // come late enough for a read to fail meanwhile.
    zelsdk::WordPair Words(int slot)
    {
        std::optional<zelsdk::WordPair> words;
        Within(2s, [&] { return (words = Read(slot)).has_value(); });
        EXPECT_TRUE(words) << "slot " << slot << " cannot be read";
        return words.value_or(zelsdk::WordPair{kUntouched, kUntouched});
    }

    std::optional<std::uint32_t> Latch(int slot, int type)
    {
        std::uint32_t di = 0;
        std::uint32_t dout = 0;
        if (zel_ReadDIOLatch(port.Get(), slot, kChannels, kChannels, type, &di, &dout) == 0)
            return std::nullopt;
        return di;
    }

    bool InputsBecome(int slot, std::uint32_t word)
    {
        return Within(2s, [&] {
            std::optional<zelsdk::WordPair> words = Read(slot);
            return words && words->diWord == word;
        });
    }

    bool FailsWithin(std::chrono::milliseconds limit)
    {
        return Within(limit, [&] { return !Read(kFirstSlot); });
    }

    // The rack file leaves the device's addresses to the map's.
    std::string SetInputs(int unit, std::uint32_t word)
    {
        return device->Ask("inputs " + std::to_string(unit) + " " + std::to_string(modbus_map::DiscreteInputOf(1)) +
                           " " + std::to_string(kChannels) + " " + std::to_string(word));
    }

    std::string Coils(int unit)
    {
        return device->Ask("coils " + std::to_string(unit) + " " + std::to_string(modbus_map::CoilOf(1)) + " " +
                           std::to_string(kChannels));
    }

    TempBackplane backplane;
    DeviceLine line;
    std::string rackPath;
    std::unique_ptr<TestProcess> device;
    std::unique_ptr<TestProcess> bridge;
    ScopedPort port;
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

TEST_P(BridgeEndToEnd, AWriteTheDeviceRefusesFailsAndChangesNothing)
{
    ASSERT_EQ(device->Ask("refuse-writes on"), "ok");
    EXPECT_EQ(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0xff), 0);
    EXPECT_EQ(Coils(1), "0x0");
    EXPECT_EQ(Words(kFirstSlot).doWord, 0u);
    EXPECT_NE(backplane.Sim().Snapshot(kFirstSlot).config.Encode(), 0u);
    zelsdk::BridgedSlotView view = zelsdk::BridgedSlots(backplane.Image()).View(kFirstSlot);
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
        std::optional<zelsdk::WordPair> words = Read(kFirstSlot);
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
    std::string line = RunZelsim({"get", "4"}).out;
    EXPECT_EQ(line.find("last_error=\"\""), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Transports, BridgeEndToEnd, ::testing::Values(Link::Tcp, Link::Rtu),
                         [](const ::testing::TestParamInfo<Link>& info) {
                             return std::string(info.param == Link::Tcp ? "Tcp" : "Rtu");
                         });

} // namespace

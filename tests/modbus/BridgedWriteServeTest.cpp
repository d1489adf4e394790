// `zelsim serve` with a bridged slot whose device is slow to carry out a
// write: the write's reply waits for the device's verdict, while the server
// goes on answering its other clients at once; the writer's own later
// requests are answered after the write, in order; and the server stops
// cleanly while a write waits.

#include "ModbusFrames.h"
#include "ScopedPort.h"
#include "ServedBackplane.h"
#include "Within.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSimulatedSlot = 1;
constexpr int kBridgedSlot = 4;
constexpr auto kDeviceDelay = 300ms;
// The reply to a read of two holding registers.
constexpr std::size_t kReadReplySize = 13;
// The reply to a write of one coil, which repeats the request.
constexpr std::size_t kWriteReplySize = 12;

std::string ReadDoWord(std::uint16_t transaction, int unit)
{
    return Frame(transaction, static_cast<std::uint8_t>(unit), {0x03, 0x00, 0x00, 0x00, 0x02});
}

std::string SetFirstCoil(std::uint16_t transaction)
{
    return Frame(transaction, kBridgedSlot, {0x05, 0x00, 0x00, 0xff, 0x00});
}

bool IsReadReply(const std::string& reply, std::uint16_t transaction)
{
    return reply.size() == kReadReplySize && reply.substr(0, 2) == ReadDoWord(transaction, 0).substr(0, 2) &&
           reply[7] == 0x03;
}

class ServedBridgedSlot : public ::testing::Test {
protected:
    ServedBridgedSlot() : devicePort(FreeLoopbackPort())
    {
        device = std::make_unique<TestProcess>(
            std::vector<std::string>{"/usr/bin/python3", SLOW_DEVICE_SCRIPT, std::to_string(devicePort),
                                     std::to_string(std::chrono::milliseconds(kDeviceDelay).count())});
        EXPECT_TRUE(device->WaitForOutput("ready", 10s));
        std::string rackPath = served.Backplane().Directory() + "/rack.toml";
        std::ofstream(rackPath) << "[slot." << kBridgedSlot
                                << "]\ntransport = \"tcp\"\nhost = \"127.0.0.1\"\nport = " << devicePort
                                << "\nunit = 1\ndi_channels = 8\ndo_channels = 8\npoll_ms = 20\ntimeout_ms = 1000\n";
        ::chmod(rackPath.c_str(), 0600);
        bridge = std::make_unique<TestProcess>(std::vector<std::string>{ZELBRIDGE_PATH, "--rack", rackPath});
        EXPECT_TRUE(bridge->WaitForOutput("bridging 1 slot", 5s));
        ScopedPort port;
        std::uint32_t di = 0;
        std::uint32_t dout = 0;
        EXPECT_TRUE(Within(5s, [&] { return zel_ReadDIO(port.Get(), kBridgedSlot, 8, 8, &di, &dout) != 0; }))
            << "the bridged slot never came up";
    }

    ServedBackplane served;
    int devicePort;
    std::unique_ptr<TestProcess> device;
    std::unique_ptr<TestProcess> bridge;
};

// A second client reads the simulated slot every 10 ms all the while.
TEST_F(ServedBridgedSlot, AWriteWaitingOnItsDeviceHoldsUpNoOtherClient)
{
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<bool> everyReadAnswered{true};
    Clock::duration longest{};
    std::thread reader([&] {
        RawClient client(served.Port());
        for (std::uint16_t transaction = 1; writing; ++transaction) {
            auto sent = Clock::now();
            if (!client.Send(ReadDoWord(transaction, kSimulatedSlot)) ||
                !IsReadReply(client.Receive(kReadReplySize, 2s), transaction)) {
                everyReadAnswered = false;
                return;
            }
            longest = std::max(longest, Clock::now() - sent);
            ++reads;
            std::this_thread::sleep_until(sent + 10ms);
        }
    });

    RawClient writer(served.Port());
    auto start = Clock::now();
    // The read goes out with the write and is answered after it.
    ASSERT_TRUE(writer.Send(SetFirstCoil(1) + ReadDoWord(2, kSimulatedSlot)));
    std::string writeReply = writer.Receive(kWriteReplySize, 5s);
    auto writeTook = Clock::now() - start;
    std::string readReply = writer.Receive(kReadReplySize, 2s);
    writing = false;
    reader.join();

    EXPECT_EQ(writeReply, SetFirstCoil(1)) << "the device did not confirm the write";
    EXPECT_GE(writeTook, kDeviceDelay);
    EXPECT_TRUE(IsReadReply(readReply, 2));
    EXPECT_TRUE(everyReadAnswered);
    // About thirty while the device took its time; a few at the least.
    EXPECT_GE(reads.load(), 5);
    EXPECT_LT(longest, 50ms) << "a read waited "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
}

TEST_F(ServedBridgedSlot, StopsCleanlyWhileAWriteWaitsOnItsDevice)
{
    RawClient writer(served.Port());
    ASSERT_TRUE(writer.Send(SetFirstCoil(1)));
    ASSERT_TRUE(device->WaitForOutput("writing", 2s)) << "the write never reached the device";
    ZelsimResult stopped = served.Stop(SIGTERM);
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
    EXPECT_NE(stopped.err.find("disconnected: the server is stopping"), std::string::npos) << stopped.err;
}

} // namespace

// The server loop in this process with a bridged slot whose stand-in bridge
// holds each write for longer than the idle limit: the writer is not
// dropped as silent while it waits, nor to make room for a new client, gets
// its reply, and is dropped once it is silent after that.

#include "ModbusFrames.h"
#include "RackServer.h"
#include "ServedBackplane.h"
#include "ServerThread.h"

#include "BridgedSlots.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kSlot = 4;
constexpr auto kIdleLimit = 100ms;
constexpr auto kWriteHeld = 3 * kIdleLimit;
// Polls that go stale only after a loaded machine's longest pause.
constexpr std::uint32_t kPollMs = 50;
const std::string kSetFirstCoil = Frame(1, kSlot, {0x05, 0x00, 0x00, 0xff, 0x00});

// Beats, polls the slot every few milliseconds and confirms each write
// after kWriteHeld.
class SlowBridge {
public:
    explicit SlowBridge(backplane::BridgedSlots slots) : slots_(slots)
    {
        slots_.Insert(kSlot, backplane::BridgedModule{8, 8, kPollMs, 1000, "tcp 127.0.0.1:1 unit 1"});
        // The slot is up before any test sends to it.
        slots_.Beat();
        slots_.ApplyDeviceLevels(kSlot, 0, 0);
        thread_ = std::thread([this] { Run(); });
    }
    ~SlowBridge()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void Run()
    {
        while (!stop_) {
            std::uint32_t bell = slots_.Bell();
            slots_.Beat();
            slots_.ApplyDeviceLevels(kSlot, 0, slots_.Outputs(kSlot));
            if (std::optional<backplane::HandedWrite> write = slots_.TakeWrite(kSlot)) {
                std::this_thread::sleep_for(kWriteHeld);
                slots_.Finish(kSlot, *write, true);
            }
            slots_.WaitForBell(bell, 5ms);
        }
    }

    backplane::BridgedSlots slots_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class WaitingClient : public ::testing::Test {
protected:
    explicit WaitingClient(std::size_t maxClients = modbus::ServerOptions{}.maxClients)
        : bridge(backplane.Handle().Bridged()), server(backplane.Handle(), Options(maxClients)), port(server.Port())
    {
    }

    static modbus::ServerOptions Options(std::size_t maxClients)
    {
        modbus::ServerOptions options;
        options.idleLimit = kIdleLimit;
        options.maxClients = maxClients;
        return options;
    }

    bool Logged(const std::string& text) { return server.Logged(text); }

    TempBackplane backplane;
    SlowBridge bridge;
    ServerThread server;
    int port;
};

// Another client talks all the while, so the loop runs past the writer's
// idle limit many times before the reply comes.
TEST_F(WaitingClient, IsNotSilentWhileItsWriteWaits)
{
    RawClient writer(port);
    ASSERT_TRUE(writer.Send(kSetFirstCoil));
    std::atomic<bool> replied{false};
    std::thread talker([&] {
        RawClient client(port);
        const std::string read = Frame(2, 1, {0x02, 0x00, 0x00, 0x00, 0x08});
        while (!replied) {
            ASSERT_TRUE(client.Send(read));
            ASSERT_EQ(client.Receive(10, 2s).size(), 10u);
            std::this_thread::sleep_for(10ms);
        }
    });
    EXPECT_EQ(writer.Receive(kSetFirstCoil.size(), 2s), kSetFirstCoil);
    replied = true;
    talker.join();
    EXPECT_FALSE(Logged("sent no whole request for"));
    EXPECT_EQ(backplane.Sim().Snapshot(kSlot).levels.doWord, 0x1u);
    // Its silence counts from its reply on.
    EXPECT_TRUE(writer.ClosedWithin(2s));
    EXPECT_TRUE(Logged("disconnected: sent no whole request for 100 ms"));
}

// A bridged slot has no inputs of the simulator's, so a write of the word
// registers that leaves the DI word 0 needs no admin lock, which a write
// answered off the server's loop must not take: another zelsim holding it
// does not make the write busy.
TEST_F(WaitingClient, AWordWriteToABridgedSlotTakesNoAdminLock)
{
    backplane::FileError error;
    std::optional<backplane::Backplane> other = backplane::Backplane::Open(backplane.Path(), error);
    ASSERT_TRUE(other.has_value());
    std::optional<backplane::AdminLock> held = other->LockAdmin();
    ASSERT_TRUE(held.has_value());

    RawClient writer(port);
    ASSERT_TRUE(writer.Send(Frame(3, kSlot, {0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0, 0, 0, 1, 0, 0, 0, 0})));
    EXPECT_EQ(writer.Receive(12, 2s), Frame(3, kSlot, {0x10, 0x00, 0x00, 0x00, 0x04}));
    EXPECT_EQ(backplane.Sim().Snapshot(kSlot).levels.doWord, 0x1u);
}

// A server with room for one client, which waits on its write: the next
// client is refused rather than the waiting one dropped.
class FullOfWaitingClients : public WaitingClient {
protected:
    FullOfWaitingClients() : WaitingClient(1) {}
};

TEST_F(FullOfWaitingClients, RefusesTheNextClientAndAnswersTheWaitingOne)
{
    RawClient writer(port);
    // Connected, before its write is read.
    const std::string read = Frame(2, 1, {0x02, 0x00, 0x00, 0x00, 0x08});
    ASSERT_TRUE(writer.Send(read));
    ASSERT_EQ(writer.Receive(10, 2s).size(), 10u);
    ASSERT_TRUE(writer.Send(kSetFirstCoil));
    RawClient newcomer(port);
    EXPECT_TRUE(newcomer.ClosedWithin(2s));
    EXPECT_EQ(writer.Receive(kSetFirstCoil.size(), 2s), kSetFirstCoil);
    EXPECT_TRUE(Logged("refused: 1 clients are connected already, each waiting on a device"));
}

} // namespace

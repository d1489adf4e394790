// The server loop in this process, on a temporary backplane, with our own
// raw clients: frames in pieces and together, a client that stalls half way
// through a frame, one that is silent past the idle limit (beside one that
// talks, and alone), one that trickles a frame, one whose frame length
// cannot be, and more clients than the limit.

#include "RackServer.h"
#include "ModbusFrames.h"
#include "ServedBackplane.h"
#include "ServerThread.h"

#include "ModbusMap.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kReadInputs = Frame(9, 1, Pdu(MODBUS_FC_READ_DISCRETE_INPUTS, {modbus_map::DiscreteInputOf(1), 8}));
const std::string kInputsReply = Frame(9, 1, {0x02, 1, 0x05});

class ServerLoop : public ::testing::Test {
protected:
    void Start(modbus::ServerOptions options)
    {
        backplane.Sim().SetInputs(1, 0x5);
        server.emplace(backplane.Handle(), options);
        port = server->Port();
    }

    bool Logged(const std::string& text) { return server->Logged(text); }

    TempBackplane backplane;
    std::optional<ServerThread> server;
    int port = 0;
};

TEST_F(ServerLoop, AnswersFramesThatArriveTogetherOrInPieces)
{
    Start({});
    RawClient client(port);
    const std::string readRegister =
        Frame(10, 2, Pdu(MODBUS_FC_READ_INPUT_REGISTERS, {modbus_map::FirstRegisterOf(modbus_map::InputWord::Di), 1}));
    const std::string registerReply = Frame(10, 2, {0x04, 2, 0x00, 0x00});
    ASSERT_TRUE(client.Send(kReadInputs + readRegister));
    EXPECT_EQ(client.Receive(kInputsReply.size() + registerReply.size(), 2s), kInputsReply + registerReply);
    for (char byte : kReadInputs)
        ASSERT_TRUE(client.Send(std::string(1, byte)));
    EXPECT_EQ(client.Receive(kInputsReply.size(), 2s), kInputsReply);
}

TEST_F(ServerLoop, AClientStalledHalfWayThroughAFrameHoldsUpNoOne)
{
    Start({});
    RawClient stalled(port);
    ASSERT_TRUE(stalled.Send(kReadInputs.substr(0, 8)));
    RawClient other(port);
    ASSERT_TRUE(other.Send(kReadInputs));
    EXPECT_EQ(other.Receive(kInputsReply.size(), 2s), kInputsReply);
    ASSERT_TRUE(stalled.Send(kReadInputs.substr(8)));
    EXPECT_EQ(stalled.Receive(kInputsReply.size(), 2s), kInputsReply);
}

TEST_F(ServerLoop, DropsAClientSilentForTheIdleLimitAndKeepsOneThatTalks)
{
    modbus::ServerOptions options;
    options.idleLimit = 300ms;
    Start(options);
    RawClient silent(port);
    RawClient talking(port);
    for (int round = 0; round < 4; ++round) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(talking.Send(kReadInputs));
        ASSERT_EQ(talking.Receive(kInputsReply.size(), 2s), kInputsReply);
    }
    EXPECT_TRUE(silent.ClosedWithin(2s));
    EXPECT_TRUE(Logged("disconnected: sent no whole request for 300 ms"));
    ASSERT_TRUE(talking.Send(kReadInputs));
    EXPECT_EQ(talking.Receive(kInputsReply.size(), 2s), kInputsReply);
}

// No other client's traffic wakes the server here: its own wait must end
// when the silent client's idle limit passes.
TEST_F(ServerLoop, DropsASilentClientThatIsAloneOnTheServer)
{
    modbus::ServerOptions options;
    options.idleLimit = 200ms;
    Start(options);
    RawClient silent(port);
    EXPECT_TRUE(silent.ClosedWithin(3s));
    EXPECT_TRUE(Logged("disconnected: sent no whole request for 200 ms"));
}

TEST_F(ServerLoop, DropsAClientWhoseFrameLengthNoFrameHas)
{
    Start({});
    RawClient garbage(port);
    ASSERT_TRUE(garbage.Send(std::string("\x00\x01\x00\x00\x00\x00\x01", 7)));
    EXPECT_TRUE(garbage.ClosedWithin(2s));
    EXPECT_TRUE(Logged("impossible length"));
}

// Changes of the inputs while a stopped zelsim holds the admin lock are
// busy at once: pipelined, each waiting for the lock in turn would stall
// every client for as long.
TEST_F(ServerLoop, InputWritesMeetingAHeldAdminLockAreBusyAtOnce)
{
    Start({});
    backplane::FileError error;
    std::optional<backplane::Backplane> other = backplane::Backplane::Open(backplane.Path(), error);
    ASSERT_TRUE(other.has_value());
    std::optional<backplane::AdminLock> held = other->LockAdmin();
    ASSERT_TRUE(held.has_value());

    constexpr int kWrites = 30;
    std::string writes;
    std::string busy;
    for (int write = 0; write < kWrites; ++write) {
        auto transaction = static_cast<std::uint16_t>(write);
        writes += Frame(transaction, 1, Pdu(MODBUS_FC_WRITE_SINGLE_REGISTER, {modbus_map::kDiWordRegister + 1, 1}));
        busy += Frame(transaction, 1, {0x86, MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY});
    }
    RawClient writer(port);
    RawClient reader(port);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(writer.Send(writes));
    ASSERT_TRUE(reader.Send(kReadInputs));
    EXPECT_EQ(reader.Receive(kInputsReply.size(), 5s), kInputsReply);
    EXPECT_EQ(writer.Receive(busy.size(), 5s), busy);
    // Waiting 100 ms for the lock, as the server once did, took three seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST_F(ServerLoop, WhenFullDropsTheClientIdleLongestToLetANewOneIn)
{
    modbus::ServerOptions options;
    options.maxClients = 2;
    Start(options);
    RawClient idle(port);
    RawClient talking(port);
    ASSERT_TRUE(talking.Send(kReadInputs));
    ASSERT_EQ(talking.Receive(kInputsReply.size(), 2s), kInputsReply);
    RawClient newcomer(port);
    ASSERT_TRUE(newcomer.Send(kReadInputs));
    EXPECT_EQ(newcomer.Receive(kInputsReply.size(), 2s), kInputsReply);
    EXPECT_TRUE(idle.ClosedWithin(2s));
    EXPECT_TRUE(Logged("idle longest of 2 clients, making room for a new one"));
    ASSERT_TRUE(talking.Send(kReadInputs));
    EXPECT_EQ(talking.Receive(kInputsReply.size(), 2s), kInputsReply);
}

// A client that sends a byte of a frame now and then is never silent, but
// makes no request: it is dropped by whichever limit passes first.
struct Trickle {
    const char* name;
    std::chrono::milliseconds idleLimit;
    std::chrono::milliseconds halfFrameLimit;
    const char* logged;
};

void PrintTo(const Trickle& row, std::ostream* out)
{
    *out << row.name;
}

class TricklingClient : public ServerLoop, public ::testing::WithParamInterface<Trickle> {};

TEST_P(TricklingClient, IsDroppedThoughNeverSilent)
{
    modbus::ServerOptions options;
    options.idleLimit = GetParam().idleLimit;
    options.halfFrameLimit = GetParam().halfFrameLimit;
    Start(options);
    RawClient trickling(port);
    bool closed = false;
    for (std::size_t at = 0; at < kReadInputs.size() - 1 && !closed; ++at) {
        trickling.Send(kReadInputs.substr(at, 1));
        closed = trickling.ClosedWithin(100ms);
    }
    EXPECT_TRUE(closed || trickling.ClosedWithin(2s));
    EXPECT_TRUE(Logged(GetParam().logged));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TricklingClient,
    ::testing::Values(Trickle{"NoWholeRequest", 300ms, 10s, "disconnected: sent no whole request for 300 ms"},
                      Trickle{"HalfAFrameForLong", 10s, 300ms, "disconnected: held half a frame for 300 ms"}),
    [](const ::testing::TestParamInfo<Trickle>& info) { return std::string(info.param.name); });

} // namespace

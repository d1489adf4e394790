// `zelsim serve` as a command: one server per backplane, what `zelsim
// status` shows of it, the lines it writes for its clients, how it stops,
// and the listen addresses it refuses.

#include "FileChanges.h"
#include "ModbusFrames.h"
#include "ServedBackplane.h"
#include "Within.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <modbus.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The status line of the server, or "" when status shows none.
std::string ServerLine()
{
    ZelsimResult status = RunZelsim({"status"});
    std::size_t at = status.out.find("modbus server: ");
    return at == std::string::npos ? "" : status.out.substr(at, status.out.find('\n', at) - at);
}

// The server sees a client come and go a little after the client does.
bool StatusShowsWithin(const std::string& text, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ServerLine().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(Serve, StatusShowsTheServerAndItsClients)
{
    ServedBackplane served;
    std::string address = "127.0.0.1:" + std::to_string(served.Port());
    EXPECT_TRUE(std::regex_match(ServerLine(), std::regex("modbus server: pid [0-9]+ on " + address + ", 0 clients")))
        << ServerLine();
    {
        RawClient client(served.Port());
        ASSERT_TRUE(client.Connected());
        EXPECT_TRUE(StatusShowsWithin(", 1 client", 2s)) << ServerLine();
    }
    EXPECT_TRUE(StatusShowsWithin(", 0 clients", 2s)) << ServerLine();
    ZelsimResult stopped = served.Stop(SIGTERM);
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_TRUE(std::regex_search(stopped.err, std::regex("zelsim serve: client 127\\.0\\.0\\.1:[0-9]+ connected\n")))
        << stopped.err;
    EXPECT_TRUE(
        std::regex_search(stopped.err, std::regex("zelsim serve: client 127\\.0\\.0\\.1:[0-9]+ disconnected: .*\n")))
        << stopped.err;
    EXPECT_EQ(ServerLine(), "");
}

TEST(Serve, ASecondServerOfTheBackplaneExitsNamingTheFirst)
{
    ServedBackplane served;
    std::smatch pid;
    std::string line = ServerLine();
    ASSERT_TRUE(std::regex_search(line, pid, std::regex("pid ([0-9]+)"))) << line;
    ZelsimResult second = RunZelsim({"serve", "--listen", "127.0.0.1:" + std::to_string(FreeLoopbackPort())});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("already served by pid " + pid[1].str()), std::string::npos) << second.err;
}

TEST(Serve, AKilledServerIsNotShownAndCanBeReplaced)
{
    auto served = std::make_unique<ServedBackplane>();
    TempBackplane& backplane = served->Backplane();
    ASSERT_NE(ServerLine(), "");
    served->Stop(SIGKILL);
    EXPECT_EQ(ServerLine(), "");
    ZelsimProcess next({"serve", "--listen", "127.0.0.1:0"});
    EXPECT_TRUE(next.WaitForOutput("serving backplane " + backplane.Path(), 10s));
    EXPECT_EQ(next.Stop(SIGINT).exitCode, 0);
}

// A read of slot 1's first inputs from a client of its own, and whether its
// reply came.
bool AnsweredOnANewConnection(int port)
{
    const std::string request = Frame(3, 1, Pdu(MODBUS_FC_READ_DISCRETE_INPUTS, {0, 1}));
    RawClient client(port);
    return client.Send(request) && client.Receive(10, 2s).size() == 10;
}

// The server's stderr is a pipe nobody reads, as an unread pipe, a stopped
// pager or a terminal stopped with Ctrl-S would be: its lines of clients
// coming and going fill it in a few dozen connections, and the clients
// after them must still be served.
TEST(Serve, AStderrNobodyReadsHoldsUpNoClient)
{
    TempBackplane backplane;
    backplane.Sim();
    int port = FreeLoopbackPort();
    TestProcess server(
        {"/bin/sh", "-c", "exec \"$0\" serve --listen 127.0.0.1:$1 2>&1", ZELSIM_PATH, std::to_string(port)},
        ChildStdout::StuckPipe);
    ASSERT_TRUE(Within(10s, [&] { return RawClient(port).Connected(); }));
    for (int client = 0; client < 300; ++client)
        ASSERT_TRUE(AnsweredOnANewConnection(port)) << "client " << client;
    EXPECT_EQ(server.Stop(SIGTERM, 10s).exitCode, 0);
}

class ServedFileChanges : public ::testing::TestWithParam<FileChange> {};

// A write after the change would land where no other program looks: the
// server answers none, says what became of its file and exits 1.
TEST_P(ServedFileChanges, StopTheServerBeforeItAnswersAnotherWrite)
{
    ServedBackplane served;
    RawClient client(served.Port());
    ASSERT_TRUE(client.Connected());
    GetParam().apply(served.Backplane().Path());
    // The server may have seen the change and gone already.
    client.Send(Frame(1, 1, Pdu(MODBUS_FC_WRITE_SINGLE_COIL, {0, 0xff00})));
    EXPECT_EQ(client.Receive(12, 5s), "") << "a write was answered";
    ZelsimResult ended = served.Stop(SIGTERM);
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_NE(ended.err.find("backplane " + served.Backplane().Path() + " " + GetParam().said), std::string::npos)
        << ended.err;
    EXPECT_EQ(ServerLine(), "") << "the file the path names shows a server";
}

INSTANTIATE_TEST_SUITE_P(Serve, ServedFileChanges, ::testing::ValuesIn(kFileChanges),
                         [](const ::testing::TestParamInfo<FileChange>& info) { return FileChangeName(info.param); });

struct RefusedListen {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const RefusedListen& row)
{
    return out << row.name;
}

class RefusedServeArguments : public ::testing::TestWithParam<RefusedListen> {};

TEST_P(RefusedServeArguments, ExitTwoWithoutServing)
{
    TempBackplane backplane;
    std::vector<std::string> args{"serve"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ZelsimResult result = RunZelsim(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Serve, RefusedServeArguments,
    ::testing::Values(RefusedListen{"HostName", {"--listen", "localhost:1502"}, "is not a numeric IPv4 address"},
                      RefusedListen{"NoPort", {"--listen", "127.0.0.1"}, "has no :PORT"},
                      RefusedListen{"PortTooLarge", {"--listen", "127.0.0.1:65536"}, "port that is not 0 to 65535"},
                      RefusedListen{"IPv6WithoutBrackets", {"--listen", "::1:1502"}, "is not a numeric IPv4"},
                      RefusedListen{"MissingAddress", {"--listen"}, "--listen needs ADDR:PORT"},
                      RefusedListen{"UnknownOption", {"--verbose"}, "unexpected argument '--verbose'"}),
    ::testing::PrintToStringParamName());

bool HasIPv6Loopback()
{
    int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    bool bound = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0)
        ::close(probe);
    return bound;
}

TEST(Serve, ListensOnIPv6LoopbackWhenAsked)
{
    if (!HasIPv6Loopback())
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    TempBackplane backplane;
    backplane.Sim();
    ZelsimProcess server({"serve", "--listen", "[::1]:0"});
    ASSERT_TRUE(server.WaitForOutput("\n", 10s));
    ZelsimResult result = server.Stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::regex_search(result.out, std::regex("on \\[::1\\]:[0-9]+\n"))) << result.out;
}

} // namespace

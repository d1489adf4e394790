// A backplane file shrunk under the processes that have it mapped kills none
// of them: the library's calls on that mapping fail from then on (from the
// next uart_Open on for a cut within the file's last page), leaving their
// out-words untouched, the next uart_Open takes whatever the path names now,
// and zelsim's followers say so and exit 1. A SIGBUS that is not about
// a backplane mapping still reaches the program's own handler, or kills it
// as it would have.
//
// What would die runs in a forked child, so that a fault fails the test
// instead of ending the test program.

#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "BackplaneImage.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kInputs = 0x5a5a;

// How a child ended: its exit code, or the signal that killed it.
struct ChildEnd {
    int exitCode = -1;
    int signal = 0;
    bool operator==(const ChildEnd&) const = default;
};

void PrintTo(const ChildEnd& end, std::ostream* out)
{
    if (end.signal != 0)
        *out << "killed by signal " << end.signal;
    else
        *out << "exit " << end.exitCode;
}

ChildEnd Exited(int code)
{
    return ChildEnd{code, 0};
}

// Runs body in a forked child, which exits with what body returns.
ChildEnd RunInChild(const std::function<int()>& body)
{
    pid_t child = ::fork();
    if (child == 0) {
        // A child that dies of a signal on purpose leaves no core behind.
        struct rlimit noCore {};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return ChildEnd{};
    if (WIFSIGNALED(status))
        return ChildEnd{-1, WTERMSIG(status)};
    return ChildEnd{WEXITSTATUS(status), 0};
}

bool Shrink(const std::string& path, off_t size = 0)
{
    return ::truncate(path.c_str(), size) == 0;
}

class ShrunkFile : public ::testing::Test {
protected:
    void SetUp() override { backplane.Sim().SetInputs(1, kInputs); }

    TempBackplane backplane;
};

// Cut to sizes that leave the pages a call touches first in the file, and
// to nothing. Each step's exit code names the step that went wrong.
class CutShort : public ShrunkFile, public ::testing::WithParamInterface<off_t> {};

TEST_P(CutShort, LaterCallsFailAndTheNextOpenTakesWhatThePathNamesNow)
{
    const std::string path = backplane.Path();
    const off_t size = GetParam();
    ChildEnd end = RunInChild([&path, size] {
        PortHandle port = uart_Open(L"");
        std::uint32_t di = 0;
        std::uint32_t dout = 0;
        if (port == nullptr || zel_ReadDIO(port, 1, 16, 16, &di, &dout) == 0 || di != kInputs)
            return 10;
        if (!Shrink(path, size))
            return 11;
        di = dout = 0x1234;
        if (zel_ReadDIO(port, 1, 16, 16, &di, &dout) != 0 || zel_ReadDIOLatch(port, 1, 16, 16, 1, &di, &dout) != 0)
            return 12;
        if (di != 0x1234 || dout != 0x1234)
            return 13;
        if (zel_WriteDO(port, 1, 16, 0x1) != 0 || zel_ClearDIOLatch(port, 1) != 0)
            return 14;
        // The path names a file of the wrong size now, which is refused.
        if (uart_Open(L"") != nullptr)
            return 15;
        // And once it names a good file again, that one is used.
        if (::unlink(path.c_str()) != 0)
            return 16;
        PortHandle fresh = uart_Open(L"");
        if (fresh == nullptr || zel_ReadDIO(fresh, 1, 16, 16, &di, &dout) == 0 || di != 0)
            return 17;
        // The lost port still fails, and is closed all the same.
        if (uart_Close(port) != 0 || uart_Close(port) != 0 || uart_Close(fresh) != 1)
            return 18;
        return 0;
    });

    EXPECT_EQ(end, Exited(0));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CutShort, ::testing::Values(0, 4096, 65536, 593472),
                         [](const ::testing::TestParamInfo<off_t>& info) {
                             return "To" + std::to_string(info.param) + "Bytes";
                         });

// A cut of less than a page leaves every page of the mapping in the file, so
// no call meets it; the next uart_Open, which looks at the file the path
// names, does, and the ports on it fail from then on.
TEST_F(ShrunkFile, ACutWithinTheLastPageFailsThePortsFromTheNextOpen)
{
    const std::string path = backplane.Path();
    ChildEnd end = RunInChild([&path] {
        PortHandle port = uart_Open(L"");
        if (port == nullptr || !Shrink(path, sizeof(backplane::BackplaneImage) - 1))
            return 10;
        if (uart_Open(L"") != nullptr)
            return 11;
        std::uint32_t di = 0x1234;
        std::uint32_t dout = 0x1234;
        if (zel_ReadDIO(port, 1, 16, 16, &di, &dout) != 0 || zel_WriteDO(port, 1, 16, 0x1) != 0)
            return 12;
        return uart_Close(port) == 0 && di == 0x1234 ? 0 : 13;
    });

    EXPECT_EQ(end, Exited(0));
}

// Threads keep calling while the file is cut short: no call may report
// success with what it read from the lost pages (zeros), and every call made
// after the cut fails.
TEST_F(ShrunkFile, CallsInFlightFailRatherThanDeliverLostWords)
{
    constexpr int kThreads = 4;
    const std::string path = backplane.Path();
    ChildEnd end = RunInChild([&path] {
        std::atomic<bool> shrunk{false};
        std::atomic<int> wrongSuccesses{0};
        std::atomic<int> callsBeforeShrinking{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                PortHandle port = uart_Open(L"");
                bool done = false;
                while (!done) {
                    // A call begun after the cut was seen must fail.
                    bool after = shrunk.load();
                    std::uint32_t di = 0x1234;
                    std::uint32_t dout = 0x1234;
                    bool read = zel_ReadDIO(port, 1, 16, 16, &di, &dout) != 0;
                    bool latched = zel_ReadDIOLatch(port, 1, 16, 16, 1, &di, &dout) != 0;
                    bool wrong = (after && (read || latched)) || ((read || latched) && di != kInputs) ||
                                 (!read && !latched && (di != 0x1234 || dout != 0x1234));
                    wrongSuccesses += wrong ? 1 : 0;
                    callsBeforeShrinking += after ? 0 : 1;
                    done = after;
                }
            });
        }
        while (callsBeforeShrinking.load() < 1000)
            std::this_thread::yield();
        bool cut = Shrink(path);
        shrunk.store(true);
        for (std::thread& thread : threads)
            thread.join();
        return cut && wrongSuccesses.load() == 0 ? 0 : 1;
    });

    EXPECT_EQ(end, Exited(0));
}

// A zelsim that keeps reading the backplane, and how to tell it is running.
struct FollowerCase {
    const char* name;
    std::vector<std::string> args;
    const char* running; // in its output once it has read the file
};

void PrintTo(const FollowerCase& row, std::ostream* out)
{
    *out << row.name;
}

class ShrunkUnderZelsim : public ShrunkFile, public ::testing::WithParamInterface<FollowerCase> {};

TEST_P(ShrunkUnderZelsim, SaysSoAndExits1)
{
    PortHandle port = uart_Open(L"");
    ASSERT_NE(port, nullptr);
    ZelsimProcess zelsim(GetParam().args);
    ASSERT_TRUE(zelsim.WaitForOutput(GetParam().running, 5s));

    ASSERT_TRUE(Shrink(backplane.Path()));
    ZelsimResult result = zelsim.Finish();

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, "zelsim: backplane " + backplane.Path() + " was cut short by another process\n");
    uart_Close(port);
}

INSTANTIATE_TEST_SUITE_P(Followers, ShrunkUnderZelsim,
                         ::testing::Values(FollowerCase{"TraceFollow", {"trace", "--follow"}, "call=uart_Open"},
                                           FollowerCase{"Watch", {"watch"}, "recent calls"}),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGBUS from a page of a file of the program's own, cut short: nothing to
// do with the backplane.
void FaultOnOwnShrunkFile()
{
    FILE* file = std::tmpfile();
    int fd = ::fileno(file);
    if (::ftruncate(fd, 4096) != 0)
        ::_exit(90);
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0)
        ::_exit(91);
    (void)*static_cast<volatile const char*>(page);
}

void SendBusError()
{
    ::raise(SIGBUS);
}

void ExitFromPlainHandler(int)
{
    ::_exit(42);
}

void ExitFromInfoHandler(int, siginfo_t* info, void*)
{
    ::_exit(info->si_code > 0 ? 43 : 44);
}

enum class Disposition { Default, Ignored, PlainHandler, InfoHandler };

struct ForeignCase {
    const char* name;
    Disposition before; // what the program set up before its first uart_Open
    void (*provoke)();
    ChildEnd expected;
};

void PrintTo(const ForeignCase& row, std::ostream* out)
{
    *out << row.name;
}

void SetDisposition(Disposition disposition)
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    switch (disposition) {
    case Disposition::Default:
        action.sa_handler = SIG_DFL;
        break;
    case Disposition::Ignored:
        action.sa_handler = SIG_IGN;
        break;
    case Disposition::PlainHandler:
        action.sa_handler = ExitFromPlainHandler;
        break;
    case Disposition::InfoHandler:
        action.sa_sigaction = ExitFromInfoHandler;
        action.sa_flags = SA_SIGINFO;
        break;
    }
    ::sigaction(SIGBUS, &action, nullptr);
}

class ForeignBusError : public ::testing::TestWithParam<ForeignCase> {
protected:
    TempBackplane backplane;
};

TEST_P(ForeignBusError, GoesWhereItWouldHaveWithoutTheLibrary)
{
    const ForeignCase& row = GetParam();
    ChildEnd end = RunInChild([&row] {
        SetDisposition(row.before);
        PortHandle port = uart_Open(L"");
        if (port == nullptr)
            return 80;
        row.provoke();
        return uart_Close(port) == 1 ? 0 : 81;
    });

    EXPECT_EQ(end, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dispositions, ForeignBusError,
    ::testing::Values(
        ForeignCase{"FaultKillsByDefault", Disposition::Default, FaultOnOwnShrunkFile, {-1, SIGBUS}},
        ForeignCase{"FaultKillsWhenIgnored", Disposition::Ignored, FaultOnOwnShrunkFile, {-1, SIGBUS}},
        ForeignCase{"FaultReachesPlainHandler", Disposition::PlainHandler, FaultOnOwnShrunkFile, Exited(42)},
        ForeignCase{"FaultReachesInfoHandler", Disposition::InfoHandler, FaultOnOwnShrunkFile, Exited(43)},
        ForeignCase{"SentSignalKillsByDefault", Disposition::Default, SendBusError, {-1, SIGBUS}},
        ForeignCase{"SentSignalStaysIgnored", Disposition::Ignored, SendBusError, Exited(0)},
        ForeignCase{"SentSignalReachesInfoHandler", Disposition::InfoHandler, SendBusError, Exited(44)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

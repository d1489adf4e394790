// The stop signals as a descriptor, in this process, and the stdout that a
// stop cuts short, in child processes on real pipes: a stop must end a
// write blocked on a pipe nobody reads, while everything else printed gets
// through whole and every other output error comes through with its reason.

#include "StopSignals.h"
#include "CheckedOutput.h"
#include "Die.h"
#include "InterruptibleStdout.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Generous, for a loaded machine: every wait here ends in milliseconds.
constexpr std::chrono::seconds kDeadline{20};

// Puts back the signal mask of the test process, and drops the stops it
// sent itself, so that a test that blocked them leaves the next one alone.
class StopSignals : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &saved_), 0); }
    void TearDown() override
    {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        timespec none{};
        while (sigtimedwait(&stops, nullptr, &none) > 0) {
        }
        sigprocmask(SIG_SETMASK, &saved_, nullptr);
    }

private:
    sigset_t saved_{};
};

class StopSignalsByName : public StopSignals, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalsByName, AStopMakesTheDescriptorReadableAndLeavesTheProcessRunning)
{
    std::string problem;
    std::optional<tool::StopSignals> stop = tool::StopSignals::Watch(problem);
    ASSERT_TRUE(stop) << problem;
    EXPECT_FALSE(stop->Wait(0ms));

    ASSERT_EQ(::kill(::getpid(), GetParam()), 0);

    EXPECT_TRUE(stop->Wait(kDeadline));
    // Still there for the next look: a loop may look more than once.
    EXPECT_TRUE(stop->Wait(0ms));
    pollfd entry{stop->Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalsByName, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A forked copy of the test process running body with its stdout on the
// given descriptor (none for -1, a closed stdout); body's return is its exit
// status. Killed if still running at the end.
class Child {
public:
    Child(int stdoutFd, int (*body)())
    {
        // Else what the test framework has buffered would come out of the child.
        std::fflush(stdout);
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        if (stdoutFd >= 0)
            ::dup2(stdoutFd, STDOUT_FILENO);
        else
            ::close(STDOUT_FILENO);
        ::_exit(body());
    }
    ~Child()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Signal(int signal) { ::kill(pid_, signal); }

    // Its exit status; -1 when it ended otherwise, nullopt when it had not
    // ended by the deadline.
    std::optional<int> Exit()
    {
        for (auto until = std::chrono::steady_clock::now() + kDeadline;
             !status_ && std::chrono::steady_clock::now() < until;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            else
                std::this_thread::sleep_for(10ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct Pipe {
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void CloseWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }

    int read = -1;
    int write = -1;
};

// What the child bodies print: far more than any pipe holds.
constexpr int kLines = 4000;
constexpr int kLineLength = 50;

void PrintLines()
{
    for (int line = 0; line < kLines; ++line)
        std::printf("%0*d\n", kLineLength - 1, line);
}

std::string ExpectedLines()
{
    std::string text;
    for (int line = 0; line < kLines; ++line) {
        std::string number = std::to_string(line);
        text += std::string(static_cast<std::size_t>(kLineLength - 1) - number.size(), '0') + number + "\n";
    }
    return text;
}

// How a child that printed through the stream ended.
enum ChildEnd : int {
    kCannotWatch = 100,
    kStopNotSeen,
    kNoErrorAfterTheStop,
    kStdoutNotPutBack,
};

// Prints, as the loop of watch does, then gives FlushOutput's answer as
// its exit status, once the real stdout is back.
int PrintThroughTheStream()
{
    tool::SetProgramName("tool_tests");
    tool::PrepareStandardStreams();
    std::FILE* real = stdout;
    std::string problem;
    std::optional<tool::StopSignals> stop = tool::StopSignals::Watch(problem);
    if (!stop)
        return kCannotWatch;
    int error = 0;
    {
        tool::InterruptibleStdout output(*stop);
        PrintLines();
        error = tool::FlushOutput();
    }
    return stdout == real ? error : kStdoutNotPutBack;
}

// The same, on a pipe nobody reads, until a stop comes.
int PrintUntilStopped()
{
    tool::SetProgramName("tool_tests");
    std::string problem;
    std::optional<tool::StopSignals> stop = tool::StopSignals::Watch(problem);
    if (!stop)
        return kCannotWatch;
    tool::InterruptibleStdout output(*stop);
    PrintLines();
    if (!stop->Wait(0ms))
        return kStopNotSeen;
    return tool::FlushOutput() != 0 ? 0 : kNoErrorAfterTheStop;
}

// What the pipe holds, read until every writer closed it.
std::string ReadToEnd(int fd)
{
    std::string text;
    char buffer[4096];
    for (auto until = std::chrono::steady_clock::now() + kDeadline; std::chrono::steady_clock::now() < until;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Until the pipe holds that much, so that the child is left waiting to
// write the rest; false at the deadline.
bool WaitUntilFull(int fd, int size)
{
    for (auto until = std::chrono::steady_clock::now() + kDeadline; std::chrono::steady_clock::now() < until;) {
        int held = 0;
        if (::ioctl(fd, FIONREAD, &held) != 0 || held >= size)
            return held >= size;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(InterruptibleStdout, WhatIsPrintedReachesStdoutWhole)
{
    Pipe out;
    Child child(out.write, PrintThroughTheStream);
    out.CloseWrite();

    std::string text = ReadToEnd(out.read);

    EXPECT_EQ(child.Exit(), 0);
    EXPECT_TRUE(text == ExpectedLines()) << "got " << text.size() << " bytes of " << ExpectedLines().size();
}

TEST(InterruptibleStdout, AStopEndsAWriteBlockedOnAPipeNobodyReads)
{
    Pipe out;
    ASSERT_EQ(::fcntl(out.read, F_SETPIPE_SZ, 4096), 4096);
    Child child(out.write, PrintUntilStopped);
    out.CloseWrite();
    ASSERT_TRUE(WaitUntilFull(out.read, 4096));

    child.Signal(SIGTERM);

    EXPECT_EQ(child.Exit(), 0);
}

struct OutputErrorRow {
    const char* name;
    // Gives the child's stdout (-1 for a closed one), keeping what it needs
    // in the pipe.
    int (*make)(Pipe& pipe);
    int error;
};

void PrintTo(const OutputErrorRow& row, std::ostream* out)
{
    *out << row.name;
}

int DevFull(Pipe& pipe)
{
    pipe.CloseRead();
    pipe.CloseWrite();
    pipe.write = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    return pipe.write;
}

int NoReader(Pipe& pipe)
{
    pipe.CloseRead();
    return pipe.write;
}

int Closed(Pipe&)
{
    return -1;
}

class InterruptibleStdoutError : public ::testing::TestWithParam<OutputErrorRow> {};

TEST_P(InterruptibleStdoutError, ComesThroughWithItsReason)
{
    Pipe pipe;
    Child child(GetParam().make(pipe), PrintThroughTheStream);

    EXPECT_EQ(child.Exit(), GetParam().error) << std::strerror(GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Outputs, InterruptibleStdoutError,
                         ::testing::Values(OutputErrorRow{"DevFull", DevFull, ENOSPC},
                                           OutputErrorRow{"PipeWithoutReader", NoReader, EPIPE},
                                           OutputErrorRow{"ClosedStdout", Closed, EBADF}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

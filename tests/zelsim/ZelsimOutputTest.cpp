// zelsim with an stdout that fails: closed, full (/dev/full) or a pipe whose
// reader went away. Every command that prints must exit 1 saying why instead
// of hiding the loss, and the commands that run until Ctrl-C must stop at
// once on an output error, and on SIGINT or SIGTERM even while a write is
// blocked on a pipe nobody reads.

#include "ScopedPort.h"
#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class ZelsimOutput : public ::testing::Test {
protected:
    // A trace of that many calls, so that trace has something to print.
    void MakeCalls(int count)
    {
        ScopedPort port;
        for (int i = 0; i < count; ++i)
            zel_WriteDO(port.Get(), 1, 16, static_cast<std::uint32_t>(i) & 0xffff);
    }

    TempBackplane backplane;
};

struct OutputErrorCase {
    const char* name;
    std::vector<std::string> args;
    ::ZelsimOutput output;
    const char* reason;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const OutputErrorCase& row, std::ostream* out)
{
    *out << row.name;
}

class ZelsimOutputError : public ZelsimOutput, public ::testing::WithParamInterface<OutputErrorCase> {};

TEST_P(ZelsimOutputError, ExitsOneSayingWhyAndChangesNothing)
{
    MakeCalls(1);
    std::string before = backplane.FileBytes();

    ZelsimResult result = ZelsimProcess(GetParam().args, GetParam().output).Finish();

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, std::string("zelsim: cannot write to stdout: ") + GetParam().reason + "\n");
    EXPECT_TRUE(backplane.FileBytes() == before);
}

constexpr const char* kFull = "No space left on device";
constexpr const char* kClosed = "Bad file descriptor";
constexpr const char* kBroken = "Broken pipe";

INSTANTIATE_TEST_SUITE_P(
    Commands, ZelsimOutputError,
    ::testing::Values(OutputErrorCase{"StatusOnDevFull", {"status"}, ::ZelsimOutput::DevFull, kFull},
                      OutputErrorCase{"StatusClosed", {"status"}, ::ZelsimOutput::Closed, kClosed},
                      OutputErrorCase{"StatusIntoBrokenPipe", {"status"}, ::ZelsimOutput::BrokenPipe, kBroken},
                      OutputErrorCase{"GetOnDevFull", {"get", "1"}, ::ZelsimOutput::DevFull, kFull},
                      OutputErrorCase{"GetClosed", {"get", "3"}, ::ZelsimOutput::Closed, kClosed},
                      OutputErrorCase{"TraceOnDevFull", {"trace"}, ::ZelsimOutput::DevFull, kFull},
                      OutputErrorCase{"TraceClosed", {"trace"}, ::ZelsimOutput::Closed, kClosed},
                      OutputErrorCase{"HelpOnDevFull", {"--help"}, ::ZelsimOutput::DevFull, kFull},
                      OutputErrorCase{"CommandHelpClosed", {"get", "--help"}, ::ZelsimOutput::Closed, kClosed},
                      OutputErrorCase{"WatchOnDevFull", {"watch"}, ::ZelsimOutput::DevFull, kFull},
                      OutputErrorCase{"WatchClosed", {"watch"}, ::ZelsimOutput::Closed, kClosed},
                      OutputErrorCase{"WatchIntoBrokenPipe", {"watch"}, ::ZelsimOutput::BrokenPipe, kBroken},
                      OutputErrorCase{"TraceFollowOnDevFull", {"trace", "--follow"}, ::ZelsimOutput::DevFull, kFull},
                      OutputErrorCase{"TraceFollowClosed", {"trace", "--follow"}, ::ZelsimOutput::Closed, kClosed},
                      OutputErrorCase{
                          "TraceFollowIntoBrokenPipe", {"trace", "--follow"}, ::ZelsimOutput::BrokenPipe, kBroken}),
    [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
    const char* name;
    std::vector<std::string> args;
    int signal;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const StopCase& row, std::ostream* out)
{
    *out << row.name;
}

class ZelsimStop : public ZelsimOutput, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ZelsimStop, ExitsAtOnceWhileBlockedOnAFullPipe)
{
    // A full ring: far more than the pipe holds, so that trace --follow is
    // still printing it when the signal comes.
    MakeCalls(2000);
    ZelsimProcess running(GetParam().args, ::ZelsimOutput::StuckPipe);
    ASSERT_TRUE(running.WaitUntilOutputStalls(10s));

    ZelsimResult result = running.Stop(GetParam().signal);

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Commands, ZelsimStop,
                         ::testing::Values(StopCase{"WatchOnSigint", {"watch"}, SIGINT},
                                           StopCase{"WatchOnSigterm", {"watch"}, SIGTERM},
                                           StopCase{"TraceFollowOnSigint", {"trace", "--follow"}, SIGINT},
                                           StopCase{"TraceFollowOnSigterm", {"trace", "--follow"}, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

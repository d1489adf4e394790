// watch and trace --follow when the backplane file they show is removed or
// replaced under them: they must say so on stderr and go on with the file
// the path names now, or exit 1 saying why when that file cannot be used.

#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct FollowerCase {
    const char* name;
    std::vector<std::string> args;
    // watch redraws the screen, which would wipe a notice on stderr at once;
    // so it shows the notice under every frame as well.
    bool noticeUnderFrames;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const FollowerCase& row, std::ostream* out)
{
    *out << row.name;
}

class ZelsimFollowing : public ::testing::TestWithParam<FollowerCase> {
protected:
    void SetUp() override { backplane.Sim(); }

    // Writes the word to slot 1's outputs through the library, on the file
    // at path, from a child process: a caller of its own, whose opening
    // checks that path afresh, as a panel started then would.
    static void WriteOutputsInChild(const std::string& path, std::uint32_t word)
    {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("ZELSDK_BACKPLANE", path.c_str(), 1);
            PortHandle port = uart_Open(L"");
            ::_exit(port != nullptr && zel_WriteDO(port, 1, 16, word) != 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writing to " << path;
    }

    // Starts the command under test and waits until it shows the file.
    std::unique_ptr<ZelsimProcess> StartFollower()
    {
        WriteOutputsInChild(backplane.Path(), 0x11);
        auto follower = std::make_unique<ZelsimProcess>(GetParam().args);
        EXPECT_TRUE(follower->WaitForOutput("do_word=0x11", 10s));
        return follower;
    }

    static bool AppearsWithin(const std::string& path, std::chrono::milliseconds timeout)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        struct stat seen {};
        while (::lstat(path.c_str(), &seen) != 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    TempBackplane backplane;
};

TEST_P(ZelsimFollowing, GoesOnWithAReplacedFile)
{
    std::unique_ptr<ZelsimProcess> follower = StartFollower();
    std::string replacement = backplane.Directory() + "/replacement";
    WriteOutputsInChild(replacement, 0x4242);

    ASSERT_EQ(std::rename(replacement.c_str(), backplane.Path().c_str()), 0);

    EXPECT_TRUE(follower->WaitForOutput("do_word=0x4242", 10s));
    ZelsimResult result = follower->Stop(SIGINT);
    EXPECT_EQ(result.exitCode, 0);
    std::string notice = "backplane " + backplane.Path() + " was replaced; opening the new file\n";
    EXPECT_EQ(result.err, "zelsim: " + notice);
    EXPECT_EQ(result.out.find("\n" + notice) != std::string::npos, GetParam().noticeUnderFrames);
}

TEST_P(ZelsimFollowing, OpensARemovedFileAgain)
{
    std::unique_ptr<ZelsimProcess> follower = StartFollower();

    ASSERT_EQ(::unlink(backplane.Path().c_str()), 0);

    ASSERT_TRUE(AppearsWithin(backplane.Path(), 10s));
    WriteOutputsInChild(backplane.Path(), 0x77);
    EXPECT_TRUE(follower->WaitForOutput("do_word=0x77", 10s));
    ZelsimResult result = follower->Stop(SIGINT);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "zelsim: backplane " + backplane.Path() + " was removed; opening it again\n");
}

TEST_P(ZelsimFollowing, ExitsOneWhenTheNewFileIsRefused)
{
    std::unique_ptr<ZelsimProcess> follower = StartFollower();
    std::string junk = backplane.Directory() + "/junk";
    std::ofstream(junk) << "not a backplane\n";
    ASSERT_EQ(::chmod(junk.c_str(), 0600), 0);

    ASSERT_EQ(std::rename(junk.c_str(), backplane.Path().c_str()), 0);

    ZelsimResult result = follower->Finish();
    EXPECT_EQ(result.exitCode, 1);
    std::string noticed = "zelsim: backplane " + backplane.Path() + " was replaced; opening the new file\n";
    EXPECT_EQ(result.err.rfind(noticed + "zelsim: backplane " + backplane.Path() + " ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, ZelsimFollowing,
                         ::testing::Values(FollowerCase{"Watch", {"watch"}, true},
                                           FollowerCase{"TraceFollow", {"trace", "--follow"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

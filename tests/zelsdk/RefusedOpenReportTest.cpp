// A refused backplane makes uart_Open return NULL; the library says why on
// stderr, once for each path in a process, in the words zelsim uses for the
// same file, so that a panel's "Read DIO error" can be traced to its cause.
// Each case runs in a child process of its own, whose stderr is a pipe.

#include "ScopedEnv.h"
#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the opens in a child whose current folder is `folder`: each path in
// turn as ZELSDK_BACKPLANE, uart_Open on it. Its exit status is the number
// of opens that succeeded; its stderr is given back.
std::string StderrOfOpens(const std::string& folder, const std::vector<std::string>& paths, int& opened)
{
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        int succeeded = ::chdir(folder.c_str()) == 0 ? 0 : 100;
        for (const std::string& path : paths) {
            ::setenv("ZELSDK_BACKPLANE", path.c_str(), 1);
            if (PortHandle port = uart_Open(L"")) {
                uart_Close(port);
                ++succeeded;
            }
        }
        ::_exit(succeeded);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    opened = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

// What zelsim says of the backplane the environment names, after "zelsim: ".
std::string ZelsimWords(const std::string& path)
{
    ScopedEnv named("ZELSDK_BACKPLANE", path.c_str());
    ZelsimResult result = RunZelsim({"status"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    return result.err.substr(result.err.find(": ") + 2);
}

class RefusedOpenReport : public ::testing::Test {
protected:
    // A file others may write, which every program refuses.
    std::string WritableByOthers()
    {
        backplane.Handle();
        EXPECT_EQ(::chmod(backplane.Path().c_str(), 0666), 0);
        return backplane.Path();
    }

    TempBackplane backplane;
};

TEST_F(RefusedOpenReport, SaysWhyOnceForEachPathInZelsimsWords)
{
    const std::string refused = WritableByOthers();
    const std::string relative = "racks/test-rig";
    int opened = -1;

    std::string err = StderrOfOpens(backplane.Directory(), {refused, refused, relative, refused, relative}, opened);

    EXPECT_EQ(opened, 0);
    EXPECT_EQ(err, "libzelsdk: " + ZelsimWords(refused) + "libzelsdk: " + ZelsimWords(relative));
    EXPECT_NE(err.find("is writable by others"), std::string::npos) << err;
    EXPECT_NE(err.find("is a relative path"), std::string::npos) << err;
}

// Taken relative to wherever a program runs, it would be a file of each
// program's own: it is refused instead, and nothing is made.
TEST_F(RefusedOpenReport, ARelativePathMakesNothing)
{
    int opened = -1;
    StderrOfOpens(backplane.Directory(), {"racks/test-rig", "backplane-here"}, opened);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(DirectoryEntries(backplane.Directory()), std::vector<std::string>{});
}

// A usable file says nothing.
TEST_F(RefusedOpenReport, AUsableBackplaneIsSilent)
{
    int opened = -1;
    std::string err = StderrOfOpens(backplane.Directory(), {backplane.Path(), backplane.Path()}, opened);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(err, "");
}

} // namespace

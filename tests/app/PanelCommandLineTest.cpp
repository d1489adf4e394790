// The built iopanel run as a user runs it, before any window: with no
// display to show the panel on it says so in one line, with the ways to get
// one, and exits 1 rather than abort inside Qt; its command line takes
// --help and --version and refuses anything else.

#include "TestProcess.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct NoDisplayRow {
    const char* name;
    // Settings for env(1), which runs the panel with them.
    std::vector<std::string> environment;
    const char* missing; // what the line says is missing
};

void PrintTo(const NoDisplayRow& row, std::ostream* out)
{
    *out << row.name;
}

class PanelWithoutDisplay : public ::testing::TestWithParam<NoDisplayRow> {};

TEST_P(PanelWithoutDisplay, SaysSoInOneLineAndExitsOne)
{
    std::vector<std::string> argv{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    argv.insert(argv.end(), GetParam().environment.begin(), GetParam().environment.end());
    argv.push_back(IOPANEL_PATH);

    ProcessResult result = TestProcess(argv).Finish();

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("iopanel: no display to show the panel on: ") + GetParam().missing +
                              "; run it in a graphical session, over ssh -X, as 'xvfb-run iopanel', or with "
                              "QT_QPA_PLATFORM=offscreen for a test\n");
}

// Display 99 on a socket path that no X server has: nothing answers.
INSTANTIATE_TEST_SUITE_P(
    Environments, PanelWithoutDisplay,
    ::testing::Values(NoDisplayRow{"NoDisplayAtAll", {}, "DISPLAY is not set"},
                      NoDisplayRow{"XcbAskedForByName", {"QT_QPA_PLATFORM=xcb"}, "DISPLAY is not set"},
                      NoDisplayRow{"FirstOfAListOfPlatforms", {"QT_QPA_PLATFORM=xcb;offscreen"}, "DISPLAY is not set"},
                      NoDisplayRow{"DisplayThatDoesNotAnswer",
                                   {"DISPLAY=unix:/nonexistent/X11-socket:99"},
                                   "the X display unix:/nonexistent/X11-socket:99 cannot be reached"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelCommandLine, HelpTellsHowToGetADisplay)
{
    ProcessResult result = TestProcess({IOPANEL_PATH, "--help"}).Finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("Usage: iopanel\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("xvfb-run iopanel"), std::string::npos) << result.out;
}

TEST(PanelCommandLine, RefusesAnythingElse)
{
    ProcessResult result = TestProcess({IOPANEL_PATH, "--slot", "4"}).Finish();
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "iopanel: unexpected argument '--slot' (see iopanel --help)\n");
}

} // namespace

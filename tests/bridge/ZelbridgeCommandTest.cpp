// zelbridge as a command, before any device is reached: a rack file it
// refuses exits 2 and leaves the backplane exactly as it was, --check only
// checks, a slot holding a module no bridge put there refuses the whole
// rack, and a host name that does not resolve is named as such.

#include "TempBackplane.h"
#include "TestProcess.h"
#include "ZelsimProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace std::chrono_literals;

const std::string kRack = "[slot.3]\ntransport = \"tcp\"\nhost = \"127.0.0.1\"\nport = 1\nunit = 1\n"
                          "di_channels = 8\ndo_channels = 8\n\n"
                          "[slot.4]\ntransport = \"tcp\"\nhost = \"127.0.0.1\"\nport = 1\nunit = 2\n"
                          "di_channels = 8\ndo_channels = 8\n";

class ZelbridgeCommand : public ::testing::Test {
protected:
    std::string WriteRack(const std::string& text)
    {
        std::string path = backplane.Directory() + "/rack.toml";
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0600);
        return path;
    }

    ProcessResult Run(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{ZELBRIDGE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return TestProcess(argv).Finish();
    }

    TempBackplane backplane;
};

TEST_F(ZelbridgeCommand, CheckValidatesWithoutStarting)
{
    std::string path = WriteRack(kRack);
    ProcessResult result = Run({"--check", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, path + ": 2 bridged slots, no errors\n");
    struct stat status {};
    EXPECT_NE(::stat(backplane.Path().c_str(), &status), 0) << "--check made the backplane";
}

// The installed example, as a user copies it.
TEST_F(ZelbridgeCommand, TheExampleRackFilePassesTheCheck)
{
    std::ifstream example(EXAMPLE_RACK_FILE);
    std::string text((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    ProcessResult result = Run({"--check", WriteRack(text)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(ZelbridgeCommand, ARefusedFileExitsTwoAndLeavesTheBackplaneUntouched)
{
    backplane.Sim();
    std::string before = backplane.FileBytes();
    std::string path = WriteRack(kRack + "poll_ms = 1\n");
    ProcessResult result = Run({"--rack", path});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "zelbridge: " + path + ":16: poll_ms 1 is not 5 to 10000\n");
    EXPECT_TRUE(backplane.FileBytes() == before) << "the backplane changed";
}

TEST_F(ZelbridgeCommand, ASlotWithAModuleOfItsOwnRefusesTheWholeRack)
{
    backplane.Sim().InsertModule(4, 8, 8);
    std::string before = backplane.FileBytes();
    std::string path = WriteRack(kRack);
    ProcessResult result = Run({"--rack", path});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(path + ":9: slot 4 already holds a module the bridge did not put there"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(backplane.FileBytes() == before) << "the backplane changed";
}

TEST_F(ZelbridgeCommand, AMissingFileIsNamed)
{
    std::string path = backplane.Directory() + "/none.toml";
    ProcessResult result = Run({"--rack", path});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "zelbridge: " + path + ": cannot be opened: No such file or directory\n");
}

TEST_F(ZelbridgeCommand, RefusesUnknownArguments)
{
    ProcessResult result = Run({"--fast"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("unexpected argument '--fast'"), std::string::npos) << result.err;
}

// A name that does not resolve is not a device that refuses: the link's
// error says which it is.
TEST_F(ZelbridgeCommand, AHostNameThatDoesNotResolveIsNamed)
{
    backplane.Sim();
    std::string rack = "[slot.3]\ntransport = \"tcp\"\nhost = \"no-such-host.invalid\"\nunit = 1\n"
                       "di_channels = 8\ndo_channels = 8\n";
    TestProcess bridge({ZELBRIDGE_PATH, "--rack", WriteRack(rack)});
    EXPECT_TRUE(bridge.WaitForError("cannot connect: the host name does not resolve", 10s)) << bridge.Stop(SIGTERM).err;
    std::string shown = RunZelsim({"get", "3"}).out;
    EXPECT_NE(shown.find("last_error=\"cannot connect: the host name does not resolve\""), std::string::npos) << shown;
    EXPECT_EQ(bridge.Stop(SIGTERM).exitCode, 0);
}

} // namespace

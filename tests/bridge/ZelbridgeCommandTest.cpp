// zelbridge as a command, before any device is reached: a rack file it
// refuses exits 2 and leaves the backplane exactly as it was, --check only
// checks (the backplane's slots too, when it exists), a slot holding a
// module no bridge put there refuses the whole rack, output that cannot be
// written fails the command, and a host name that does not resolve is
// named as such.

#include "TempBackplane.h"
#include "TestProcess.h"
#include "ZelsimProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kRack = "[slot.3]\ntransport = \"tcp\"\nhost = \"127.0.0.1\"\nport = 1\nunit = 1\n"
                          "di_channels = 8\ndo_channels = 8\n\n"
                          "[slot.4]\ntransport = \"tcp\"\nhost = \"127.0.0.1\"\nport = 1\nunit = 2\n"
                          "di_channels = 8\ndo_channels = 8\n";

class ZelbridgeCommand : public ::testing::Test {
protected:
    // Writes the file with mode 0600 whatever the umask, so that its permissions are no reason to
    // refuse it.
    std::string WriteRack(const std::string& text)
    {
        std::string path = backplane.Directory() + "/rack.toml";
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0600);
        return path;
    }

    // Starts zelbridge with the arguments and returns its exit code and output once it has
    // finished. It suits only runs that end by themselves; a bridge that goes on running needs a
    // TestProcess that the test can stop.
    ProcessResult Run(const std::vector<std::string>& args, ChildStdout output = ChildStdout::Captured)
    {
        std::vector<std::string> argv{ZELBRIDGE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return TestProcess(argv, output).Finish();
    }

    TempBackplane backplane;
};

TEST_F(ZelbridgeCommand, CheckValidatesWithoutStarting)
{
    std::string path = WriteRack(kRack);
    ProcessResult result = Run({"--check", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The whole output is compared: the count is that of the slots in the file, here 3 and 4.
    EXPECT_EQ(result.out, path + ": 2 bridged slots, no errors\n");
    struct stat status {};
    // This test does not call Sim(), so a file at the backplane's path could only come from the
    // command.
    EXPECT_NE(::stat(backplane.Path().c_str(), &status), 0) << "--check made the backplane";
}

// The installed example, as a user copies it.
TEST_F(ZelbridgeCommand, TheExampleRackFilePassesTheCheck)
{
    std::ifstream example(EXAMPLE_RACK_FILE);
    // The extra parentheses around the first argument keep the line from being parsed as the
    // declaration of a function.
    std::string text((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
    // An example that cannot be opened reads as an empty text, so this stops the test before the
    // check runs on nothing.
    ASSERT_FALSE(text.empty());
    // Checked as a copy, which has mode 0600 whatever the mode of the example itself.
    ProcessResult result = Run({"--check", WriteRack(text)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(ZelbridgeCommand, ARefusedFileExitsTwoAndLeavesTheBackplaneUntouched)
{
    // Called for its effect alone: there has to be a backplane whose bytes can be compared before
    // and after.
    backplane.Sim();
    std::string before = backplane.FileBytes();
    // Only slot 4 is wrong, with a period below the minimum of 5, and still the file as a whole is
    // refused.
    std::string path = WriteRack(kRack + "poll_ms = 1\n");
    ProcessResult result = Run({"--rack", path});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "zelbridge: " + path + ":16: poll_ms 1 is not 5 to 10000\n");
    // Compared inside EXPECT_TRUE so that a failure does not print the binary content of both
    // copies.
    EXPECT_TRUE(backplane.FileBytes() == before) << "the backplane changed";
}

TEST_F(ZelbridgeCommand, ASlotWithAModuleOfItsOwnRefusesTheWholeRack)
{
    // The same numbers as kRack gives slot 4, so a difference in size cannot be the reason for the
    // refusal.
    backplane.Sim().InsertModule(4, 8, 8);
    std::string before = backplane.FileBytes();
    std::string path = WriteRack(kRack);
    ProcessResult result = Run({"--rack", path});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(path + ":9: slot 4 already holds a module the bridge did not put there"),
              std::string::npos)
        << result.err;
    // Slot 3 is free and listed first, so this also shows that nothing was set up for it before
    // slot 4 was found taken.
    EXPECT_TRUE(backplane.FileBytes() == before) << "the backplane changed";
}

// A run would refuse it, so the check does too, and leaves the module be.
TEST_F(ZelbridgeCommand, CheckFindsASlotWithAModuleOfItsOwn)
{
    backplane.Sim().InsertModule(3, 8, 8);
    std::string before = backplane.FileBytes();
    std::string path = WriteRack(kRack);
    ProcessResult result = Run({"--check", path});
    EXPECT_EQ(result.exitCode, 2);
    // The line that reports no errors must not appear before the refusal.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(path + ":1: slot 3 already holds a module the bridge did not put there"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(backplane.FileBytes() == before) << "the backplane changed";
}

// Pointed at the example beside the built program, which is there to copy.
TEST_F(ZelbridgeCommand, AMissingFileIsNamedWithTheExampleToStartFrom)
{
    std::string path = backplane.Directory() + "/none.toml";
    std::string program = ZELBRIDGE_PATH;
    // Replaces the program's file name: /build/zelbridge gives /build/rack.example.toml. The path
    // must contain a slash for this to work.
    std::string example = program.substr(0, program.rfind('/')) + "/rack.example.toml";
    ProcessResult result = Run({"--rack", path});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "zelbridge: " + path +
                              ": cannot be opened: No such file or directory; copy and edit the example: " + example +
                              "\n");
    // The advice is of use only if the file it names exists.
    EXPECT_TRUE(std::ifstream(example).good()) << example;
}

// Installed, the example is in zelsdk-tools' documentation folder under the
// prefix the program runs from, named without a "bin/.." in the way.
TEST_F(ZelbridgeCommand, AnInstalledZelbridgeNamesTheInstalledExample)
{
    const std::filesystem::path prefix = backplane.Directory() + "/usr";
    const std::filesystem::path documentation = prefix / "share/doc/zelsdk-tools";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(documentation);
    std::filesystem::copy_file(ZELBRIDGE_PATH, prefix / "bin/zelbridge");
    std::filesystem::copy_file(EXAMPLE_RACK_FILE, documentation / "rack.example.toml");
    std::string path = backplane.Directory() + "/none.toml";

    ProcessResult result = TestProcess({(prefix / "bin/zelbridge").string(), "--rack", path}).Finish();

    EXPECT_EQ(result.exitCode, 2);
    const std::filesystem::path example = std::filesystem::canonical(documentation) / "rack.example.toml";
    EXPECT_NE(result.err.find("; copy and edit the example: " + example.string() + "\n"), std::string::npos)
        << result.err;
}

struct UnreadableRackRow {
    const char* name;
    std::vector<std::string> args; // the rack file's option, without the path
};

void PrintTo(const UnreadableRackRow& row, std::ostream* out)
{
    *out << row.name;
}

// Both tests below run once for each option, so --check and --rack are held to the same limits on
// the file.
class UnreadableRackFile : public ZelbridgeCommand, public ::testing::WithParamInterface<UnreadableRackRow> {};

// Neither waits for a writer that may never come: a FIFO at the path is
// refused at once.
TEST_P(UnreadableRackFile, AFifoIsRefusedWithoutWaiting)
{
    std::string path = backplane.Directory() + "/rack.toml";
    // Opening a FIFO for reading normally blocks until a writer opens it, and this test provides
    // none.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::vector<std::string> args = GetParam().args;
    args.push_back(path);
    ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 2) << "-1: it waited on the FIFO";
    EXPECT_EQ(result.err, "zelbridge: " + path + ": is not a regular file\n");
}

TEST_P(UnreadableRackFile, AFileOverOneMebibyteIsRefused)
{
    std::vector<std::string> args = GetParam().args;
    // The filler is one long TOML comment on a line of its own, so the text stays valid and only
    // its size is wrong. The filler alone is exactly 1 MiB; kRack in front takes the file over it.
    args.push_back(WriteRack(kRack + std::string(1024 * 1024, '#')));
    ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(": is larger than 1 MiB\n"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Options, UnreadableRackFile,
                         ::testing::Values(UnreadableRackRow{"Check", {"--check"}},
                                           UnreadableRackRow{"Rack", {"--rack"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// One way of losing stdout, for one of two commands that print to it. The reason is the system's
// text for the error that the write meets.
struct LostOutputRow {
    const char* name;
    bool checkTheRack; // else --help
    ChildStdout output;
    const char* reason;
};

void PrintTo(const LostOutputRow& row, std::ostream* out)
{
    *out << row.name;
}

class LostOutput : public ZelbridgeCommand, public ::testing::WithParamInterface<LostOutputRow> {};

TEST_P(LostOutput, FailsTheCommand)
{
    // The help needs no rack file, so one is written only for the rows that check it.
    std::vector<std::string> args{"--help"};
    if (GetParam().checkTheRack)
        args = {"--check", WriteRack(kRack)};
    ProcessResult result = Run(args, GetParam().output);
    // 1 sets lost output apart from a refused file or argument, which exits 2.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, std::string("zelbridge: cannot write to stdout: ") + GetParam().reason + "\n");
}

// Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. The row for
// the broken pipe expects a message and exit code 1, so the command has to outlive the signal.
// Buffered output may meet the error only when it is flushed, so success cannot be judged before
// that.
INSTANTIATE_TEST_SUITE_P(
    Outputs, LostOutput,
    ::testing::Values(LostOutputRow{"CheckOnDevFull", true, ChildStdout::DevFull, "No space left on device"},
                      LostOutputRow{"CheckIntoBrokenPipe", true, ChildStdout::BrokenPipe, "Broken pipe"},
                      LostOutputRow{"HelpOnDevFull", false, ChildStdout::DevFull, "No space left on device"},
                      LostOutputRow{"HelpClosed", false, ChildStdout::Closed, "Bad file descriptor"}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused with the same exit code as a bad rack file, and the message has to quote the argument.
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
    // The top-level domain .invalid is reserved so that no name under it resolves.
    std::string rack = "[slot.3]\ntransport = \"tcp\"\nhost = \"no-such-host.invalid\"\nunit = 1\n"
                       "di_channels = 8\ndo_channels = 8\n";
    // Not started through Run: the bridge keeps running after the failed connection, until the
    // test stops it.
    TestProcess bridge({ZELBRIDGE_PATH, "--rack", WriteRack(rack)});
    // The text after << is evaluated only on a failure, so on success the bridge is still running
    // for the query below.
    EXPECT_TRUE(bridge.WaitForError("cannot connect: the host name does not resolve", 10s)) << bridge.Stop(SIGTERM).err;
    // Asked after the error was seen on stderr and before the bridge is stopped, so zelsim shows
    // the link as the running bridge reports it.
    std::string shown = RunZelsim({"get", "3"}).out;
    EXPECT_NE(shown.find("last_error=\"cannot connect: the host name does not resolve\""), std::string::npos) << shown;
    // An unreachable device does not count as a failure of the bridge: SIGTERM still ends it with
    // 0.
    EXPECT_EQ(bridge.Stop(SIGTERM).exitCode, 0);
}

} // namespace

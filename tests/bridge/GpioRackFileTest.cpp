// The keys of a gpio slot in the rack file: what they default to, what
// zelsim is shown of them, and a table of the files they refuse, each
// naming the line and the problem. No chip is present here, so the lines
// are not looked up (that is tested in the guest, tests/gpio).

#include "RackFile.h"
#include "TempBackplane.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace {

const std::string kGpioSlot = "[slot.2]\ntransport = \"gpio\"\nchip = \"no-such-chip\"\n";

class GpioRackFile : public ::testing::Test {
protected:
    // Each call writes the same rack.toml in the test's own directory, so a second call in one
    // test would replace the first file.
    std::string Write(const std::string& text)
    {
        std::string path = directory.Directory() + "/rack.toml";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its mode is set and the loader opens it.
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0600);
        return path;
    }

    // Only its directory is used here; no slot of the backplane is touched.
    TempBackplane directory;
};

TEST_F(GpioRackFile, TakesTheChannelsFromTheLinesAndFillsInTheDefaults)
{
    std::string error;
    // The text gives no channel counts: they come from the lengths of the two lists, five inputs
    // and three outputs. A list may mix offsets and names, as the outputs do here.
    std::optional<bridge::RackFile> rack =
        bridge::LoadRackFile(Write(kGpioSlot + "di_lines = [0, 1, 2, 3, 8]\ndo_lines = [\"LAMP\", 5, 6]\n"), error);
    // Stops the test when loading failed, since the lines below dereference the optional.
    ASSERT_TRUE(rack) << error;
    const bridge::RackFileSlot& rackSlot = rack->slots.at(0);
    EXPECT_EQ(rackSlot.transport, bridge::Transport::Gpio);
    EXPECT_EQ(rackSlot.diChannels, 5);
    EXPECT_EQ(rackSlot.doChannels, 3);
    // A gpio slot has its own default here; a tcp slot that names no poll_ms gets 20.
    EXPECT_EQ(rackSlot.pollMs, 100);
    EXPECT_FALSE(rackSlot.gpio.diActiveLow);
    EXPECT_EQ(rackSlot.gpio.diBias, bridge::GpioBias::AsIs);
    EXPECT_EQ(rackSlot.gpio.doDrive, bridge::GpioDrive::PushPull);
    EXPECT_EQ(rackSlot.gpio.doInitial, 0u);
    EXPECT_EQ(rackSlot.gpio.doLines.at(0).fileLine, 5);
    // Offsets 0, 1, 2, 3 are shown as the run 0-3, while the pair 5,6 is written out and a name
    // stays as given.
    EXPECT_EQ(rackSlot.EndpointText(), "gpio no-such-chip di 0-3,8 do LAMP,5,6");
}

TEST_F(GpioRackFile, ReadsHowTheLinesAreRequested)
{
    std::string error;
    // Each key is given a value other than its default, so a key that was read but not stored
    // would show.
    std::optional<bridge::RackFile> rack = bridge::LoadRackFile(
        Write(kGpioSlot + "di_lines = [0]\ndo_lines = [1, 2]\ndi_active_low = true\ndo_active_low = true\n"
                          "di_bias = \"pull-up\"\ndo_drive = \"open-source\"\ndo_initial = 0x3\npoll_ms = 5\n"),
        error);
    ASSERT_TRUE(rack) << error;
    const bridge::RackFileSlot& rackSlot = rack->slots.at(0);
    EXPECT_TRUE(rackSlot.gpio.diActiveLow);
    EXPECT_TRUE(rackSlot.gpio.doActiveLow);
    EXPECT_EQ(rackSlot.gpio.diBias, bridge::GpioBias::PullUp);
    EXPECT_EQ(rackSlot.gpio.doDrive, bridge::GpioDrive::OpenSource);
    // Two outputs make a word of two bits, so 0x3 switches both on and is the largest value they
    // allow.
    EXPECT_EQ(rackSlot.gpio.doInitial, 3u);
    // 5 is the lowest poll_ms accepted, so this also checks that the bound itself is included.
    EXPECT_EQ(rackSlot.pollMs, 5);
}

struct RefusedCase {
    std::string name;
    std::string text;
    std::string expected; // ":LINE: problem", after the path
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase.
void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << row.name;
}

// The fixture is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class RefusedGpioSlot : public GpioRackFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedGpioSlot, NamesTheLineAndTheProblem)
{
    std::string path = Write(GetParam().text);
    std::string error;
    // An expectation rather than an assertion, so that the message is still compared when the file
    // is wrongly accepted.
    EXPECT_FALSE(bridge::LoadRackFile(path, error));
    // The whole message is compared, so rewording one in the loader means changing its row here.
    EXPECT_EQ(error, path + GetParam().expected);
}

const std::string kLines = "di_lines = [0]\ndo_lines = [1]\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedGpioSlot,
    ::testing::Values(
        RefusedCase{"ChannelCountsAreTheLines", kGpioSlot + kLines + "di_channels = 1\n",
                    ":6: di_channels is only for transport \"tcp\" or \"rtu\""},
        RefusedCase{"NoUnit", kGpioSlot + kLines + "unit = 1\n", ":6: unit is only for transport \"tcp\" or \"rtu\""},
        RefusedCase{"NoTimeout", kGpioSlot + kLines + "timeout_ms = 100\n",
                    ":6: timeout_ms is only for transport \"tcp\" or \"rtu\""},
        RefusedCase{"AKeyOfTcp", kGpioSlot + kLines + "host = \"a\"\n", ":6: host is only for transport \"tcp\""},
        RefusedCase{"AGpioKeyOnTcp",
                    "[slot.4]\ntransport = \"tcp\"\nhost = \"a\"\nunit = 1\ndi_channels = 1\ndo_channels = 1\n"
                    "di_lines = [0]\n",
                    ":7: di_lines is only for transport \"gpio\""},
        RefusedCase{"MissingChip", "[slot.2]\ntransport = \"gpio\"\n" + kLines, ":1: missing chip"},
        RefusedCase{"EmptyChip", "[slot.2]\ntransport = \"gpio\"\nchip = \"\"\n" + kLines,
                    ":3: chip must be a non-empty string: the chip's label, name or path"},
        RefusedCase{"MissingOutputs", kGpioSlot + "di_lines = [0]\n", ":1: missing do_lines"},
        RefusedCase{"NoEntries", kGpioSlot + "di_lines = []\ndo_lines = [1]\n",
                    ":4: di_lines must have 1 to 32 entries"},
        RefusedCase{"ThirtyThreeEntries",
                    kGpioSlot + "di_lines = [0]\ndo_lines = [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,"
                                "22,23,24,25,26,27,28,29,30,31,32,33]\n",
                    ":5: do_lines must have 1 to 32 entries"},
        RefusedCase{"NotAList", kGpioSlot + "di_lines = 0\ndo_lines = [1]\n",
                    ":4: di_lines must be an array of line offsets or names"},
        RefusedCase{"NeitherOffsetNorName", kGpioSlot + "di_lines = [0]\ndo_lines = [\n  1,\n  true,\n]\n",
                    ":7: do_lines entries must be line offsets or line names"},
        RefusedCase{"NegativeOffset", kGpioSlot + "di_lines = [-1]\ndo_lines = [1]\n",
                    ":4: di_lines: offset -1 is not 0 to 65535"},
        RefusedCase{"ALineTwiceInOneList", kGpioSlot + "di_lines = [\"A\", \"A\"]\ndo_lines = [1]\n",
                    ":4: line \"A\" is listed twice"},
        RefusedCase{"ALineAsInputAndOutput", kGpioSlot + "di_lines = [1]\ndo_lines = [1]\n",
                    ":5: line 1 is listed twice"},
        RefusedCase{"ActiveLowNotAFlag", kGpioSlot + kLines + "di_active_low = 1\n",
                    ":6: di_active_low must be true or false"},
        RefusedCase{"UnknownBias", kGpioSlot + kLines + "di_bias = \"pull-sideways\"\n",
                    ":6: di_bias \"pull-sideways\" is not one of \"as-is\", \"disable\", \"pull-up\", \"pull-down\""},
        RefusedCase{"UnknownDrive", kGpioSlot + kLines + "do_drive = 1\n",
                    ":6: do_drive must be one of \"push-pull\", \"open-drain\", \"open-source\""},
        RefusedCase{"InitialBeyondTheOutputs", kGpioSlot + "di_lines = [0]\ndo_lines = [1, 2]\ndo_initial = 4\n",
                    ":6: do_initial must be a word of the 2 do_lines, 0 to 3"},
        RefusedCase{"PollTooSlow", kGpioSlot + kLines + "poll_ms = 10001\n", ":6: poll_ms 10001 is not 5 to 10000"},
        RefusedCase{"OneLineInTwoSlots",
                    kGpioSlot + kLines + "[slot.3]\ntransport = \"gpio\"\nchip = \"no-such-chip\"\n" +
                        "di_lines = [7]\ndo_lines = [0]\n",
                    ":10: line 0 of chip no-such-chip is used already, in slot 2 at line 4"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

} // namespace

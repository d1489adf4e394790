// zelsim run --vcd DIR: a failing case's timing diagram, named after the
// case, named in the plain, TAP and JUnit reports, and read back by
// sigrok-cli and vcd2fst with the case's pulse and pumpctl's write on it; a
// DIR that cannot be made refused before anything runs.

#include "ScopedEnv.h"
#include "TempBackplane.h"
#include "VcdReadBack.h"
#include "ZelsimProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// pumpctl turns the pump on at the start button's pulse, which the case
// does not expect: it fails at its second step.
constexpr const char* kFailingScenario = R"(name = "pump started"

[rack]
slot.1 = { di_channels = 16, do_channels = 16 }

[program]
command = ["pumpctl", "1"]
ready = "ready"

[[case]]
name = "start \"pump\" / 1"
steps = [
  { pulse_di = { slot = 1, channel = 1 } },
  { expect = { slot = 1, do = "0x0", mask = "0x1", for_ms = 200 } },
]
)";

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class RunDiagram : public ::testing::Test {
protected:
    void SetUp() override
    {
        backplane.Sim();
        std::ofstream(scenario) << kFailingScenario;
    }

    TempBackplane backplane;
    std::string scenario = backplane.Directory() + "/pump.toml";
    std::string path = std::string(PUMPCTL_DIR) + ":" + std::getenv("PATH");
    ScopedEnv pathWithPumpctl{"PATH", path.c_str()};
};

TEST_F(RunDiagram, AFailingCasesDiagramIsNamedInEachReportAndReadsBack)
{
    std::string folder = backplane.Directory() + "/diagrams/run";
    std::string junit = backplane.Directory() + "/report.xml";
    ZelsimResult plain = RunZelsim({"run", "--vcd", folder, "--junit", junit, scenario});
    ASSERT_EQ(plain.exitCode, 1) << plain.out << plain.err;
    std::string diagram = folder + "/start_pump_1.vcd";
    EXPECT_NE(plain.out.find("    timing diagram: " + diagram + "\n"), std::string::npos) << plain.out;
    EXPECT_NE(ReadFile(junit).find("[[ATTACHMENT|" + diagram + "]]"), std::string::npos) << ReadFile(junit);
    struct stat made {};
    ASSERT_EQ(::stat(folder.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0755u);

    SigrokReading reading = ReadWithSigrok(diagram);
    ASSERT_TRUE(reading.read) << reading.complaint;
    EXPECT_EQ(Vcd2fstComplaint(diagram), "");
    // The pulse of the start button, then the pump on, written by pumpctl.
    auto pulse = ChangesOf(reading, "slot1_di1");
    ASSERT_EQ(pulse.size(), 3u);
    EXPECT_EQ(pulse[1].second, '1');
    EXPECT_EQ(pulse[2], (std::pair<std::uint64_t, char>{pulse[1].first + 1, '0'}));
    auto pump = ChangesOf(reading, "slot1_do1");
    ASSERT_GE(pump.size(), 2u);
    EXPECT_EQ(pump[1].second, '1');
    EXPECT_GE(pump[1].first, pulse[1].first);
    auto writer = std::find_if(reading.wires.begin(), reading.wires.end(),
                               [](const std::string& wire) { return wire.starts_with("pumpctl_"); });
    ASSERT_NE(writer, reading.wires.end());
    EXPECT_EQ(ChangesOf(reading, *writer)[1], (std::pair<std::uint64_t, char>{pump[1].first, '1'}));
    // The file lasts until the case ended, when the hold was broken.
    EXPECT_GT(reading.lastTime, pump[1].first);

    ZelsimResult tap = RunZelsim({"run", "--tap", "--vcd", folder, scenario});
    EXPECT_NE(tap.out.find("  timing_diagram: '" + diagram + "'\n"), std::string::npos) << tap.out;
}

TEST_F(RunDiagram, AFolderThatCannotBeMadeIsRefusedBeforeAnythingRuns)
{
    std::string file = backplane.Directory() + "/file";
    std::ofstream(file) << "";
    for (const std::string& folder : {file, file + "/below"}) {
        ZelsimResult result = RunZelsim({"run", "--vcd", folder, scenario});
        EXPECT_EQ(result.exitCode, 2) << folder << result.err;
        EXPECT_EQ(result.out, "") << folder;
        EXPECT_NE(result.err.find("run: --vcd " + folder + ": "), std::string::npos) << result.err;
    }
}

} // namespace

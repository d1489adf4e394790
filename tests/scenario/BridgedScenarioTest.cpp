// zelsim run on a slot bridged by the real zelbridge to the pymodbus test
// device over Modbus TCP: the same scenario file that tests a program on the
// simulated rack reads the device's inputs and writes its outputs, and a
// file that wants a simulated module where the bridge keeps one is refused
// before its case runs.

#include "BridgeFixture.h"
#include "ScopedEnv.h"
#include "ZelsimProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class BridgedScenario : public BridgeFixture {
protected:
    BridgedScenario() : BridgeFixture(Link::Tcp, RackTiming{}) {}

    std::string path = std::string(PUMPCTL_DIR) + ":" + std::getenv("PATH");
    ScopedEnv pathWithPumpctl{"PATH", path.c_str()};
};

TEST_F(BridgedScenario, ReadsTheDevicesInputsAndWritesItsOutputs)
{
    ASSERT_EQ(SetInputs(1, 0x5), "ok");
    ZelsimResult result = RunZelsim({"run", std::string(SCENARIO_DIR) + "/bridged.toml"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("1 case: 1 passed, 0 failed\n"), std::string::npos) << result.out;
    EXPECT_EQ(Coils(1), "0x2") << "the write reached the device";
    EXPECT_EQ(result.err, "zelsim: case \"the device's inputs are read and its outputs written\": slot 4 is bridged "
                          "and not put back: the case left its outputs at 0x2 (0x0 before)\n");
    EXPECT_TRUE(backplane.Sim().Config(kFirstSlot).bridged) << "the device's slot is left to the bridge";
}

TEST_F(BridgedScenario, RefusesASimulatedModuleWhereTheBridgeKeepsOne)
{
    std::string file = backplane.Directory() + "/simulated.toml";
    std::ofstream(file) << "[rack]\nslot.4 = { di_channels = 8, do_channels = 8 }\n"
                           "[[case]]\nname = \"sets inputs\"\nsteps = [ { set_di = { slot = 4, word = 1 } } ]\n";
    ZelsimResult result = RunZelsim({"run", file});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("ERROR case \"sets inputs\": the rack cannot be set up: slot 4 is bridged by "
                              "zelbridge pid "),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("step 1"), std::string::npos) << "no step ran";
    EXPECT_EQ(Coils(1), "0x0");
}

} // namespace

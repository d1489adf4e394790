// A Modbus client's write through `zelsim serve` on the timing diagram:
// mbpoll sets an output, which rises at the step of the server's record,
// and the server has a wire of its own pulsed there, known by its pid: the
// name the server's records give is the server's to choose.

#include "ServedBackplane.h"
#include "VcdReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Changes = std::vector<std::pair<std::uint64_t, char>>;

TEST(ServeDiagram, AClientsWriteRisesAtTheServersRecord)
{
    ServedBackplane served;
    // A record before the write, so that the write is not at the window's start.
    ASSERT_TRUE(served.Backplane().Sim().SetInputs(1, 0x1));
    ASSERT_EQ(served.Mbpoll(1, {"-t", "0", "-r", "1"}, {"1"}).exitCode, 0);
    backplane::TraceBatch trace = served.Backplane().Handle().WholeTrace();
    auto write = std::find_if(trace.changes.begin(), trace.changes.end(), [](const backplane::ChangeEvent& change) {
        return change.kind == backplane::ChangeKind::WriteDo && change.slot == 1;
    });
    ASSERT_NE(write, trace.changes.end());

    SigrokReading reading = TraceDiagram(served.Backplane().Directory(), {"--slot", "1"});
    ASSERT_TRUE(reading.read) << reading.complaint;
    std::uint64_t step = DiagramStep(write->time, OldestRecordTime(trace));
    EXPECT_EQ(ChangesOf(reading, "slot1_do2"), (Changes{{0, '0'}, {step, '1'}}));
    EXPECT_EQ(ChangesOf(reading, "slot1_do1"), (Changes{{0, '0'}}));
    std::string suffix = "_" + std::to_string(write->pid);
    auto writer = std::find_if(reading.wires.begin(), reading.wires.end(),
                               [&suffix](const std::string& wire) { return wire.ends_with(suffix); });
    ASSERT_NE(writer, reading.wires.end());
    EXPECT_EQ(ChangesOf(reading, *writer), (Changes{{0, '0'}, {step, '1'}, {step + 1, '0'}}));
}

} // namespace

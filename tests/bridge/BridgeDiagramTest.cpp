// A bridged input change on the timing diagram: the pymodbus device's
// inputs change, zelbridge's poll finds them, and zelsim trace --vcd draws
// the slot's inputs rising at the step of the bridge's record.

#include "BridgeFixture.h"
#include "VcdReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Changes = std::vector<std::pair<std::uint64_t, char>>;

class BridgedDiagram : public BridgeFixture {
protected:
    BridgedDiagram() : BridgeFixture(Link::Tcp, RackTiming{}) {}
};

TEST_F(BridgedDiagram, TheDevicesInputsRiseAtTheBridgesRecord)
{
    ASSERT_EQ(SetInputs(1, 0x5), "ok");
    ASSERT_TRUE(InputsBecome(kFirstSlot, 0x5));
    backplane::TraceBatch trace = backplane.Handle().WholeTrace();
    auto found = std::find_if(trace.changes.begin(), trace.changes.end(), [](const backplane::ChangeEvent& change) {
        return change.kind == backplane::ChangeKind::DeviceLevels && change.slot == kFirstSlot &&
               backplane::PackedDi(change.levels.after) == 0x5;
    });
    ASSERT_NE(found, trace.changes.end());

    SigrokReading reading = TraceDiagram(backplane.Directory(), {"--slot", std::to_string(kFirstSlot)});
    ASSERT_TRUE(reading.read) << reading.complaint;
    std::uint64_t step = DiagramStep(found->time, OldestRecordTime(trace));
    for (const char* wire : {"slot4_di1", "slot4_di3"}) {
        Changes changes = ChangesOf(reading, wire);
        ASSERT_GE(changes.size(), 2u) << wire;
        EXPECT_EQ(changes.back(), (std::pair<std::uint64_t, char>{step, '1'})) << wire;
        EXPECT_EQ(changes[changes.size() - 2].second, '0') << wire;
    }
    EXPECT_EQ(ChangesOf(reading, "slot4_di2").back().second, '0');
}

} // namespace

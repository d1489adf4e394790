// What `zelsim serve` leaves in the trace for a real client (pymodbus):
// each change a request made, as zelsim serve's, by the server's process,
// with the address and port the client's connection came from; a read or a
// refused write leaves nothing.

#include "ServedBackplane.h"
#include "TracedChanges.h"

#include "ModbusMap.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using modbus_map::CoilOf;
using modbus_map::kDiWordRegister;
using modbus_map::kDoWordRegister;
using modbus_map::kLatchClearRegister;

// Each row is one request by a real client, with the reply it should get and the trace lines it
// should leave. The test starts a server, sends the request, then reads the trace and matches it
// line by line, in order. The client's port is known only after the request, so rows leave it out
// and the test appends it to each expected line.
struct ServedChangeCase {
    const char* name;
    const char* operation;
    int address;
    // The values to write, or for a read the number of channels.
    std::vector<int> args;
    // What the client makes of the answer, as text: ok, the values read, or the exception's
    // number.
    std::string reply;
    // Each change's line after the time, pid and tid, up to its client.
    std::vector<std::string> changes;
};

// Keeps failure messages to the row's name; the test names come from the lambda at the end.
std::ostream& operator<<(std::ostream& out, const ServedChangeCase& row)
{
    return out << row.name;
}

class ServedChange : public ::testing::TestWithParam<ServedChangeCase> {};

// On slot 1 of the default rack, a 16/16 module.
TEST_P(ServedChange, IsRecordedAsTheClientsFromItsAddressAndPort)
{
    const ServedChangeCase& row = GetParam();
    ServedBackplane served;

    ServedBackplane::PortedReply reply = served.PymodbusFromPort(1, row.operation, row.address, row.args);

    // Checked first, so that a request that went wrong is reported as such and not as a missing
    // trace line.
    ASSERT_EQ(reply.reply, row.reply);
    ASSERT_NE(reply.fromPort, "");
    std::vector<TracedChange> changes = TracedChanges();
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same position.
    // For the rows without changes this is the whole check.
    ASSERT_EQ(changes.size(), row.changes.size());
    for (std::size_t at = 0; at < changes.size(); ++at) {
        EXPECT_EQ(changes[at].text, row.changes[at] + " client=127.0.0.1:" + reply.fromPort);
        // The pid has to be that of the server, which made the change, and not of the client that
        // asked for it.
        EXPECT_EQ(changes[at].pid, std::to_string(served.ServerPid()));
    }
}

// In a write_do line, channels masks what the request addressed and do gives the levels. Three
// coils from channel 2 address bits 1 to 3, 0xe, and the values 1, 0, 1 set bits 1 and 3, 0xa. A
// register write addresses all 16 outputs, 0xffff. Writing all five registers is one request but
// three changes, traced as outputs, inputs, then latches. Channel 17 is past the module's last,
// hence exception 2 and no line.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServedChange,
    ::testing::Values(
        ServedChangeCase{"WriteCoil",
                         "write-coil",
                         CoilOf(3),
                         {1},
                         "ok",
                         {"event=write_do source=serve slot=1 channels=0x4 do=0x4"}},
        ServedChangeCase{"WriteCoils",
                         "write-coils",
                         CoilOf(2),
                         {1, 0, 1},
                         "ok",
                         {"event=write_do source=serve slot=1 channels=0xe do=0xa"}},
        ServedChangeCase{"WriteTheDoWordsLowHalf",
                         "write-register",
                         kDoWordRegister + 1,
                         {0x12},
                         "ok",
                         {"event=write_do source=serve slot=1 channels=0xffff do=0x12"}},
        ServedChangeCase{"WriteTheDiWordsLowHalf",
                         "write-register",
                         kDiWordRegister + 1,
                         {0x9},
                         "ok",
                         {"event=set_di source=serve slot=1 di=0x9"}},
        ServedChangeCase{"ClearTheLatches",
                         "write-register",
                         kLatchClearRegister,
                         {1},
                         "ok",
                         {"event=clear_latches source=serve slot=1"}},
        ServedChangeCase{"WriteEveryHoldingRegister",
                         "write-registers",
                         kDoWordRegister,
                         {0, 0x3, 0, 0x5, 1},
                         "ok",
                         {"event=write_do source=serve slot=1 channels=0xffff do=0x3",
                          "event=set_di source=serve slot=1 di=0x5", "event=clear_latches source=serve slot=1"}},
        ServedChangeCase{
            "ReadCoilsChangeNothing", "read-coils", CoilOf(1), {16}, "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", {}},
        ServedChangeCase{"ARefusedWriteChangesNothing", "write-coil", CoilOf(17), {1}, "exception 2", {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// `zelsim serve` as Modbus clients see it: pymodbus and mbpoll, programs
// nobody here wrote, read and drive the rack; what they change is checked
// on the backplane, as `zelsim get` shows it.

#include "ServedBackplane.h"
#include "TestProcess.h"

#include "ModbusMap.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using backplane::FaultCall;
using modbus_map::CoilOf;
using modbus_map::DiscreteInputOf;
using modbus_map::FirstRegisterOf;
using modbus_map::InputWord;
using modbus_map::kDiWordRegister;
using modbus_map::kDoWordRegister;
using modbus_map::kHoldingRegisterCount;
using modbus_map::kInputRegisterCount;
using modbus_map::kLatchClearRegister;

// The input-register map opens with the DI word, so a read of kInputRegisterCount registers from
// here covers the whole map.
constexpr int kFirstInputRegister = FirstRegisterOf(InputWord::Di);

// The slot line of `zelsim get` for the slot.
std::string GetLine(int slot)
{
    // The exit code and error text are not looked at here; a failed `zelsim get` shows only as a
    // line that differs from the expected one.
    ZelsimResult result = RunZelsim({"get", std::to_string(slot)});
    // With no newline in the output, find gives npos and substr keeps the whole text.
    return result.out.substr(0, result.out.find('\n'));
}

// Builds the expected `zelsim get` line, to be compared character for character, so the order and
// spelling of the fields matter. The defaults describe slot 1, a 16-channel module with loopback
// off; the slot 2 rows pass "32", "2" and "on". One channel count serves for both inputs and
// outputs.
std::string SlotLine(const std::string& words, const std::string& channels = "16", const std::string& slot = "1",
                     const std::string& loopback = "off")
{
    return "slot=" + slot + " di_channels=" + channels + " do_channels=" + channels + " " + words +
           " loopback=" + loopback;
}

// Expected after a refused write: no level moved and no latch was set. A change that was made and
// then undone would still show in a latch.
const std::string kUntouchedSlot1 = SlotLine("di=0x0 do=0x0 di_high=0x0 di_low=0x0 do_high=0x0 do_low=0x0");

// One exchange with the server: the rack is prepared, one pymodbus operation runs, and its printed
// reply is compared as a whole. The unit is also the slot number that `zelsim get` is asked for.
struct ClientCase {
    const char* name;
    std::function<void(const backplane::Backplane&)> setup;
    int unit;
    const char* operation;
    int address;
    std::vector<int> args;
    std::string reply;     // what modbus_client.py prints
    std::string slotAfter; // the unit's `zelsim get` line after, or empty for no check
};

// PrintToStringParamName builds the test's name from this output, so a row's name must hold only
// letters, digits and underscores and must be unique within its suite.
std::ostream& operator<<(std::ostream& out, const ClientCase& row)
{
    return out << row.name;
}

// Rows that need no preparation pass this, because calling an empty std::function would throw.
void NoSetup(const backplane::Backplane&) {}

// Holds nothing shared: each row's test makes its own ServedBackplane, so levels, latches and
// faults do not carry over between rows.
class PymodbusClient : public ::testing::TestWithParam<ClientCase> {};

TEST_P(PymodbusClient, GetsTheReplyAndLeavesTheSlot)
{
    const ClientCase& row = GetParam();
    ServedBackplane served;
    // The setup changes the backplane directly and not through Modbus, so a row's reply shows what
    // the server makes of state it did not write itself.
    row.setup(served.Backplane().Handle());
    // EXPECT and not ASSERT, so that a wrong reply still lets the slot be checked below.
    EXPECT_EQ(served.Pymodbus(row.unit, row.operation, row.address, row.args), row.reply);
    if (!row.slotAfter.empty()) {
        EXPECT_EQ(GetLine(row.unit), row.slotAfter);
    }
}

// Bits come back lowest channel first: outputs 0x5 read as coils 1 to 4 give "1 0 1 0", and 0x8000
// is channel 16, the second of the two coils read from 15. Words take two registers, high half
// first: 0x12345678 reads as 4660 (0x1234) and 22136 (0x5678). In that row the DI word shows the
// same value as the DO word, since slot 2 is in loopback.
INSTANTIATE_TEST_SUITE_P(
    Reads, PymodbusClient,
    ::testing::Values(
        ClientCase{"CoilsAreTheOutputs",
                   [](const backplane::Backplane& rack) { rack.Module().WriteOutputs(1, 16, 0x5); },
                   1,
                   "read-coils",
                   CoilOf(1),
                   {4},
                   "1 0 1 0",
                   ""},
        ClientCase{"CoilsFromAnAddress",
                   [](const backplane::Backplane& rack) { rack.Module().WriteOutputs(1, 16, 0x8000); },
                   1,
                   "read-coils",
                   CoilOf(15),
                   {2},
                   "0 1",
                   ""},
        ClientCase{"DiscreteInputsAreTheInputs",
                   [](const backplane::Backplane& rack) { rack.Simulator().SetInputs(1, 0x8001); },
                   1,
                   "read-discrete-inputs",
                   DiscreteInputOf(1),
                   {16},
                   "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1",
                   ""},
        ClientCase{"InputRegistersAreTheSixWords",
                   [](const backplane::Backplane& rack) {
                       // Channels 1 and 2 go on, which latches 0x3 as the inputs' high edges.
                       rack.Simulator().SetInputs(1, 0x3);
                       // Channel 2 goes off again, so the level is 1, the high latch stays 3 and
                       // the low latch becomes 2.
                       rack.Simulator().SetInputs(1, 0x1);
                       // 0xff00 is 65280, seen both as the DO level and as its high latch. The
                       // reply's pairs are therefore DI 1, DO 65280, DI high 3, DO high 65280, DI
                       // low 2 and DO low 0.
                       rack.Module().WriteOutputs(1, 16, 0xff00);
                   },
                   1,
                   "read-input",
                   kFirstInputRegister,
                   {kInputRegisterCount},
                   "0 1 0 65280 0 3 0 65280 0 2 0 0",
                   ""},
        ClientCase{"InputRegistersHighHalfFirst",
                   [](const backplane::Backplane& rack) { rack.Module().WriteOutputs(2, 32, 0x12345678); },
                   2,
                   "read-input",
                   kFirstInputRegister,
                   {4},
                   "4660 22136 4660 22136",
                   ""},
        // Slot 1's outputs 1-4 wired to its inputs 5-8, inverted.
        ClientCase{"WiredInputsAsAnyOther",
                   [](const backplane::Backplane& rack) {
                       rack.Simulator().AddWire(
                           {.fromSlot = 1, .fromFirst = 1, .toSlot = 1, .toFirst = 5, .width = 4, .inverted = true});
                       // Outputs 1 to 4 carry 1 0 1 0, so the inverted wire gives inputs 5 to 8
                       // the values 0 1 0 1.
                       rack.Module().WriteOutputs(1, 16, 0x0005);
                   },
                   1,
                   "read-discrete-inputs",
                   DiscreteInputOf(5),
                   {4},
                   "0 1 0 1",
                   ""},
        // A write of 0 to a welded output, then the coils read back.
        ClientCase{"StuckOutputReadsBackItsLevel",
                   [](const backplane::Backplane& rack) {
                       // Channel 2 is held on, so coils 1 to 3 read "0 1 0" even after every
                       // output is written 0.
                       rack.Simulator().SetStuck(1, true, 2, backplane::StuckLevel::High);
                       // The write has to report success although output 2 does not follow it. A
                       // failed ASSERT leaves only this lambda, so the client would still run
                       // afterwards.
                       ASSERT_TRUE(rack.Module().WriteOutputs(1, 16, 0x0000));
                   },
                   1,
                   "read-coils",
                   CoilOf(1),
                   {3},
                   "0 1 0",
                   ""},
        ClientCase{"HoldingRegistersDoDiAndClear",
                   [](const backplane::Backplane& rack) {
                       // 0xa0 is 160, the low half of the DO word, which comes first in the
                       // holding registers.
                       rack.Module().WriteOutputs(1, 16, 0x00a0);
                       // The DI word follows the DO word, and the latch-clear register comes last
                       // and reads 0.
                       rack.Simulator().SetInputs(1, 0x0005);
                   },
                   1,
                   "read-holding",
                   kDoWordRegister,
                   {kHoldingRegisterCount},
                   "0 160 0 5 0",
                   ""}),
    ::testing::PrintToStringParamName());

// The expected lines check the untouched channels and the latches along with the written ones.
// Writing 1 1 0 1 from coil 3 sets channels 3, 4 and 6 (0x2c), which on top of 0x8001 gives
// 0x802d; channel 5 was already off, so no low edge is latched. In DiWordSetsTheInputs the inputs
// go from 0x100 to 0xa5: the high latch gathers both values as 0x1a5, and the low latch gets the
// 0x100 that went off.
INSTANTIATE_TEST_SUITE_P(
    Writes, PymodbusClient,
    ::testing::Values(
        ClientCase{"OneCoilChangesOnlyItsChannel",
                   [](const backplane::Backplane& rack) { rack.Module().WriteOutputs(1, 16, 0x00f0); },
                   1,
                   "write-coil",
                   CoilOf(1),
                   {1},
                   "ok",
                   SlotLine("di=0x0 do=0xf1 di_high=0x0 di_low=0x0 do_high=0xf1 do_low=0x0")},
        ClientCase{"CoilsChangeOnlyTheirChannels",
                   [](const backplane::Backplane& rack) { rack.Module().WriteOutputs(1, 16, 0x8001); },
                   1,
                   "write-coils",
                   CoilOf(3),
                   {1, 1, 0, 1},
                   "ok",
                   SlotLine("di=0x0 do=0x802d di_high=0x0 di_low=0x0 do_high=0x802d do_low=0x0")},
        ClientCase{"DoWordInLoopbackMovesTheInputs",
                   NoSetup,
                   2,
                   "write-registers",
                   kDoWordRegister,
                   {0x1234, 0x5678},
                   "ok",
                   SlotLine("di=0x12345678 do=0x12345678 di_high=0x12345678 di_low=0x0 do_high=0x12345678 do_low=0x0",
                            "32", "2", "on")},
        ClientCase{"LowHalfOfTheDoWordAlone",
                   [](const backplane::Backplane& rack) { rack.Module().WriteOutputs(2, 32, 0xffff0000); },
                   2,
                   "write-register",
                   kDoWordRegister + 1,
                   {0x00ff},
                   "ok",
                   SlotLine("di=0xffff00ff do=0xffff00ff di_high=0xffff00ff di_low=0x0 do_high=0xffff00ff do_low=0x0",
                            "32", "2", "on")},
        ClientCase{"DiWordSetsTheInputs",
                   [](const backplane::Backplane& rack) { rack.Simulator().SetInputs(1, 0x0100); },
                   1,
                   "write-registers",
                   kDiWordRegister,
                   {0, 0x00a5},
                   "ok",
                   SlotLine("di=0xa5 do=0x0 di_high=0x1a5 di_low=0x100 do_high=0x0 do_low=0x0")},
        ClientCase{"LatchClearClearsTheLatches",
                   [](const backplane::Backplane& rack) {
                       // Outputs 1 and 2 go on, which sets bits in the DO high latch.
                       rack.Module().WriteOutputs(1, 16, 0x3);
                       // Output 2 goes off, so the DO low latch has a bit to lose as well.
                       rack.Module().WriteOutputs(1, 16, 0x1);
                       // Gives the DI high latch a bit too. After the clear, only the levels
                       // di=0x4 and do=0x1 are left.
                       rack.Simulator().SetInputs(1, 0x4);
                   },
                   1,
                   "write-register",
                   kLatchClearRegister,
                   {1},
                   "ok",
                   SlotLine("di=0x4 do=0x1 di_high=0x0 di_low=0x0 do_high=0x0 do_low=0x0")}),
    ::testing::PrintToStringParamName());

// Exception 11 answers a unit with no module behind it, 2 an address past the module or the map, 3
// a value the slot cannot take, and 4 a backplane call made to fail. The registers 0x0001 and
// 0x00ff make 0x000100ff, whose bit 16 would be a 17th channel. In TooWideAnywhereChangesNothing
// the DO word 0xff would fit, but the DI word 0x10000 does not, so neither may be applied.
// LoopedInputs is refused because slot 2's inputs follow its outputs.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, PymodbusClient,
    ::testing::Values(
        ClientCase{"EmptySlot", NoSetup, 3, "read-coils", CoilOf(1), {1}, "exception 11", ""},
        ClientCase{"UnitZero", NoSetup, 0, "read-input", kFirstInputRegister, {2}, "exception 11", ""},
        ClientCase{"UnitPastTheLastSlot",
                   NoSetup,
                   modbus_map::kLastUnit + 1,
                   "write-coil",
                   CoilOf(1),
                   {1},
                   "exception 11",
                   ""},
        ClientCase{"CoilPastTheModule", NoSetup, 1, "read-coils", CoilOf(17), {1}, "exception 2", ""},
        ClientCase{
            "CoilWritePastTheModule", NoSetup, 1, "write-coils", CoilOf(15), {1, 1, 1}, "exception 2", kUntouchedSlot1},
        ClientCase{
            "InputRegisterPastTheMap", NoSetup, 1, "read-input", kInputRegisterCount - 1, {2}, "exception 2", ""},
        ClientCase{"HoldingRegisterPastTheMap",
                   NoSetup,
                   1,
                   "write-register",
                   kHoldingRegisterCount,
                   {0},
                   "exception 2",
                   kUntouchedSlot1},
        ClientCase{"DoWordTooWide",
                   NoSetup,
                   1,
                   "write-registers",
                   kDoWordRegister,
                   {0x0001, 0x00ff},
                   "exception 3",
                   kUntouchedSlot1},
        ClientCase{"DiWordTooWide",
                   NoSetup,
                   1,
                   "write-registers",
                   kDiWordRegister,
                   {0x0001, 0x00ff},
                   "exception 3",
                   kUntouchedSlot1},
        ClientCase{"TooWideAnywhereChangesNothing",
                   NoSetup,
                   1,
                   "write-registers",
                   kDoWordRegister,
                   {0, 0x00ff, 0x0001, 0},
                   "exception 3",
                   kUntouchedSlot1},
        ClientCase{"LoopedInputs", NoSetup, 2, "write-register", kDiWordRegister + 1, {1}, "exception 3", ""},
        ClientCase{"ReadFault",
                   [](const backplane::Backplane& rack) { rack.Simulator().SetFault(1, FaultCall::Read, true); },
                   1,
                   "read-discrete-inputs",
                   DiscreteInputOf(1),
                   {1},
                   "exception 4",
                   ""},
        ClientCase{"LatchHighFaultFailsItsRegisters",
                   [](const backplane::Backplane& rack) { rack.Simulator().SetFault(1, FaultCall::LatchHigh, true); },
                   1,
                   "read-input",
                   FirstRegisterOf(InputWord::DiHighLatch) - 1,
                   {2},
                   "exception 4",
                   ""},
        ClientCase{"LatchHighFaultLeavesTheLevels",
                   [](const backplane::Backplane& rack) {
                       // The read below covers only the DI and DO levels, so a fault on the high
                       // latch must not fail it.
                       rack.Simulator().SetFault(1, FaultCall::LatchHigh, true);
                       rack.Simulator().SetInputs(1, 0x9);
                   },
                   1,
                   "read-input",
                   kFirstInputRegister,
                   {4},
                   "0 9 0 0",
                   ""},
        ClientCase{"LatchLowFault",
                   [](const backplane::Backplane& rack) { rack.Simulator().SetFault(1, FaultCall::LatchLow, true); },
                   1,
                   "read-input",
                   FirstRegisterOf(InputWord::DiLowLatch),
                   {4},
                   "exception 4",
                   ""},
        ClientCase{"WriteFault",
                   [](const backplane::Backplane& rack) { rack.Simulator().SetFault(1, FaultCall::Write, true); },
                   1,
                   "write-coil",
                   CoilOf(1),
                   {1},
                   "exception 4",
                   kUntouchedSlot1},
        ClientCase{"ClearFaultKeepsTheLatches",
                   [](const backplane::Backplane& rack) {
                       // Sets the DO high latch before the fault, so there is something the failed
                       // clear must leave in place: do_high=0x1 in the line after.
                       rack.Module().WriteOutputs(1, 16, 0x1);
                       rack.Simulator().SetFault(1, FaultCall::Clear, true);
                   },
                   1,
                   "write-register",
                   kLatchClearRegister,
                   {1},
                   "exception 4",
                   SlotLine("di=0x0 do=0x1 di_high=0x0 di_low=0x0 do_high=0x1 do_low=0x0")}),
    ::testing::PrintToStringParamName());

// A welded output, as on a module whose driver does not read back: a
// client's write of its coil succeeds, alone or among others, and the coil
// reads back the stuck level, with no edge latched for it.
TEST(StuckOutput, ItsCoilWriteSucceedsAndReadsBackItsLevel)
{
    ServedBackplane served;
    served.Backplane().Sim().SetStuck(1, true, 2, backplane::StuckLevel::Low);
    // The client is told "ok" although output 2 stays off; the server must not take the differing
    // read-back for a failed write.
    EXPECT_EQ(served.Pymodbus(1, "write-coil", CoilOf(2), {1}), "ok");
    EXPECT_EQ(served.Pymodbus(1, "read-coils", CoilOf(1), {3}), "0 0 0");
    EXPECT_EQ(served.Pymodbus(1, "write-coils", CoilOf(1), {1, 1, 1}), "ok");
    // The neighbours written in the same request do change; only coil 2 keeps its stuck level.
    EXPECT_EQ(served.Pymodbus(1, "read-coils", CoilOf(1), {3}), "1 0 1");
    // Both do and do_high are 0x5, without the 0x2 of output 2. The stuck field comes after
    // loopback, so it is appended to the common line.
    EXPECT_EQ(GetLine(1), SlotLine("di=0x0 do=0x5 di_high=0x0 di_low=0x0 do_high=0x5 do_low=0x0") + " stuck=DO2:low");
}

// The server's write finishes the wired change: another unit's discrete
// inputs show it at once.
TEST(WiredInputs, FollowACoilWrittenOnTheDrivingUnit)
{
    ServedBackplane served;
    // Slot 3 starts empty, as the EmptySlot row relies on, so it needs a module for the wire to
    // end at.
    served.Backplane().Sim().InsertModule(3, 8, 8);
    // Outputs 2, 3 and 4 of slot 1 drive inputs 5, 6 and 7 of slot 3.
    served.Backplane().Sim().AddWire({.fromSlot = 1, .fromFirst = 2, .toSlot = 3, .toFirst = 5, .width = 3});
    EXPECT_EQ(served.Pymodbus(1, "write-coils", CoilOf(2), {1, 0, 1}), "ok");
    // Reads one input more than the wire reaches: 5 to 7 show the written 1 0 1, and the unwired 8
    // stays 0.
    EXPECT_EQ(served.Pymodbus(3, "read-discrete-inputs", DiscreteInputOf(5), {4}), "1 0 1 0");
}

TEST(ReadOnlyServer, RefusesEveryWriteAndStillReads)
{
    ServedBackplane served({"--read-only"});
    // Written on the backplane itself, which the server's --read-only does not cover. It gives the
    // later reads a level and a latch to find.
    served.Backplane().Modules().WriteOutputs(1, 16, 0x2);
    EXPECT_EQ(served.Pymodbus(1, "write-coil", CoilOf(1), {1}), "exception 1");
    EXPECT_EQ(served.Pymodbus(1, "write-registers", kDoWordRegister, {0, 1}), "exception 1");
    // Clearing the latches counts as a write too. If it got through, do_high in the final line
    // would be 0x0 and not 0x2.
    EXPECT_EQ(served.Pymodbus(1, "write-register", kLatchClearRegister, {1}), "exception 1");
    EXPECT_EQ(served.Pymodbus(1, "read-coils", CoilOf(1), {2}), "0 1");
    EXPECT_EQ(GetLine(1), SlotLine("di=0x0 do=0x2 di_high=0x0 di_low=0x0 do_high=0x2 do_low=0x0"));
}

TEST(Mbpoll, ReadsInputsWritesOutputsAndClearsLatches)
{
    ServedBackplane served;
    served.Backplane().Sim().SetInputs(1, 0x5);
    ProcessResult inputs = served.Mbpoll(1, {"-t", "1", "-r", std::to_string(DiscreteInputOf(1)), "-c", "4"});
    EXPECT_EQ(inputs.exitCode, 0) << inputs.err;
    EXPECT_EQ(MbpollValues(inputs.out), "1 0 1 0");

    // The value is 0x12345678 in decimal. The 4:int type writes it as one 32-bit value over two
    // holding registers, and -B puts the high half first, which is the order of the DO word.
    ProcessResult word = served.Mbpoll(2, {"-t", "4:int", "-B", "-r", std::to_string(kDoWordRegister)}, {"305419896"});
    EXPECT_EQ(word.exitCode, 0) << word.err;
    // Slot 2 is in loopback, so the written outputs appear as inputs as well, and both high
    // latches record the rise.
    EXPECT_EQ(GetLine(2), SlotLine("di=0x12345678 do=0x12345678 di_high=0x12345678 di_low=0x0 "
                                   "do_high=0x12345678 do_low=0x0",
                                   "32", "2", "on"));

    // Slot 1's high latch holds 0x5 from the inputs set at the start, so this clear has something
    // to remove.
    ProcessResult clear = served.Mbpoll(1, {"-t", "4", "-r", std::to_string(kLatchClearRegister)}, {"1"});
    EXPECT_EQ(clear.exitCode, 0) << clear.err;
    // Eight registers are the four latch words, high and low for inputs and outputs. Without the
    // clear, the second register would read 0x0005.
    ProcessResult latches =
        served.Mbpoll(1, {"-t", "3:hex", "-r", std::to_string(FirstRegisterOf(InputWord::DiHighLatch)), "-c", "8"});
    EXPECT_EQ(MbpollValues(latches.out), "0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000");
}

TEST(Mbpoll, ReportsTheExceptionOfAnEmptySlot)
{
    ServedBackplane served;
    ProcessResult result = served.Mbpoll(5, {"-t", "3", "-r", std::to_string(kFirstInputRegister), "-c", "2"});
    EXPECT_NE(result.exitCode, 0);
    // This is libmodbus's text for exception 11, so it tells the server's answer apart from a
    // refused connection or a timeout.
    EXPECT_NE(result.err.find("Target device failed to respond"), std::string::npos) << result.err;
}

TEST(ClientsAtOnce, TwoBusyClientsAreServedWhileAThirdIsSilentAndAFourthStalled)
{
    ServedBackplane served;
    RawClient silent(served.Port());
    RawClient halfFrame(served.Port());
    ASSERT_TRUE(silent.Connected());
    // The header announces six more bytes, but only the unit and the function code follow, so the
    // server is left waiting for four. The length 8 is given because the text holds zero bytes, at
    // the first of which a plain C string would end.
    ASSERT_TRUE(halfFrame.Send(std::string("\x00\x01\x00\x00\x00\x06\x01\x04", 8)));

    auto busy = [&](int unit) {
        return std::vector<std::string>{"/usr/bin/python3", BUSY_CLIENT_SCRIPT, std::to_string(served.Port()),
                                        std::to_string(unit), "150"};
    };
    // Both clients are started before either is waited for, so that their rounds overlap, each on
    // a slot of its own.
    TestProcess first(busy(1));
    TestProcess second(busy(2));
    // The wait is bounded, so a server held up by the silent or the stalled client fails the test
    // and does not hang it.
    ProcessResult firstResult = first.Finish(std::chrono::seconds(20));
    ProcessResult secondResult = second.Finish(std::chrono::seconds(20));
    EXPECT_EQ(firstResult.exitCode, 0) << firstResult.err;
    EXPECT_EQ(secondResult.exitCode, 0) << secondResult.err;
    EXPECT_EQ(firstResult.out, "150 rounds\n");
    EXPECT_EQ(secondResult.out, "150 rounds\n");
}

// As many clients as the server takes, each holding the first byte of a
// frame as a client that sends a byte now and then would: a newcomer still
// gets in, in the place of the one idle longest.
TEST(ClientsAtOnce, ClientsHoldingEveryPlaceLeaveRoomForANewOne)
{
    ServedBackplane served;
    served.Backplane().Sim().SetInputs(1, 0x5);
    // Keeps the clients, and with them their connections, alive until the end of the test.
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int client = 0; client < 32; ++client) {
        holders.push_back(std::make_unique<RawClient>(served.Port()));
        // A zero byte is a valid start of a transaction number, so the server has a frame begun
        // and not a bad one. The count is given because a "\0" literal would make an empty string.
        ASSERT_TRUE(holders.back()->Send(std::string(1, '\0')));
    }
    // The 33rd client has to be admitted and also get a correct answer: inputs 0x5 read as 1 0 1
    // 0.
    ProcessResult inputs = served.Mbpoll(1, {"-t", "1", "-r", std::to_string(DiscreteInputOf(1)), "-c", "4"});
    EXPECT_EQ(inputs.exitCode, 0) << inputs.err;
    EXPECT_EQ(MbpollValues(inputs.out), "1 0 1 0");
    // The first holder connected and sent its byte before the others, so it has been idle longest
    // and is the one to be closed.
    EXPECT_TRUE(holders.front()->ClosedWithin(std::chrono::seconds(2)));
}

} // namespace

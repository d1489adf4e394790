// The request handler on a temporary backplane, with what clients we did
// not write never send: frames that are not Modbus, malformed PDUs, a busy
// admin lock, and a concurrent reader that would see a word written in two
// steps.

#include "RequestHandler.h"
#include "ModbusFrames.h"
#include "TempBackplane.h"

#include "AdminLock.h"
#include "BridgedSlots.h"
#include "ModbusMap.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using modbus_map::CoilOf;
using modbus_map::DiscreteInputOf;
using modbus_map::FirstRegisterOf;
using modbus_map::InputWord;
using modbus_map::kDiWordRegister;
using modbus_map::kDoWordRegister;
using modbus_map::kLatchClearRegister;

// Each test passes raw request bytes to the handler through Answer, with no socket between, and
// compares the whole reply frame byte for byte. The state behind a reply is set, and often
// checked, through the same temporary backplane: outputs through Modules(), inputs and faults
// through Sim(). Tests that expect no change compare the backplane file's bytes, or a slot's
// words, with what they were before the request. An exception reply carries the request's function
// code with 0x80 added, then one code byte, so a refused 0x06 comes back as 0x86.
class Handler : public ::testing::Test {
protected:
    // Handle has run once before any test body, so a FileBytes copy taken as a test's first step
    // cannot differ from a later one merely because of that first call.
    void SetUp() override { backplane.Handle(); }

    // A new rack is built for each request, so readOnly can differ from one Answer to the next.
    // The lock function keeps a reference into the fixture's backplane, which outlives the rack.
    // It waits 20 ms at most, so a test that holds the admin lock gets its busy reply quickly.
    modbus::ServedRack Rack(bool readOnly = false)
    {
        const backplane::Backplane& served = backplane.Handle();
        return modbus::ServedRack{served.Module(), served.Simulator(),
                                  [&served] { return served.LockAdminWithin(20ms); }, readOnly};
    }

    // The reply as bytes, or "dropped".
    std::string Answer(const std::string& frame, bool readOnly = false)
    {
        // The span only views the string's bytes, so the frame has to live until AnswerFrame
        // returns.
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
        std::optional<std::vector<std::uint8_t>> reply = modbus::AnswerFrame(bytes, Rack(readOnly), {});
        // The word cannot be mistaken for a reply: it has 7 characters, and a Modbus TCP frame has
        // at least 8 bytes, the 7 of its header and a function code.
        return reply ? std::string(reply->begin(), reply->end()) : "dropped";
    }

    TempBackplane backplane;
};

struct FrameCase {
    const char* name;
    std::string request;
    // Compared whole, so transaction, unit and length field count as much as the PDU.
    std::string reply; // "dropped" for none
};

// PrintToStringParamName makes the test names from this output, so it has to print the name alone:
// letters and digits, different for every row.
std::ostream& operator<<(std::ostream& out, const FrameCase& row)
{
    return out << row.name;
}

class HandlerFrames : public Handler, public ::testing::WithParamInterface<FrameCase> {};

// The file is compared as well as the reply, since a malformed write could be refused correctly
// and still have changed a word on the way.
TEST_P(HandlerFrames, AnswerAsModbusSaysAndChangeNothing)
{
    std::string before = backplane.FileBytes();
    EXPECT_EQ(Answer(GetParam().request), GetParam().reply);
    EXPECT_EQ(backplane.FileBytes(), before);
}

// The frame is taken by value, so the shared kReadCoils stays intact for the other rows. The index
// has to lie inside the frame.
std::string WithByte(std::string frame, std::size_t at, char value)
{
    frame[at] = value;
    return frame;
}

// Twelve bytes: transaction in 0 and 1, protocol in 2 and 3, length in 4 and 5, unit in 6, PDU in
// 7 to 11. The length counts the unit and the five PDU bytes, so its low byte at 5 is 6; the rows
// below put 7 or 5 there.
const std::string kReadCoils = Frame(0x1234, 1, Pdu(MODBUS_FC_READ_COILS, {CoilOf(1), 8}));
const int kFirstInputRegister = FirstRegisterOf(InputWord::Di);

// A frame whose header or size is wrong gets no reply; one that is whole but has a bad PDU gets an
// exception: 1 for the function, 3 for a count or value, 11 for a slot without a module. Nine
// coils need two data bytes, so a byte count of 1 is refused with 3. Unit 4 is sent an unknown
// function yet answers 11, not 1, which shows that the slot is checked before the function.
INSTANTIATE_TEST_SUITE_P(
    Malformed, HandlerFrames,
    ::testing::Values(
        FrameCase{"ProtocolIdNotModbus", WithByte(kReadCoils, 3, 1), "dropped"},
        FrameCase{"LengthFieldTooLong", WithByte(kReadCoils, 5, 7), "dropped"},
        FrameCase{"LengthFieldTooShort", WithByte(kReadCoils, 5, 5), "dropped"},
        FrameCase{"NoFunctionCode", Frame(1, 1, {}), "dropped"},
        FrameCase{"Truncated", kReadCoils.substr(0, 9), "dropped"},
        FrameCase{"ReadTooShort", Frame(7, 1, Pdu(MODBUS_FC_READ_INPUT_REGISTERS, {kFirstInputRegister}, {0x00})),
                  Frame(7, 1, {0x84, 3})},
        FrameCase{"ReadTooLong", Frame(7, 1, Pdu(MODBUS_FC_READ_INPUT_REGISTERS, {kFirstInputRegister, 1}, {0x00})),
                  Frame(7, 1, {0x84, 3})},
        FrameCase{"ReadOfNothing", Frame(7, 1, Pdu(MODBUS_FC_READ_COILS, {CoilOf(1), 0})), Frame(7, 1, {0x81, 3})},
        FrameCase{"OversizedReadCount",
                  Frame(7, 1, Pdu(MODBUS_FC_READ_HOLDING_REGISTERS, {kDoWordRegister, MODBUS_MAX_READ_REGISTERS + 1})),
                  Frame(7, 1, {0x83, 3})},
        FrameCase{"CoilValueNeitherOnNorOff", Frame(7, 1, Pdu(MODBUS_FC_WRITE_SINGLE_COIL, {CoilOf(1), 0x1234})),
                  Frame(7, 1, {0x85, 3})},
        FrameCase{"CoilValueWithALowByteOfZero", Frame(7, 1, Pdu(MODBUS_FC_WRITE_SINGLE_COIL, {CoilOf(1), 0x1200})),
                  Frame(7, 1, {0x85, 3})},
        FrameCase{"CoilDataTrailed",
                  Frame(7, 1, Pdu(MODBUS_FC_WRITE_MULTIPLE_COILS, {CoilOf(1), 8}, {0x01, 0xff, 0x00})),
                  Frame(7, 1, {0x8f, 3})},
        FrameCase{"RegisterDataTrailed",
                  Frame(7, 1, Pdu(MODBUS_FC_WRITE_MULTIPLE_REGISTERS, {kDoWordRegister, 1}, {0x02, 0x00, 0x00, 0x00})),
                  Frame(7, 1, {0x90, 3})},
        FrameCase{"CoilByteCountWrong", Frame(7, 1, Pdu(MODBUS_FC_WRITE_MULTIPLE_COILS, {CoilOf(1), 9}, {0x01, 0xff})),
                  Frame(7, 1, {0x8f, 3})},
        FrameCase{"RegisterByteCountWrong",
                  Frame(7, 1, Pdu(MODBUS_FC_WRITE_MULTIPLE_REGISTERS, {kDoWordRegister, 2}, {0x02, 0x00, 0x01})),
                  Frame(7, 1, {0x90, 3})},
        FrameCase{"RegisterDataShort",
                  Frame(7, 1, Pdu(MODBUS_FC_WRITE_MULTIPLE_REGISTERS, {kDoWordRegister, 2}, {0x04, 0x00, 0x01, 0x00})),
                  Frame(7, 1, {0x90, 3})},
        FrameCase{"UnknownFunction", Frame(7, 1, {0x2b, 0x0e, 0x01, 0x00}), Frame(7, 1, {0xab, 1})},
        FrameCase{"ExceptionCodeAsFunction", Frame(7, 1, {0x81, 0x00}), Frame(7, 1, {0x81, 1})},
        FrameCase{"EmptySlotBeforeAnythingElse", Frame(7, 4, {0x2b}), Frame(7, 4, {0xab, 11})},
        FrameCase{"UnitTwoHundredFiftyFive", WithByte(kReadCoils, 6, '\xff'), Frame(0x1234, 255, {0x81, 11})}),
    ::testing::PrintToStringParamName());

TEST_F(Handler, EchoesTheTransactionAndUnitOfEachRequest)
{
    // 0x81 sets channels 1 and 8. The lowest channel is the lowest bit, so the coil reply carries
    // the same byte.
    backplane.Modules().WriteOutputs(1, 16, 0x81);
    EXPECT_EQ(Answer(kReadCoils), Frame(0x1234, 1, {0x01, 1, 0x81}));
    // Another transaction and another function follow, so a reply built from the previous
    // request's header would show. Sixteen inputs, all off, fill two bytes.
    EXPECT_EQ(Answer(Frame(0xbeef, 1, Pdu(MODBUS_FC_READ_DISCRETE_INPUTS, {DiscreteInputOf(1), 16}))),
              Frame(0xbeef, 1, {0x02, 2, 0x00, 0x00}));
}

// The last byte of a bit read carries the channels counted and no more.
TEST_F(Handler, ABitReadCarriesOnlyTheChannelsItCounts)
{
    // With every channel on, a bit beyond the count would show as a 1 in the last byte.
    backplane.Modules().WriteOutputs(1, 16, 0xffff);
    backplane.Sim().SetInputs(1, 0xffff);
    EXPECT_EQ(Answer(Frame(7, 1, Pdu(MODBUS_FC_READ_COILS, {CoilOf(1), 3}))), Frame(7, 1, {0x01, 1, 0x07}));
    // Ten channels from channel 3 take two bytes: eight bits make 0xff, and the two left over make
    // 0x03 with the upper six bits zero.
    EXPECT_EQ(Answer(Frame(7, 1, Pdu(MODBUS_FC_READ_COILS, {CoilOf(3), 10}))), Frame(7, 1, {0x01, 2, 0xff, 0x03}));
    EXPECT_EQ(Answer(Frame(7, 1, Pdu(MODBUS_FC_READ_DISCRETE_INPUTS, {DiscreteInputOf(1), 5}))),
              Frame(7, 1, {0x02, 1, 0x1f}));
}

// A fault of one kind of read fails the input register reads that need its
// words, and only those.
TEST_F(Handler, AFaultedReadFailsOnlyTheInputRegistersOfItsWords)
{
    // The two words one kind of read supplies. The test treats the registers from the start of low
    // to the end of high as one unbroken range, so the two have to be neighbours in the register
    // map.
    struct FaultedWords {
        backplane::FaultCall call;
        InputWord low;
        InputWord high;
    };
    for (FaultedWords fault :
         {FaultedWords{backplane::FaultCall::Read, InputWord::Di, InputWord::Do},
          FaultedWords{backplane::FaultCall::LatchHigh, InputWord::DiHighLatch, InputWord::DoHighLatch},
          FaultedWords{backplane::FaultCall::LatchLow, InputWord::DiLowLatch, InputWord::DoLowLatch}}) {
        backplane.Sim().SetFault(1, fault.call, true);
        int faultedFirst = FirstRegisterOf(fault.low);
        int faultedEnd = FirstRegisterOf(fault.high) + modbus_map::kRegistersPerWord;
        // Every range that fits in the input registers is tried, so both edges of the faulted
        // words are crossed from either side.
        for (int first = 0; first < modbus_map::kInputRegisterCount; ++first) {
            for (int count = 1; first + count <= modbus_map::kInputRegisterCount; ++count) {
                // Two half-open ranges overlap when each starts before the other ends. Were the
                // faulted words registers 0 to 3, the end would be 4: a read of register 3 needs
                // them, a read from 4 does not.
                bool needsFaulted = first < faultedEnd && first + count > faultedFirst;
                std::string reply = Answer(Frame(7, 1, Pdu(MODBUS_FC_READ_INPUT_REGISTERS, {first, count})));
                // Comparing the two truth values checks both directions: a read that needs the
                // words has to fail with code 4, and one that does not must not.
                EXPECT_EQ(reply == Frame(7, 1, {0x84, 4}), needsFaulted)
                    << "registers " << first << " to " << first + count - 1 << " with fault "
                    << static_cast<int>(fault.call);
            }
        }
        // Cleared before the next round, so that only one fault is ever set and a failure can be
        // put down to it.
        backplane.Sim().SetFault(1, fault.call, false);
    }
}

// A bridged slot whose bridge is not running holds a module that fails, not
// a target that does not answer.
TEST_F(Handler, ABridgedSlotWithoutItsBridgeIsADeviceFailure)
{
    constexpr int kBridgedSlot = 4;
    // This slot is empty until now and would answer 11. Inserting the module starts no bridge, so
    // the code has to change to 4.
    backplane.Handle().Bridged().Insert(kBridgedSlot,
                                        backplane::BridgedModule{8, 8, 50, 250, "tcp 127.0.0.1:1 unit 1"});
    EXPECT_EQ(Answer(Frame(7, kBridgedSlot, Pdu(MODBUS_FC_READ_COILS, {CoilOf(1), 8}))),
              Frame(7, kBridgedSlot, {0x81, 4}));
    // Input registers come from other reads of the module than coils do, so they are checked for
    // the same failure separately.
    EXPECT_EQ(Answer(Frame(7, kBridgedSlot, Pdu(MODBUS_FC_READ_INPUT_REGISTERS, {kFirstInputRegister, 2}))),
              Frame(7, kBridgedSlot, {0x84, 4}));
}

TEST_F(Handler, ReadOnlyRefusesWritesButAnswersReads)
{
    std::string before = backplane.FileBytes();
    // Code 1, illegal function: to a client, a read-only server looks like one that has no write
    // functions. The register write aims at the latch clear, which is no output but still a
    // change.
    EXPECT_EQ(Answer(Frame(7, 1, Pdu(MODBUS_FC_WRITE_SINGLE_COIL, {CoilOf(1), 0xff00})), true), Frame(7, 1, {0x85, 1}));
    EXPECT_EQ(Answer(Frame(7, 1, Pdu(MODBUS_FC_WRITE_SINGLE_REGISTER, {kLatchClearRegister, 1})), true),
              Frame(7, 1, {0x86, 1}));
    EXPECT_EQ(backplane.FileBytes(), before);
    EXPECT_EQ(Answer(kReadCoils, true), Frame(0x1234, 1, {0x01, 1, 0x00}));
}

TEST_F(Handler, AnInputWriteThatCannotHaveTheAdminLockIsBusyAndChangesNothing)
{
    backplane::FileError error;
    // The lock is taken through a second handle on the same file, so the handler meets it as it
    // would meet another holder's.
    std::optional<backplane::Backplane> other = backplane::Backplane::Open(backplane.Path(), error);
    ASSERT_TRUE(other.has_value());
    std::optional<backplane::AdminLock> held = other->LockAdmin();
    ASSERT_TRUE(held.has_value());

    // The low half of the DI word.
    const std::string setInput = Frame(7, 1, Pdu(MODBUS_FC_WRITE_SINGLE_REGISTER, {kDiWordRegister + 1, 1}));
    // Copied after the lock is taken, so the comparison below covers the two refused requests and
    // nothing else.
    std::string before = backplane.FileBytes();
    EXPECT_EQ(Answer(setInput), Frame(7, 1, {0x86, 6}));
    // The DO half in the same request is refused with it: one change or none.
    EXPECT_EQ(
        Answer(Frame(
            7, 1, Pdu(MODBUS_FC_WRITE_MULTIPLE_REGISTERS, {kDoWordRegister + 1, 2}, {0x04, 0x00, 0x01, 0x00, 0x00}))),
        Frame(7, 1, {0x90, 6}));
    EXPECT_EQ(backplane.FileBytes(), before);

    held.reset();
    // A single register write that succeeds is answered with the request itself. The same bytes
    // were refused above, so the lock alone made the difference.
    EXPECT_EQ(Answer(setInput), setInput);
    EXPECT_EQ(backplane.Sim().Snapshot(1).levels.diWord, 0x1u);
}

// A write of several words that a fault refuses in part is refused whole,
// before any word changes: with the latch clear faulted the outputs keep
// their level, with the output write faulted the latches stay.
TEST_F(Handler, AWriteOfEveryWordThatOneFaultRefusesChangesNothing)
{
    // Outputs and latches to lose: DO 0x1, latched high.
    ASSERT_TRUE(backplane.Modules().WriteOutputs(1, 16, 0x1));
    // The DO word 0x3, the DI word 0 and the latch clear, registers 0 to 4.
    const std::string writeAll =
        Frame(7, 1,
              Pdu(MODBUS_FC_WRITE_MULTIPLE_REGISTERS, {kDoWordRegister, kLatchClearRegister + 1},
                  {0x0a, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}));
    // Each fault hits a different one of the words, so whichever is written first, one of the two
    // rounds would catch a handler that starts writing before it has checked them all.
    for (backplane::FaultCall fault : {backplane::FaultCall::Clear, backplane::FaultCall::Write}) {
        SCOPED_TRACE("fault " + std::to_string(static_cast<int>(fault)));
        backplane.Sim().SetFault(1, fault, true);
        EXPECT_EQ(Answer(writeAll), Frame(7, 1, {0x90, 4}));
        backplane::SlotSnapshot after = backplane.Sim().Snapshot(1);
        // 0x3 here would mean that the request's DO word was written although another part of the
        // request was refused.
        EXPECT_EQ(after.levels.doWord, 0x1u);
        EXPECT_EQ(after.highLatches.doWord, 0x1u);
        backplane.Sim().SetFault(1, fault, false);
    }
}

// The unit is the slot, for every slot of the rack; the unit after the last
// slot is a target that does not answer.
TEST_F(Handler, EveryUnitUpToTheLastSlotReadsItsSlot)
{
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot) {
        // Modules the rack already holds are kept; only empty slots get one, so that every unit
        // has coils to read.
        if (!backplane.Sim().Snapshot(slot).config.HoldsModule())
            backplane.Sim().InsertModule(slot, 8, 8);
        // Each slot's outputs show its own number, so the byte in a reply tells which slot was
        // really read.
        ASSERT_TRUE(backplane.Modules().WriteOutputs(slot, 8, static_cast<std::uint32_t>(slot)));
    }
    const PduBytes readCoils = Pdu(MODBUS_FC_READ_COILS, {CoilOf(1), 8});
    // The counter is 8 bits wide, as the unit is, so the loop ends only while kSlotCount is below
    // 255.
    for (std::uint8_t unit = 1; unit <= backplane::kSlotCount; ++unit)
        EXPECT_EQ(Answer(Frame(3, unit, readCoils)), Frame(3, unit, {MODBUS_FC_READ_COILS, 1, unit}))
            << "unit " << +unit;

    constexpr std::uint8_t kPastTheLastSlot = backplane::kSlotCount + 1;
    EXPECT_EQ(Answer(Frame(3, kPastTheLastSlot, readCoils)), Frame(3, kPastTheLastSlot, {0x81, 11}));
}

// A word written as two halves one after the other would show a reader a
// word that is neither the old nor the new one.
TEST_F(Handler, BothHalvesOfAWordInOneRequestChangeInOneStep)
{
    // The list starts with the byte count, 4, then the high half and the low half of the word, so
    // toLow writes 0x0000ffff and toHigh 0xffff0000.
    auto doWord = [](std::initializer_list<int> bytes) {
        return Frame(1, 2, Pdu(MODBUS_FC_WRITE_MULTIPLE_REGISTERS, {kDoWordRegister, 2}, bytes));
    };
    const std::string toLow = doWord({0x04, 0x00, 0x00, 0xff, 0xff});
    const std::string toHigh = doWord({0x04, 0xff, 0xff, 0x00, 0x00});
    // Puts the word at one of the two allowed values before the reader starts; whatever it held
    // earlier would be counted as mixed.
    ASSERT_EQ(Answer(toLow), Frame(1, 2, Pdu(MODBUS_FC_WRITE_MULTIPLE_REGISTERS, {kDoWordRegister, 2})));

    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done.load()) {
            backplane::ModuleResult<backplane::WordPair> levels = backplane.Modules().ReadLevels(2, 32, 32);
            // The two values differ in every bit, so a write in two steps would show 0xffffffff or
            // 0 in between. A read that fails counts too.
            if (!levels || (levels->doWord != 0x0000ffffu && levels->doWord != 0xffff0000u))
                mixed.fetch_add(1);
        }
    });
    // The word starts low, so the even rounds write high and every request changes it; a write of
    // the same value would prove nothing.
    for (int round = 0; round < 5000; ++round)
        Answer(round % 2 == 0 ? toHigh : toLow);
    // The reader loops until it sees this, so it has to come before the join. Nothing between the
    // thread's start and the join may leave the test early: destroying a thread that is still
    // joinable ends the program.
    done.store(true);
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
}

} // namespace

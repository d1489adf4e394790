// What a bridged slot shows through the six calls while its device
// misbehaves on purpose, as a faulty module or line would: replies too
// late, a byte at a time, cut in half, with another transaction or unit id,
// function or byte count, exception replies to everything, writes echoed
// but not done, a line that never goes quiet. A reply the bridge cannot trust must
// fail the calls, never give a value or confirm a write; one that is slow
// but sound must be taken, a write queued behind it too; and the slot comes
// back once the device behaves.

#include "BridgeFixture.h"
#include "LoopbackPort.h"
#include "ZelsimProcess.h"

#include "BridgedSlots.h"
#include "ModbusMap.h"
#include "zelsdk.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;

// Polls far enough apart that a write sent just after one reaches the
// device before the next, and a short timeout, so each case is quick.
constexpr RackTiming kTiming{300, 100};
constexpr std::chrono::milliseconds kPollPeriod{kTiming.pollMs};
constexpr std::uint32_t kInputsBefore = 0x1;
constexpr std::uint32_t kInputsMeanwhile = 0x2;
constexpr std::uint32_t kWritten = 0x5;

// True when done held at every look until the limit.
bool HoldsFor(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    return !Within(limit, [&] { return !done(); });
}

class MisbehavingDevice : public BridgeFixture {
protected:
    explicit MisbehavingDevice(Link link) : BridgeFixture(link, kTiming) {}

    // Both slots' polls have just come in, so the request the bridge sends
    // next on the line is the write handed over now rather than a poll.
    bool JustPolled()
    {
        backplane::BridgedSlots slots = backplane.Handle().Bridged();
        auto fresh = [&](int slot) {
            std::optional<std::chrono::milliseconds> since = slots.View(slot).sinceGoodPoll;
            return since && *since < kPollPeriod / 4;
        };
        return Within(2s, [&] { return fresh(kFirstSlot) && fresh(kSecondSlot); });
    }

    // The inputs show what the device had before, then the misbehaviour is
    // switched on, the inputs change and a write is sent to the device.
    bool WriteWhileMisbehaving(const std::string& misbehaviour)
    {
        EXPECT_EQ(SetInputs(1, kInputsBefore), "ok");
        EXPECT_TRUE(InputsBecome(kFirstSlot, kInputsBefore));
        EXPECT_TRUE(JustPolled());
        EXPECT_EQ(device->Ask(misbehaviour), "ok");
        EXPECT_EQ(SetInputs(1, kInputsMeanwhile), "ok");
        return zel_WriteDO(port.Get(), kFirstSlot, kChannels, kWritten) != 0;
    }

    bool Reads(std::uint32_t inputs)
    {
        std::optional<backplane::WordPair> words = Read(kFirstSlot);
        return words && words->diWord == inputs;
    }
};

// A reply that is slow but sound: every byte comes within the timeout of
// the one before, and the whole reply within the timeout.
class SlowDevice : public MisbehavingDevice, public ::testing::WithParamInterface<Link> {
protected:
    SlowDevice() : MisbehavingDevice(GetParam()) {}
};

TEST_P(SlowDevice, AReplyAByteAtATimeIsTakenAsAWholeOne)
{
    EXPECT_TRUE(WriteWhileMisbehaving("byte-at-a-time 5"));
    EXPECT_EQ(Coils(1), "0x5");
    EXPECT_TRUE(InputsBecome(kFirstSlot, kInputsMeanwhile));
    EXPECT_TRUE(HoldsFor(3 * kPollPeriod, [&] { return Reads(kInputsMeanwhile); }))
        << "the slot failed while the device answered, slowly";
}

INSTANTIATE_TEST_SUITE_P(Transports, SlowDevice, ::testing::Values(Link::Tcp, Link::Rtu),
                         [](const ::testing::TestParamInfo<Link>& info) { return LinkName(info.param); });

// Every reply late, but within the timeout: a poll (two requests) then
// takes longer than one timeout, and a write handed over as it begins waits
// for it and for its own late reply. Polls far enough apart that a slot
// stays fresh while the other one's poll takes its time.
constexpr RackTiming kLateTiming{400, 400};
constexpr std::chrono::milliseconds kReplyDelay{300};

class LateDevice : public BridgeFixture, public ::testing::WithParamInterface<Link> {
protected:
    LateDevice() : BridgeFixture(GetParam(), kLateTiming) {}

    // The second slot's poll has just come in, so the first slot's, next on
    // the line, has just gone out.
    bool FirstSlotPollBegins()
    {
        backplane::BridgedSlots slots = backplane.Handle().Bridged();
        return Within(5s, [&] {
            std::optional<std::chrono::milliseconds> since = slots.View(kSecondSlot).sinceGoodPoll;
            return since && *since < 20ms;
        });
    }
};

TEST_P(LateDevice, AWriteQueuedBehindAPollIsConfirmed)
{
    ASSERT_EQ(device->Ask("late-replies " + std::to_string(kReplyDelay.count())), "ok");
    std::chrono::steady_clock::duration longest{};
    for (std::uint32_t word : {0x1u, 0x2u, 0x3u}) {
        ASSERT_TRUE(FirstSlotPollBegins());
        auto start = std::chrono::steady_clock::now();
        EXPECT_NE(zel_WriteDO(port.Get(), kFirstSlot, kChannels, word), 0) << "write of " << word;
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    EXPECT_EQ(Coils(1), "0x3");
    // A write alone takes one late reply; one that took none longer than
    // that waited for no poll, and this would show nothing.
    EXPECT_GE(longest, kReplyDelay * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(Transports, LateDevice, ::testing::Values(Link::Tcp, Link::Rtu),
                         [](const ::testing::TestParamInfo<Link>& info) { return LinkName(info.param); });

// A serial line whose device answers later than the timeout but soon
// enough that its reply to one write comes while the next write waits, in
// the same shape as that write's own.
class LateSerialDevice : public MisbehavingDevice {
protected:
    LateSerialDevice() : MisbehavingDevice(Link::Rtu) {}
};

TEST_F(LateSerialDevice, AReplyPastItsTimeoutConfirmsNoLaterWrite)
{
    ASSERT_TRUE(JustPolled());
    ASSERT_EQ(device->Ask("late-replies " + std::to_string(kTiming.timeoutMs * 3 / 2)), "ok");
    EXPECT_EQ(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0xaa), 0) << "confirmed after its timeout";
    ASSERT_EQ(device->Ask("refuse-writes on"), "ok");
    EXPECT_EQ(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0x55), 0) << "confirmed by the reply to the write before";
    EXPECT_EQ(Coils(1), "0xaa");

    // The write that failed was carried out, and the slot shows it once the
    // device answers in time again.
    ASSERT_EQ(device->Ask("late-replies 0"), "ok");
    EXPECT_TRUE(Within(5s, [&] {
        std::optional<backplane::WordPair> words = Read(kFirstSlot);
        return words && words->doWord == 0xaa;
    }));
}

// Once a reply went missing, the next write's reply may be the missing
// one, come late: the coils read back say whether the device took the
// write, on the channels it carries; another master may have set the
// others meanwhile.
TEST_F(LateSerialDevice, AWriteAfterAMissingReplyIsReadBack)
{
    ASSERT_TRUE(JustPolled());
    ASSERT_EQ(device->Ask("late-replies " + std::to_string(kTiming.timeoutMs * 3 / 2)), "ok");
    EXPECT_EQ(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0x0a), 0) << "confirmed after its timeout";
    ASSERT_EQ(device->Ask("late-replies 0"), "ok");
    ASSERT_EQ(device->Ask("drop-writes on"), "ok");
    ASSERT_TRUE(JustPolled());
    EXPECT_EQ(zel_WriteDO(port.Get(), kFirstSlot, kChannels, 0x05), 0) << "confirmed by an echo of a write not done";
    EXPECT_NE(backplane.Handle().Bridged().View(kFirstSlot).lastError.find("the coils read back as 0xa"),
              std::string::npos);

    ASSERT_EQ(device->Ask("drop-writes off"), "ok");
    ASSERT_TRUE(JustPolled());
    ASSERT_EQ(device->Ask("coils 1 " + std::to_string(modbus_map::CoilOf(1)) + " 8 0x8a"), "ok");
    EXPECT_NE(zel_WriteDO(port.Get(), kFirstSlot, 1, 0x1), 0) << "failed for a channel it does not write";
    EXPECT_EQ(Coils(1), "0x8b");
}

// A line that never goes quiet, as with a babbling module on it, cannot be
// drained: it is opened anew within seconds rather than drained for ever,
// and the slot comes back once the line is quiet again.
TEST_F(LateSerialDevice, ALineThatNeverGoesQuietIsOpenedAnew)
{
    ASSERT_EQ(device->Ask("chatter on"), "ok");
    backplane::BridgedSlots slots = backplane.Handle().Bridged();
    EXPECT_TRUE(Within(8s, [&] {
        return slots.View(kFirstSlot).lastError.find(modbus_strerror(EIO)) != std::string::npos;
    })) << slots.View(kFirstSlot).lastError;
    ASSERT_EQ(device->Ask("chatter off"), "ok");
    EXPECT_TRUE(Within(5s, [&] { return Read(kFirstSlot).has_value(); })) << "the slot did not come back";
}

// A serial line one of whose units misbehaves is still usable once it is
// quiet: the other unit on it keeps its link.
struct UnitMisbehaviour {
    std::string name;
    std::string on;
    std::string off;
};

void PrintTo(const UnitMisbehaviour& row, std::ostream* out)
{
    *out << row.name;
}

class OneUnitMisbehaving : public MisbehavingDevice, public ::testing::WithParamInterface<UnitMisbehaviour> {
protected:
    OneUnitMisbehaving() : MisbehavingDevice(Link::Rtu) {}
};

TEST_P(OneUnitMisbehaving, LeavesTheOtherUnitOnTheLineItsLink)
{
    ASSERT_EQ(device->Ask("only-unit 1"), "ok");
    ASSERT_EQ(device->Ask(GetParam().on), "ok");
    EXPECT_TRUE(FailsWithin(2s));
    EXPECT_TRUE(HoldsFor(6 * kPollPeriod, [&] { return Read(kSecondSlot).has_value(); }))
        << "the other unit's slot failed";
    ASSERT_EQ(device->Ask(GetParam().off), "ok");
    EXPECT_TRUE(Within(5s, [&] { return Read(kFirstSlot).has_value(); })) << "the slot did not come back";
}

const UnitMisbehaviour kUnitMisbehaviours[] = {
    {"WrongUnitIds", "wrong-unit-id on", "wrong-unit-id off"},
    {"WrongFunctions", "wrong-function on", "wrong-function off"},
};

INSTANTIATE_TEST_SUITE_P(Misbehaviours, OneUnitMisbehaving, ::testing::ValuesIn(kUnitMisbehaviours),
                         [](const ::testing::TestParamInfo<UnitMisbehaviour>& info) { return info.param.name; });

// A write whose reply comes after the timeout fails, though the device
// carried it out: it was not confirmed, and zelsim says so rather than that
// it was refused; the next polls show the outputs as the device has them.
class LateWriteReply : public MisbehavingDevice, public ::testing::WithParamInterface<Link> {
protected:
    LateWriteReply() : MisbehavingDevice(GetParam()) {}
};

TEST_P(LateWriteReply, FailsAsNotConfirmedAndThePollShowsWhatTheDeviceTook)
{
    EXPECT_FALSE(WriteWhileMisbehaving("late-writes " + std::to_string(kTiming.timeoutMs * 2)));
    EXPECT_EQ(Coils(1), "0x5");
    std::string shown = RunZelsim({"get", std::to_string(kFirstSlot)}).out;
    EXPECT_NE(shown.find("last_error=\"write not confirmed: "), std::string::npos) << shown;
    EXPECT_TRUE(Within(5s, [&] {
        std::optional<backplane::WordPair> words = Read(kFirstSlot);
        return words && words->doWord == kWritten;
    }));
}

INSTANTIATE_TEST_SUITE_P(Transports, LateWriteReply, ::testing::Values(Link::Tcp, Link::Rtu),
                         [](const ::testing::TestParamInfo<Link>& info) { return LinkName(info.param); });

// A write reply that echoes another first coil or count than the write's
// confirms nothing, though it is well framed and from the right unit.
struct WrongEcho {
    std::string field;
    Link link;
};

void PrintTo(const WrongEcho& row, std::ostream* out)
{
    *out << "another " << row.field << " over " << LinkName(row.link);
}

class WrongEchoes : public MisbehavingDevice, public ::testing::WithParamInterface<WrongEcho> {
protected:
    WrongEchoes() : MisbehavingDevice(GetParam().link) {}
};

TEST_P(WrongEchoes, ConfirmNoWrite)
{
    EXPECT_FALSE(WriteWhileMisbehaving("wrong-echo " + GetParam().field));
    std::string shown = RunZelsim({"get", std::to_string(kFirstSlot)}).out;
    EXPECT_NE(shown.find("write not confirmed: " + std::string(modbus_strerror(EMBBADDATA))), std::string::npos)
        << shown;
}

const WrongEcho kWrongEchoes[] = {
    {"address", Link::Tcp},
    {"count", Link::Tcp},
    {"address", Link::Rtu},
    {"count", Link::Rtu},
};

INSTANTIATE_TEST_SUITE_P(Fields, WrongEchoes, ::testing::ValuesIn(kWrongEchoes),
                         [](const ::testing::TestParamInfo<WrongEcho>& info) {
                             return info.param.field + LinkName(info.param.link);
                         });

// A device that takes most of the timeout to answer a write, far longer
// than the slot's freshness limit of three polls, and answers reads at once.
class SlowWritingDevice : public BridgeFixture {
protected:
    SlowWritingDevice() : BridgeFixture(Link::Tcp, RackTiming{20, 200}) {}
};

// A confirmed write shows the device answers, and the slot is polled at
// once after it: a read right after it must not find the slot stale.
TEST_F(SlowWritingDevice, AReadRightAfterAConfirmedWriteSucceeds)
{
    ASSERT_EQ(device->Ask("late-writes 150"), "ok");
    for (std::uint32_t word : {0x1u, 0x2u, 0x3u, 0x4u, 0x5u}) {
        ASSERT_NE(zel_WriteDO(port.Get(), kFirstSlot, kChannels, word), 0) << "write of " << word;
        std::optional<backplane::WordPair> words = Read(kFirstSlot);
        EXPECT_TRUE(words && words->doWord == word) << "read after the write of " << word;
    }
}

// Through zelsim serve, each coil write is handed to the bridge only while
// the slot is usable: a write right after a slow one must find it so.
TEST_F(SlowWritingDevice, BackToBackCoilWritesThroughTheServerSucceed)
{
    ASSERT_EQ(device->Ask("late-writes 150"), "ok");
    int serverPort = FreeLoopbackPort();
    ZelsimProcess server({"serve", "--listen", "127.0.0.1:" + std::to_string(serverPort)});
    ASSERT_TRUE(server.WaitForOutput("serving backplane", 10s)) << server.Stop(SIGKILL).err;
    ProcessResult writes = TestProcess({"/usr/bin/python3", COIL_WRITES_SCRIPT, std::to_string(serverPort),
                                        std::to_string(kFirstSlot), "20"})
                               .Finish(30s);
    EXPECT_EQ(writes.out, "0 failed\n") << writes.err;
}

// A misbehaviour whose replies the bridge cannot take.
struct Misbehaviour {
    std::string name;
    Link link;
    std::string on; // the device commands that switch it on and off
    std::string off;
    int error;              // the libmodbus error the slot's last error names
    bool readsOnly = false; // the replies to writes are sound
};

void PrintTo(const Misbehaviour& row, std::ostream* out)
{
    *out << row.name << " over " << LinkName(row.link);
}

class UntrustedReplies : public MisbehavingDevice, public ::testing::WithParamInterface<Misbehaviour> {
protected:
    UntrustedReplies() : MisbehavingDevice(GetParam().link) {}
};

TEST_P(UntrustedReplies, FailTheSlotUntilTheDeviceBehaves)
{
    const Misbehaviour& row = GetParam();
    EXPECT_EQ(WriteWhileMisbehaving(row.on), row.readsOnly)
        << "a write was confirmed by a reply that cannot be trusted";
    EXPECT_TRUE(FailsWithin(2s));
    EXPECT_TRUE(HoldsFor(3 * kPollPeriod, [&] { return !Read(kFirstSlot); }))
        << "a read gave a value from a reply that cannot be trusted";
    std::string shown = RunZelsim({"get", std::to_string(kFirstSlot)}).out;
    EXPECT_NE(shown.find(" link=down "), std::string::npos) << shown;
    EXPECT_NE(shown.find(modbus_strerror(row.error)), std::string::npos) << shown;

    ASSERT_EQ(device->Ask(row.off), "ok");
    EXPECT_TRUE(Within(5s, [&] { return Reads(kInputsMeanwhile); })) << "the slot did not come back";
}

std::string RowName(const ::testing::TestParamInfo<Misbehaviour>& info)
{
    return info.param.name + LinkName(info.param.link);
}

// Late replies come three timeouts late; exception 4 is a failure of the
// device itself, and a code beyond the known ones no exception at all. On
// the serial line, which has no transaction id, a reply that came after its
// timeout must not be taken as the next request's; over TCP another unit's
// reply must give no value, nor one that carries the id of the request
// before. A reply of another function is no answer, however well shaped;
// over TCP, where the frame's length comes from its header, a read reply's
// byte count must agree with it.
const Misbehaviour kUntrusted[] = {
    {"LateReplies", Link::Tcp, "late-replies 300", "late-replies 0", ETIMEDOUT},
    {"LateReplies", Link::Rtu, "late-replies 300", "late-replies 0", ETIMEDOUT},
    {"HalfFrames", Link::Tcp, "half-frame on", "half-frame off", ETIMEDOUT},
    {"HalfFrames", Link::Rtu, "half-frame on", "half-frame off", ETIMEDOUT},
    {"WrongTransactionIds", Link::Tcp, "wrong-transaction-id on", "wrong-transaction-id off", EMBBADDATA},
    {"WrongUnitIds", Link::Tcp, "wrong-unit-id on", "wrong-unit-id off", EMBBADSLAVE},
    {"WrongUnitIds", Link::Rtu, "wrong-unit-id on", "wrong-unit-id off", EMBBADSLAVE},
    {"ExceptionReplies", Link::Tcp, "exception 4", "exception off", EMBXSFAIL},
    {"ExceptionReplies", Link::Rtu, "exception 4", "exception off", EMBXSFAIL},
    {"ExceptionCodesBeyondTheKnown", Link::Tcp, "exception 12", "exception off", EMBBADEXC},
    {"ExceptionCodesBeyondTheKnown", Link::Rtu, "exception 12", "exception off", EMBBADEXC},
    {"StaleTransactionIds", Link::Tcp, "stale-transaction-id on", "stale-transaction-id off", EMBBADDATA},
    {"WrongFunctions", Link::Tcp, "wrong-function on", "wrong-function off", EMBBADDATA},
    {"WrongFunctions", Link::Rtu, "wrong-function on", "wrong-function off", EMBBADDATA},
    {"WrongByteCounts", Link::Tcp, "wrong-byte-count on", "wrong-byte-count off", EMBBADDATA, true},
};

INSTANTIATE_TEST_SUITE_P(Misbehaviours, UntrustedReplies, ::testing::ValuesIn(kUntrusted), RowName);

} // namespace

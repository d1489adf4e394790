// zelmqtt end to end: the real backplane on one side, Debian's mosquitto
// broker and its clients on the other.

#include "Command.h"
#include "FileChanges.h"
#include "MqttFixture.h"
#include "TracedChanges.h"
#include "Within.h"
#include "ZelsimProcess.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// The whole topic is compared, so neither slot/1/result nor a per-channel topic such as
// slot/1/di/3 passes for the state of slot 1.
bool IsState(const Message& message, int slot)
{
    return message.topic == std::string(kPrefix) + "/slot/" + std::to_string(slot) + "/state";
}

// The slot's state once a message says key is value.
std::optional<Message> StateWith(Subscriber& subscriber, int slot, const std::string& key, const std::string& value)
{
    // The search starts at the first message the subscriber ever kept, so a state that came before
    // this call counts too. Where a test must see a new message, it has to ask for a value not
    // shown before or use WaitFor with a start index. Values are compared as Field's text, so
    // "0x5" and "5" differ.
    return subscriber.WaitFor([&](const Message& m) { return IsState(m, slot) && Field(m, key) == value; });
}

// For tests content with a default broker and a default zelmqtt. Tests that need other settings,
// or something done before zelmqtt connects, derive from MqttTest and start both themselves.
class ZelmqttTest : public MqttTest {
protected:
    // The broker has to come first, because StartZelmqtt returns only once zelmqtt has connected
    // to it.
    void SetUp() override
    {
        StartBroker();
        StartZelmqtt();
    }
};

TEST_F(ZelmqttTest, EverySlotIsRetainedAsItStandsForALaterSubscriber)
{
    // Set before the subscriber exists, with nothing touching the slot afterwards. The inputs go
    // from 0x0 to 0x5, so channels 1 and 3 rise and none falls: di_high becomes 0x5 and di_low
    // stays 0x0.
    rack.Sim().SetInputs(1, 0x5);
    auto subscriber = Subscribe({"slot/+/state"});
    std::optional<Message> slot1 = StateWith(*subscriber, 1, "di", "0x5");
    ASSERT_TRUE(slot1);
    std::string payload = slot1->payload;
    // The text is cut just before the time, the one part that differs from run to run. Everything
    // ahead of it is compared as text, so the order and the spelling of the keys are held fixed
    // here as well, unlike in ExpectState, which compares parsed JSON.
    EXPECT_EQ(payload.substr(0, payload.find(",\"time\":")),
              R"({"slot":1,"di_channels":16,"do_channels":16,"di":"0x5","do":"0x0","di_high":"0x5","di_low":"0x0",)"
              R"("do_high":"0x0","do_low":"0x0","bridged":false,"link":"up")");
    // RFC 3339 in UTC with milliseconds.
    EXPECT_EQ(Field(*slot1, "time").size(), std::string("2026-01-01T00:00:00.000Z").size()) << payload;
    EXPECT_EQ(Field(*slot1, "time").back(), 'Z');
    // An empty slot gets a message of its own, with no levels and no time, so a subscriber can
    // tell an empty slot from one it has heard nothing about.
    EXPECT_TRUE(subscriber->WaitFor(Topic("slot/3/state"), R"({"slot":3,"empty":true})"));
    EXPECT_TRUE(subscriber->WaitFor(Topic("status"), "online"));
}

// One way to change slot 1, and a key with the text Field must then give for it. The change gets
// the test's rack; cases that act from another process, through zelsim, leave the argument unused.
struct ChangeCase {
    const char* name;
    std::function<void(TempBackplane&)> change;
    const char* key;
    const char* value;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its output,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const ChangeCase& row, std::ostream* out)
{
    *out << row.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one that comes through MqttTest.
class ChangeTest : public ZelmqttTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeTest, ReachesTheBrokerWithoutBeingAskedFor)
{
    auto subscriber = Subscribe({"slot/1/state"});
    // Waiting for the untouched state first makes sure the subscriber is already receiving when
    // the change is made, so the change has to arrive as a fresh message and not as the retained
    // one given at subscription.
    ASSERT_TRUE(StateWith(*subscriber, 1, "di", "0x0"));
    GetParam().change(rack);
    EXPECT_TRUE(StateWith(*subscriber, 1, GetParam().key, GetParam().value));
}

// The last argument turns each case's name into the end of its test name, so names must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ChangeTest,
    ::testing::Values(ChangeCase{"SetDiInAnotherProcess",
                                 [](TempBackplane&) {
                                     EXPECT_EQ(RunZelsim({"set-di", "1", "0x9"}).exitCode, 0);
                                 },
                                 "di", "0x9"},
                      ChangeCase{"PulseLatchesBothEdges",
                                 [](TempBackplane&) {
                                     // After the pulse the input is back where it was, so di alone
                                     // could look as if nothing had happened. The pulse goes from
                                     // 0x0 to 0x2 and back to 0x0, and the falling edge of channel
                                     // 2 stays visible as 0x2 in di_low.
                                     EXPECT_EQ(RunZelsim({"pulse-di", "1", "0x2"}).exitCode, 0);
                                 },
                                 "di_low", "0x2"},
                      ChangeCase{"LibraryWrite",
                                 [](TempBackplane& r) { EXPECT_TRUE(r.Modules().WriteOutputs(1, 16, 0xa0)); }, "do",
                                 "0xa0"},
                      ChangeCase{"LatchClear",
                                 [](TempBackplane& r) {
                                     r.Sim().SetInputs(1, 0x1);
                                     r.Sim().SetInputs(1, 0x0);
                                     EXPECT_TRUE(r.Modules().ClearLatches(1));
                                 },
                                 "di_low", "0x0"},
                      ChangeCase{"StuckOutput",
                                 [](TempBackplane&) {
                                     EXPECT_EQ(RunZelsim({"stuck", "1", "DO3", "high"}).exitCode, 0);
                                 },
                                 "stuck", R"({"DO3":"high"})"},
                      ChangeCase{"WireMade",
                                 [](TempBackplane&) {
                                     // Field's text is compared character by character, so the
                                     // keys in the expected text must stand in the order from,
                                     // inverted, to, although the order differs in the messages
                                     // ExpectState is given.
                                     EXPECT_EQ(RunZelsim({"wire", "1:DO1-2", "1:DI3-4"}).exitCode, 0);
                                 },
                                 "wires", R"([{"from":"1:DO1-2","inverted":false,"to":"1:DI3-4"}])"},
                      // Nobody touches the slot: zelmqtt wakes at the deadline itself.
                      ChangeCase{"WatchdogTrippedUnlooked",
                                 [](TempBackplane&) {
                                     EXPECT_EQ(RunZelsim({"watchdog", "1", "--timeout-ms", "300"}).exitCode, 0);
                                 },
                                 "watchdog", "tripped"},
                      ChangeCase{"ModuleRemoved",
                                 [](TempBackplane&) {
                                     EXPECT_EQ(RunZelsim({"remove", "1"}).exitCode, 0);
                                 },
                                 "empty", "true"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every key of the message but its time, each compared on its own, and no
// key besides.
void ExpectState(const Message& message, const std::string& expected)
{
    // Parsing makes key order and spacing irrelevant. A payload that is not JSON throws, which
    // fails the test.
    nlohmann::json got = nlohmann::json::parse(message.payload);
    nlohmann::json want = nlohmann::json::parse(expected);
    got.erase("time");
    // This direction finds missing and differing keys. A missing key reads as null instead of
    // throwing, so the loop goes on and one run reports each wrong key by name.
    for (const auto& [key, value] : want.items())
        EXPECT_EQ(got.value(key, nlohmann::json()), value) << key << " in " << message.payload;
    // The other direction finds keys nobody expected, such as a "stuck" entry on a slot with no
    // stuck channel, which the first loop cannot notice.
    for (const auto& [key, value] : got.items())
        EXPECT_TRUE(want.contains(key)) << key << " in " << message.payload;
}

// Slot 3's watchdog trips with nobody touching the slot: its outputs go to
// the safe word but for the stuck ones, DO7-8 drive slot 4's inputs, and
// the messages reach the subscriber with the rig each slot stands in.
TEST_F(ZelmqttTest, ARiggedSlotsMessageHoldsItsStuckChannelsWatchdogAndWires)
{
    auto subscriber = Subscribe({"slot/+/state"});
    ASSERT_TRUE(StateWith(*subscriber, 1, "di", "0x0"));
    // The order matters. Both modules are inserted before the wires that end in them, and the
    // watchdogs come last, so the first message that says "armed" or "tripped" already holds the
    // wires and stuck channels. Slot 1's timeout is ten minutes, so it stays armed throughout the
    // test, while slot 3's 200 ms run out by themselves.
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"insert", "3", "8", "8"},
                                               {"insert", "4", "8", "8"},
                                               {"wire", "1:DO1-2", "3:DI1-2", "--invert"},
                                               {"wire", "3:DO7-8", "4:DI1-2"},
                                               {"stuck", "3", "DI4", "high"},
                                               {"stuck", "3", "DO1", "low"},
                                               {"stuck", "3", "DO2", "high"},
                                               {"stuck", "1", "DO16", "high"},
                                               {"watchdog", "1", "--timeout-ms", "600000"},
                                               {"watchdog", "3", "--timeout-ms", "200", "--safe", "0xc1"}}) {
        ZelsimResult result = RunZelsim(command);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // A wire is listed by the slot it leaves and by the slot it enters, so this same entry is
    // expected in the messages of slot 1 and of slot 3.
    const std::string intoSlot3 = R"({"from":"1:DO1-2","to":"3:DI1-2","inverted":true})";

    // Only DO16 is on, being stuck high, which gives do=0x8000. DO1-2 are off, and the inverted
    // wire turns them into two high inputs on slot 3.
    std::optional<Message> armed = StateWith(*subscriber, 1, "watchdog", "armed");
    ASSERT_TRUE(armed);
    ExpectState(*armed, R"({"slot":1,"di_channels":16,"do_channels":16,"di":"0x0","do":"0x8000","di_high":"0x0",)"
                        R"("di_low":"0x0","do_high":"0x0","do_low":"0x0","bridged":false,"link":"up",)"
                        R"("stuck":{"DO16":"high"},"watchdog":"armed","wires":[)" +
                            intoSlot3 + "]}");
    // Stuck channels latch no edge; the wired inputs latched theirs.
    std::optional<Message> tripped = StateWith(*subscriber, 3, "watchdog", "tripped");
    // Inputs: the inverted wire gives DI1-2 high, 0x3, and DI4 stuck high adds 0x8, together 0xb.
    // Outputs: the safe word 0xc1 loses bit 0 because DO1 is stuck low, leaving 0xc0, and gains
    // 0x2 because DO2 is stuck high, giving 0xc2. Only DO7-8 really rose, hence do_high=0xc0.
    ASSERT_TRUE(tripped);
    ExpectState(*tripped, R"({"slot":3,"di_channels":8,"do_channels":8,"di":"0xb","do":"0xc2","di_high":"0x3",)"
                          R"("di_low":"0x0","do_high":"0xc0","do_low":"0x0","bridged":false,"link":"up",)"
                          R"("stuck":{"DI4":"high","DO1":"low","DO2":"high"},"watchdog":"tripped","wires":[)" +
                              intoSlot3 + R"(,{"from":"3:DO7-8","to":"4:DI1-2","inverted":false}]})");
    // DO7-8 of slot 3 went high only through the safe word, so 0x3 here shows that the trip also
    // travels along the wire and is published for a slot no command touched after its wiring.
    std::optional<Message> driven = StateWith(*subscriber, 4, "di", "0x3");
    ASSERT_TRUE(driven);
    EXPECT_EQ(Field(*driven, "di_high"), "0x3");
}

TEST_F(ZelmqttTest, ABurstEndsWithItsLatestStateAndTheLatchesKeepItsEdges)
{
    auto subscriber = Subscribe({"slot/1/state"});
    ASSERT_TRUE(StateWith(*subscriber, 1, "di", "0x0"));
    // The words run from 0 to 0xff and then on to 0xf3, since 500 is 256 + 244. Each of the low
    // eight channels rises and falls along the way, which is why both latches must end at 0xff
    // even if most of the states in between are never published.
    for (std::uint32_t word = 0; word < 500; ++word)
        rack.Sim().SetInputs(1, word & 0xff);
    rack.Sim().SetInputs(1, 0x7);
    ASSERT_TRUE(StateWith(*subscriber, 1, "di", "0x7"));
    // 0x7 also occurs inside the burst, so the wait above may have matched an early message.
    // Collecting for another 300 ms lets the rest arrive before the last one is judged.
    const std::vector<Message>& all = subscriber->Collect(std::chrono::milliseconds(300));
    const Message* last = nullptr;
    // The subscriber also receives the status topic, so only state messages count. The pointer
    // goes into the subscriber's own vector and holds only as long as no further message is read.
    for (const Message& message : all)
        last = IsState(message, 1) ? &message : last;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Field(*last, "di"), "0x7");
    EXPECT_EQ(Field(*last, "di_high"), "0xff");
    EXPECT_EQ(Field(*last, "di_low"), "0xff");
}

// One command, the answer it must get and the outputs it must leave. A refused command is checked
// just like an accepted one: its outputs must be what they were before.
struct CommandCase {
    const char* name;
    const char* topic;
    std::string_view payload; // a view, for the rows with a NUL byte
    const char* resultTopic;
    const char* result; // a part of the result message
    std::uint32_t outputs;
    int slot = 1; // whose outputs
};

// A word command of size bytes, spaces before it; the rows keep views of it.
std::string_view CommandOfSize(std::size_t size)
{
    // The views point into these strings, so the strings must neither move nor die while tests
    // run. A deque leaves its elements in place when it grows at the end; a vector would move
    // them, and with them the characters of short strings.
    static std::deque<std::string> commands;
    std::string command = R"({"word":"0x5"})";
    // Spaces before a JSON value are allowed, so the padding changes the length but not the
    // meaning: a size of 20 gives 6 spaces and the 14 characters of the command. The size must be
    // at least 14, or the unsigned subtraction wraps.
    return commands.emplace_back(std::string(size - command.size(), ' ') + command);
}

void PrintTo(const CommandCase& row, std::ostream* out)
{
    *out << row.name;
}

class CommandTest : public ZelmqttTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, IsAnsweredAndChangesOnlyWhatItSays)
{
    // DO9 is on before every command. That one bit tells a replaced word from a masked one and
    // shows that a refused command left the outputs alone.
    ASSERT_TRUE(rack.Modules().WriteOutputs(1, 16, 0x100));
    // Both topics are needed: a command whose topic names a slot of the rack is answered under
    // that slot, anything else on the plain result topic. Subscribing before publishing makes sure
    // the answer is not missed.
    auto subscriber = Subscribe({"result", "slot/+/result"});
    // Building the string from the view keeps its length, so a NUL byte inside the payload does
    // not end it here.
    ASSERT_EQ(Publish(GetParam().topic, std::string(GetParam().payload)), 0);
    std::optional<Message> result = subscriber->WaitFor(Topic(GetParam().resultTopic), GetParam().result);
    EXPECT_TRUE(result) << "no result with " << GetParam().result;
    // Read only after the wait for the answer, when the command has been dealt with. The levels
    // come straight from the backplane and not from a message, so an "ok" with no effect would
    // fail.
    EXPECT_EQ(rack.Sim().Snapshot(GetParam().slot).levels.doWord, GetParam().outputs);
}

// Starting from 0x100, word 0x5 under mask 0xf gives 0x105, channel 3 on adds 0x4 to give 0x104,
// channel 9 off gives 0x0 and channel 16 on gives 0x8100. The decimal 4294967301 is 2^32 + 5: cut
// to 32 bits it would be the valid word 0x5, so it must be refused and not shortened. Rows for
// empty slots still look at slot 1, the default, to show that nothing landed there.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        CommandCase{"WordSetsEveryOutput", "slot/1/do/set", R"({"word":"0x5"})", "slot/1/result", R"({"ok":true})",
                    0x5},
        CommandCase{"MaskKeepsTheOthers", "slot/1/do/set", R"({"word":"0x5","mask":"0xf"})", "slot/1/result",
                    R"({"ok":true})", 0x105},
        CommandCase{"DecimalWord", "slot/1/do/set", R"({"word":"12"})", "slot/1/result", R"({"ok":true})", 12},
        CommandCase{"HexWordWithLeadingZeros", "slot/1/do/set", R"({"word":"0x000000005"})", "slot/1/result",
                    R"({"ok":true})", 0x5},
        CommandCase{"OneChannelOn", "slot/1/do/3/set", "1", "slot/1/result", R"({"ok":true})", 0x104},
        CommandCase{"OneChannelOff", "slot/1/do/9/set", "0", "slot/1/result", R"({"ok":true})", 0x0},
        CommandCase{"LastChannelOfTheModule", "slot/1/do/16/set", "1", "slot/1/result", R"({"ok":true})", 0x8100},
        CommandCase{"LastChannelOfTheWidestModule", "slot/2/do/32/set", "1", "slot/2/result", R"({"ok":true})",
                    0x80000000, 2},
        CommandCase{"ChannelWithALeadingZero", "slot/1/do/01/set", "1", "slot/1/result", "unknown command topic",
                    0x100},
        CommandCase{"LatchClearLeavesOutputs", "slot/1/latches/clear", "", "slot/1/result", R"({"ok":true})", 0x100},
        CommandCase{"NotJson", "slot/1/do/set", "0x5", "slot/1/result", "not a JSON object", 0x100},
        CommandCase{"JunkAfterANulByte", "slot/1/do/set", "{\"word\":\"0x5\"}\0junk"sv, "slot/1/result",
                    "not a JSON object", 0x100},
        CommandCase{"WordBeyondTheModule", "slot/1/do/set", R"({"word":"0x10000"})", "slot/1/result",
                    "beyond the module", 0x100},
        CommandCase{"WordOutsideItsMask", "slot/1/do/set", R"({"word":"0x30","mask":"0xf"})", "slot/1/result",
                    "outside the mask", 0x100},
        CommandCase{"WordTooLongFor32Bits", "slot/1/do/set", R"({"word":"0x100000000"})", "slot/1/result",
                    "32-bit word", 0x100},
        CommandCase{"DecimalWordTooLongFor32Bits", "slot/1/do/set", R"({"word":"4294967301"})", "slot/1/result",
                    "32-bit word", 0x100},
        CommandCase{"NumberTooLongFor32Bits", "slot/1/do/set", R"({"word":4294967301})", "slot/1/result", "32-bit word",
                    0x100},
        CommandCase{"PayloadAsLongAsTaken", "slot/1/do/set", CommandOfSize(mqtt::kLongestCommand), "slot/1/result",
                    R"({"ok":true})", 0x5},
        CommandCase{"PayloadTooLong", "slot/1/do/set", CommandOfSize(mqtt::kLongestCommand + 1), "slot/1/result",
                    "too long", 0x100},
        CommandCase{"UnknownKey", "slot/1/do/set", R"({"word":"0x5","force":true})", "slot/1/result",
                    "unknown key force", 0x100},
        CommandCase{"ChannelBeyondTheModule", "slot/1/do/17/set", "1", "slot/1/result", "has 16 outputs", 0x100},
        CommandCase{"ChannelPayloadNotABit", "slot/1/do/1/set", "on", "slot/1/result", "must be 0 or 1", 0x100},
        CommandCase{"EmptySlot", "slot/3/do/set", R"({"word":"0x1"})", "slot/3/result", "slot 3 is empty", 0x100},
        CommandCase{"LastSlotOfTheRack", "slot/7/do/set", R"({"word":"0x1"})", "slot/7/result", "slot 7 is empty",
                    0x100},
        CommandCase{"UnknownTopicInASlot", "slot/1/do/toggle", "1", "slot/1/result", "unknown command topic", 0x100},
        CommandCase{"UnknownTopicUnderThePrefix", "reboot", "now", "result", "unknown command topic", 0x100},
        CommandCase{"SlotOutsideTheRack", "slot/8/do/set", R"({"word":"0x1"})", "result", "unknown command topic",
                    0x100}),
    [](const auto& info) { return std::string(info.param.name); });

// What a command leaves in the trace: its change, as zelmqtt's, made by
// zelmqtt's process; a refused command leaves nothing.
struct TracedCommandCase {
    // The list is complete and in order: a further trace line fails the test just as a missing one
    // does, and an empty list demands that nothing was traced.
    const char* name;
    const char* topic;
    const char* payload;
    std::vector<std::string> changes; // each line after the time, pid and tid
};

void PrintTo(const TracedCommandCase& row, std::ostream* out)
{
    *out << row.name;
}

class TracedCommandTest : public ZelmqttTest, public ::testing::WithParamInterface<TracedCommandCase> {};

TEST_P(TracedCommandTest, LeavesItsChangeInTheTraceAsZelmqtts)
{
    auto subscriber = Subscribe({"slot/1/result"});
    ASSERT_EQ(Publish(GetParam().topic, GetParam().payload), 0);
    // Matches a refusal as well as a success, since either means that zelmqtt has dealt with the
    // command. Reading the trace earlier could miss its change.
    ASSERT_TRUE(subscriber->WaitFor(Topic("slot/1/result"), R"("ok":)"));

    std::vector<TracedChange> changes = TracedChanges();

    std::vector<std::string> texts;
    for (const TracedChange& change : changes) {
        // The source in the text is only a name; the pid ties the change to the very process this
        // test started.
        EXPECT_EQ(change.pid, std::to_string(zelmqtt->Pid()));
        texts.push_back(change.text);
    }
    EXPECT_EQ(texts, GetParam().changes);
}

// The channels are the ones the command may change, not the ones it turns on: a plain word covers
// all 16 outputs as 0xffff, a mask of 0xf covers four, and channel 3 alone is 0x4.
INSTANTIATE_TEST_SUITE_P(
    Commands, TracedCommandTest,
    ::testing::Values(
        TracedCommandCase{"Word",
                          "slot/1/do/set",
                          R"({"word":"0x5"})",
                          {"event=write_do source=zelmqtt slot=1 channels=0xffff do=0x5"}},
        TracedCommandCase{"WordInAMask",
                          "slot/1/do/set",
                          R"({"word":"0x5","mask":"0xf"})",
                          {"event=write_do source=zelmqtt slot=1 channels=0xf do=0x5"}},
        TracedCommandCase{
            "OneChannel", "slot/1/do/3/set", "1", {"event=write_do source=zelmqtt slot=1 channels=0x4 do=0x4"}},
        TracedCommandCase{"LatchClear", "slot/1/latches/clear", "", {"event=clear_latches source=zelmqtt slot=1"}},
        TracedCommandCase{"Refused", "slot/1/do/set", R"({"word":"0x10000"})", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZelmqttTest, AResultCarriesTheCorrelationDataToTheResponseTopic)
{
    // The leading slash marks a topic outside the test's prefix. The response topic in the command
    // is written without it, because that text goes to mosquitto_pub as a property and is used as
    // it stands.
    auto subscriber = Subscribe({"/replies/panel-7", "slot/1/result"});
    ASSERT_EQ(
        Publish("slot/1/do/set", R"({"word":"0x3"})",
                {"-D", "publish", "correlation-data", "req-42", "-D", "publish", "response-topic", "replies/panel-7"}),
        0);
    // The answer goes to both places, the requested response topic and the slot's usual result
    // topic, with the same correlation data on each. A client that listens only to the slot's
    // results can therefore match them too.
    std::optional<Message> reply = subscriber->WaitFor("replies/panel-7", R"({"ok":true})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->correlation, "req-42");
    std::optional<Message> result = subscriber->WaitFor(Topic("slot/1/result"), R"({"ok":true})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->correlation, "req-42");
}

TEST_F(ZelmqttTest, NothingAClientSendsStopsItFromTakingTheNextCommand)
{
    auto subscriber = Subscribe({"slot/1/result", "slot/1/state"});
    // Two kinds of excess: nesting 900 levels deep, which strains a recursive parser, and sheer
    // length. Neither is ever closed.
    std::string deep(900, '[');
    std::string huge(100000, '{');
    // The explicit length keeps the NUL byte in the third payload; without it the string would end
    // before it. The last payload is sound JSON with a value of the wrong type.
    for (const std::string& payload : {deep, huge, std::string("\xff\xfe\x00", 3), std::string("{\"word\":[1,2]}")})
        ASSERT_EQ(Publish("slot/1/do/set", payload), 0);
    // The proof is that this ordinary command still works afterwards. It is checked in the
    // published state and then in the backplane itself.
    ASSERT_EQ(Publish("slot/1/do/set", R"({"word":"0x21"})"), 0);
    EXPECT_TRUE(StateWith(*subscriber, 1, "do", "0x21"));
    EXPECT_EQ(rack.Sim().Snapshot(1).levels.doWord, 0x21u);
}

TEST_F(ZelmqttTest, ASecondOneOnTheSameBackplaneExitsNamingTheFirst)
{
    // The client id differs from the first one's, so the broker has no reason to end either
    // session and the shared backplane is the only thing in dispute. The separate file name leaves
    // the first one's configuration in place.
    TestProcess second({ZELMQTT_PATH, "--config", WriteConfig("client_id = \"second\"\n", "second.toml")});
    ProcessResult result = second.Finish(std::chrono::seconds(10));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("already published by zelmqtt pid " + std::to_string(zelmqtt->Pid())), std::string::npos)
        << result.err;
}

TEST_F(ZelmqttTest, ZelsimStatusNamesItWhileItRuns)
{
    // The newline at the end belongs to the comparison: without it pid 123 would also be found in
    // a line that names pid 1234.
    const std::string line = "mqtt publisher: zelmqtt pid " + std::to_string(zelmqtt->Pid()) + "\n";
    EXPECT_NE(RunZelsim({"status"}).out.find(line), std::string::npos);
    // Stop returns once the process has ended, so the second status is taken when no publisher is
    // left.
    ASSERT_EQ(zelmqtt->Stop(SIGTERM).exitCode, 0);
    EXPECT_EQ(RunZelsim({"status"}).out.find("mqtt publisher"), std::string::npos);
}

TEST_F(ZelmqttTest, ACleanStopSaysOfflineAndExitsZero)
{
    // No topics are asked for, but the status is part of every subscription, and it is all this
    // test needs. It is in place before the stop, so the change is seen as it happens.
    auto subscriber = Subscribe({});
    ProcessResult result = zelmqtt->Stop(SIGTERM);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(subscriber->WaitFor(Topic("status"), "offline"));
}

TEST_F(ZelmqttTest, TheLastWillSaysOfflineWhenItIsKilled)
{
    auto subscriber = Subscribe({});
    // SIGKILL gives the process no chance to say anything, so "offline" can only come from the
    // broker, which publishes the will it was given at connect.
    zelmqtt->Stop(SIGKILL);
    zelmqtt.reset();
    EXPECT_TRUE(subscriber->WaitFor(Topic("status"), "offline"));
    // Retained, for whoever looks later.
    auto later = Subscribe({});
    EXPECT_TRUE(later->WaitFor(Topic("status"), "offline"));
}

TEST_F(ZelmqttTest, ABridgedSlotShowsItsLinkAsTheBridgeFindsIt)
{
    auto subscriber = Subscribe({"slot/4/state"});
    // The test does the bridge's work itself through the rack's own handle: it inserts the module,
    // beats, applies levels read from a device and later reports the link as down. zelmqtt has to
    // notice each from the backplane alone.
    backplane::BridgedSlots bridge = rack.Handle().Bridged();
    bridge.Insert(4, backplane::BridgedModule{8, 8, 10000, 250, "tcp 127.0.0.1:1 unit 1"});
    bridge.Beat();
    ASSERT_TRUE(bridge.ApplyDeviceLevels(4, 0x1, 0x0));
    std::optional<Message> up = StateWith(*subscriber, 4, "di", "0x1");
    ASSERT_TRUE(up);
    EXPECT_EQ(Field(*up, "bridged"), "true");
    EXPECT_EQ(Field(*up, "link"), "up");
    // The module stays in its slot when the link goes down; only the link field changes, so
    // subscribers can tell an unreachable device from a removed one.
    bridge.LinkDown(4, "timed out");
    EXPECT_TRUE(StateWith(*subscriber, 4, "link", "down"));
}

class PublishedFileChanges : public MqttTest, public ::testing::WithParamInterface<FileChange> {};

// As zelsim serve and zelbridge do: a command carried out in the old file
// would reach no other program.
TEST_P(PublishedFileChanges, StopZelmqttAfterItSaysOffline)
{
    StartBroker();
    StartZelmqtt();
    auto subscriber = Subscribe({});
    GetParam().apply(rack.Path());
    // No signal is sent. zelmqtt has to notice the change and end by itself within kPatience, with
    // exit code 1 where a requested stop gives 0.
    ProcessResult result = zelmqtt->Finish(kPatience);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("backplane " + rack.Path() + " " + GetParam().said), std::string::npos) << result.err;
    EXPECT_TRUE(subscriber->WaitFor(Topic("status"), "offline"));
}

// A command sent the moment the file is left, by a client connected
// already, comes before zelmqtt's next look at the file; and the zeros of a
// file cut short are no rack of empty slots.
TEST_P(PublishedFileChanges, NoCommandIsAnsweredOkNorAnyZeroPublishedOnceItIsLeft)
{
    StartBroker();
    StartZelmqtt();
    auto subscriber = Subscribe({"slot/1/result", "slot/1/state"});
    std::unique_ptr<TestProcess> commands = PublishLines("slot/1/do/set");
    // An answered command proves that the long-lived client is connected and its route works. Only
    // then can the next line go out at once, without the delay of connecting.
    ASSERT_TRUE(commands->WriteLine(R"({"word":"0x1"})"));
    ASSERT_TRUE(subscriber->WaitFor(Topic("slot/1/result"), R"({"ok":true})")) << "the client is not connected";
    // Messages before this index belong to the time when the file was still sound, among them the
    // "ok" to the first command, and are left out of the checks below.
    std::size_t left = subscriber->Count();
    GetParam().apply(rack.Path());
    ASSERT_TRUE(commands->WriteLine(R"({"word":"0x5"})"));
    EXPECT_EQ(zelmqtt->Finish(kPatience).exitCode, 1);
    // The last word, after every answer and state.
    ASSERT_TRUE(subscriber->WaitFor(
        [&](const Message& m) { return m.topic == Topic("status") && m.payload == "offline"; }, kPatience, left));
    const std::vector<Message>& all = subscriber->Collect(std::chrono::milliseconds(0));
    // A command may go unanswered when zelmqtt leaves first, so the loop demands no answer; it
    // demands that any answer given is this refusal.
    for (std::size_t at = left; at < all.size(); ++at) {
        const Message& message = all[at];
        if (message.topic == Topic("slot/1/result")) {
            EXPECT_NE(message.payload.find("nothing reached the file its path names"), std::string::npos)
                << message.payload;
        }
        if (IsState(message, 1)) {
            // Field gives "" for a key the message lacks, so this demands that no state calls slot
            // 1 empty, which is how a file of zeros would read.
            EXPECT_EQ(Field(message, "empty"), "") << message.payload;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zelmqtt, PublishedFileChanges, ::testing::ValuesIn(kFileChanges),
                         [](const ::testing::TestParamInfo<FileChange>& info) { return FileChangeName(info.param); });

TEST(ZelmqttConfigTest, ARefusedFileExitsTwoWithItsLine)
{
    TempBackplane rack;
    std::string path = rack.Directory() + "/mqtt.toml";
    std::FILE* file = std::fopen(path.c_str(), "w");
    // The offending key stands on the second line, which is where the ":2:" in the expected
    // message comes from.
    std::fputs("host = \"127.0.0.1\"\nqos = 3\n", file);
    // Closing flushes what stdio has buffered, so the file is complete before the child process
    // reads it.
    std::fclose(file);
    ::chmod(path.c_str(), 0600);
    // Needs neither broker nor fixture, since the file is refused while it is being read. Exit
    // code 2 sets a bad configuration apart from the 1 of a failure at run time.
    TestProcess check({ZELMQTT_PATH, "--check", path});
    ProcessResult result = check.Finish();
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(path + ":2: qos 3 is not 0 to 2"), std::string::npos) << result.err;
}

// ZelmqttTest would already have started a zelmqtt that takes commands, so this test starts its
// own with the extra key.
class ReadOnlyTest : public MqttTest {};

TEST_F(ReadOnlyTest, TakesNoCommandAndSaysSo)
{
    StartBroker();
    StartZelmqtt("read_only = true\n");
    auto subscriber = Subscribe({"slot/1/result"});
    ASSERT_EQ(Publish("slot/1/do/set", R"({"word":"0x5"})"), 0);
    // The client gets an answer with the reason and is not left waiting in silence; the outputs
    // read below show that nothing was written.
    EXPECT_TRUE(subscriber->WaitFor(Topic("slot/1/result"), "read-only"));
    EXPECT_EQ(rack.Sim().Snapshot(1).levels.doWord, 0u);
}

class RetainedCommandTest : public MqttTest {};

// A command some client retained, this run or an earlier one, would be
// carried out again at every connect, long after it was meant.
TEST_F(RetainedCommandTest, IsNotCarriedOutAtConnect)
{
    StartBroker();
    // With -r the broker keeps the command and hands it to anyone who subscribes later, so it must
    // be published before zelmqtt starts.
    ASSERT_EQ(Publish("slot/1/do/set", R"({"word":"0x5"})", {"-r"}), 0);
    StartZelmqtt();
    auto subscriber = Subscribe({"slot/1/result"});
    // A later command on another channel closes the test without a fixed wait, and its correlation
    // data tells its answer from any given to the retained one. Had the retained 0x5 been carried
    // out, adding channel 2 would give 0x7; alone it gives 0x2.
    ASSERT_EQ(Publish("slot/1/do/2/set", "1", {"-D", "publish", "correlation-data", "later"}), 0);
    ASSERT_TRUE(subscriber->WaitFor([&](const Message& m) {
        return m.topic == Topic("slot/1/result") && m.correlation == "later";
    })) << "the later command was not answered";
    EXPECT_EQ(rack.Sim().Snapshot(1).levels.doWord, 0x2u);
}

class ChannelTopicsTest : public MqttTest {};

TEST_F(ChannelTopicsTest, EachChannelHasARetainedTopicOfItsOwn)
{
    StartBroker();
    StartZelmqtt("per_channel = true\nslots = [1]\n");
    auto subscriber = Subscribe({"slot/+/di/+", "slot/+/do/+", "slot/+/state"});
    // DO16 is the last output of the 16-channel module, and its topic exists although nothing has
    // changed yet. Bit n of a word is channel n + 1, so the 0x4 set below is DI3.
    ASSERT_TRUE(subscriber->WaitFor(Topic("slot/1/do/16"), "0"));
    rack.Sim().SetInputs(1, 0x4);
    EXPECT_TRUE(subscriber->WaitFor(Topic("slot/1/di/3"), "1"));
    ASSERT_EQ(Publish("slot/1/do/2/set", "1"), 0);
    EXPECT_TRUE(subscriber->WaitFor(Topic("slot/1/do/2"), "1"));
    // Slots left out of the configuration are neither published nor taken.
    const std::vector<Message>& all = subscriber->Collect(std::chrono::milliseconds(200));
    for (const Message& message : all)
        EXPECT_EQ(message.topic.find(Topic("slot/2/")), std::string::npos) << message.topic;
}

TEST_F(ChannelTopicsTest, DiscoveryRecordsHaveWhatHomeAssistantRequires)
{
    StartBroker();
    StartZelmqtt("discovery = true\nslots = [1]\n");
    auto subscriber = Subscribe({"/homeassistant/+/+/+/config"});
    // The broker's topic wildcards cannot match part of a level, so the channel is picked here by
    // the name inside the topic.
    std::optional<Message> sensor = subscriber->WaitFor([](const Message& m) {
        return m.topic.starts_with("homeassistant/binary_sensor/") && m.topic.find("slot1_di3") != std::string::npos;
    });
    std::optional<Message> output = subscriber->WaitFor([](const Message& m) {
        return m.topic.starts_with("homeassistant/switch/") && m.topic.find("slot1_do3") != std::string::npos;
    });
    // Both must be there before the checks below dereference them, so this one ends the test when
    // it fails.
    ASSERT_TRUE(sensor && output);
    EXPECT_EQ(Field(*sensor, "state_topic"), Topic("slot/1/di/3"));
    EXPECT_EQ(Field(*output, "command_topic"), Topic("slot/1/do/3/set"));
    EXPECT_EQ(Field(*output, "state_topic"), Topic("slot/1/do/3"));
    for (const Message* record : {&*sensor, &*output}) {
        EXPECT_EQ(Field(*record, "availability_topic"), Topic("status"));
        EXPECT_FALSE(Field(*record, "unique_id").empty());
        // The device is an object, and Field gives it as text, so the key is looked for inside
        // that text.
        EXPECT_NE(Field(*record, "device").find("identifiers"), std::string::npos);
    }
    // Home Assistant tells entities apart by this id, so an input and an output with the same
    // channel number may not share one.
    EXPECT_NE(Field(*sensor, "unique_id"), Field(*output, "unique_id"));
    // The switch's own command, as Home Assistant sends it.
    ASSERT_EQ(Publish(Field(*output, "command_topic").insert(0, "/"), Field(*output, "payload_on")), 0);
    EXPECT_TRUE(Within(kPatience, [&] { return rack.Sim().Snapshot(1).levels.doWord == 0x4; }));
}

// Two racks on one host, each with its backplane and its zelmqtt, on one
// broker.
class TwoRacksTest : public MqttTest {
protected:
    // Only the broker is started here, because each test gives its two zelmqtt processes their own
    // client id settings.
    void SetUp() override { StartBroker(); }

    // The second rack's zelmqtt, connected, with the extra lines.
    std::unique_ptr<TestProcess> StartOther(const std::string& extraKeys)
    {
        // The other prefix keeps the two racks' topics apart on the shared broker, and the other
        // file name keeps the first configuration from being overwritten.
        auto other = std::make_unique<TestProcess>(
            std::vector<std::string>{ZELMQTT_PATH, "--config", WriteConfig(extraKeys, "other.toml", "test/other")});
        EXPECT_TRUE(other->WaitForError("connected to broker", kPatience));
        return other;
    }

    // Made after the first zelmqtt started, for the second one.
    std::unique_ptr<TempBackplane> otherRack;
};

TEST_F(TwoRacksTest, EachKeepsItsSessionAndItsCommandsByDefault)
{
    StartZelmqtt();
    otherRack = std::make_unique<TempBackplane>();
    // A local, while the second backplane is a member of the fixture, so this process object is
    // destroyed first and its backplane after it.
    std::unique_ptr<TestProcess> other = StartOther("");
    auto subscriber = Subscribe({"slot/1/result"});
    for (const char* word : {"0x1", "0x2", "0x3"}) {
        // Each round looks only at messages that came after the earlier ones. From the start, the
        // first "ok" would answer for all three words.
        std::size_t from = subscriber->Count();
        ASSERT_EQ(Publish("slot/1/do/set", std::string(R"({"word":")") + word + R"("})"), 0);
        EXPECT_TRUE(subscriber->WaitFor(
            [&](const Message& m) { return m.topic == Topic("slot/1/result") && m.payload == R"({"ok":true})"; },
            kPatience, from))
            << word;
    }
    EXPECT_EQ(rack.Sim().Snapshot(1).levels.doWord, 0x3u);
    // A broker lets a client id have one session and ends the older one when the id connects
    // again. No lost connection on either side therefore shows that the default ids differ.
    EXPECT_EQ(zelmqtt->TimesInError("lost the broker") + other->TimesInError("lost the broker"), 0u);
}

TEST_F(TwoRacksTest, OneClientIdForBothIsSaidAndNotFoughtOver)
{
    StartZelmqtt("client_id = \"shared\"\n");
    otherRack = std::make_unique<TempBackplane>();
    std::unique_ptr<TestProcess> other = StartOther("client_id = \"shared\"\n");
    const char* said = "another client connected with client id \"shared\" (session taken over)";
    // Which of the two is thrown out depends on timing, so the message is counted over both.
    ASSERT_TRUE(Within(kPatience, [&] { return zelmqtt->TimesInError(said) + other->TimesInError(said) > 0; }));
    auto connections = [&] {
        return zelmqtt->TimesInError("connected to broker") + other->TimesInError("connected to broker");
    };
    std::size_t connectionsWhenSaid = connections();
    // Fighting, they took the session from each other ten times a second.
    EXPECT_FALSE(Within(std::chrono::milliseconds(1000), [&] { return connections() > connectionsWhenSaid + 2; }));
}

class BrokerRestartTest : public MqttTest {};

TEST_F(BrokerRestartTest, ItReconnectsRepublishesAndGetsTheCommandsTheBrokerKept)
{
    // With persistence the broker keeps sessions, queued messages and retained ones over a
    // restart, and the command sent during the outage depends on that.
    StartBroker(BrokerSetup{.persistence = true});
    StartZelmqtt();
    {
        auto subscriber = Subscribe({"slot/1/state"});
        ASSERT_TRUE(StateWith(*subscriber, 1, "di", "0x0"));
    }
    StopBroker();
    EXPECT_TRUE(zelmqtt->WaitForError("lost the broker", kPatience));
    // Changed while there is no broker to tell, so the value can only arrive if zelmqtt publishes
    // the current state again after it reconnects.
    rack.Sim().SetInputs(1, 0x3);
    // Back, but not yet for zelmqtt: the broker takes a command for its
    // session and keeps it over one more restart.
    StartBroker(BrokerSetup{.persistence = true, .zelmqttLocked = true});
    // Sent at QoS 1 while zelmqtt is away, so the broker queues it for zelmqtt's stored session.
    // The check two lines below shows that it has not reached the backplane yet.
    ASSERT_EQ(Publish("slot/1/do/set", R"({"word":"0x6"})"), 0);
    StopBroker();
    EXPECT_EQ(rack.Sim().Snapshot(1).levels.doWord, 0u);
    StartBroker(BrokerSetup{.persistence = true});
    auto subscriber = Subscribe({"slot/1/state"});
    EXPECT_TRUE(subscriber->WaitFor(Topic("status"), "online"));
    EXPECT_TRUE(StateWith(*subscriber, 1, "di", "0x3"));
    // The queued command arrives with the reconnect and is carried out. Unlike a retained command
    // it was meant for this session and is delivered to it, not handed out at each connect.
    EXPECT_TRUE(StateWith(*subscriber, 1, "do", "0x6"));
}

// The resident memory of a process, in kB, from /proc.
long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The line looks like "VmRSS:     5120 kB". Six characters are the label, and stol skips
        // the blanks and stops at the unit, giving 5120. Without such a line the result is -1.
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

TEST_F(BrokerRestartTest, AFloodOfChangesWhileTheBrokerIsAwayKeepsOnlyTheLatestState)
{
    StartBroker(BrokerSetup{.persistence = true});
    StartZelmqtt();
    {
        auto subscriber = Subscribe({"slot/1/state"});
        ASSERT_TRUE(StateWith(*subscriber, 1, "di", "0x0"));
    }
    // Taken after the first state has been published, so that the cost of starting up is not
    // counted as growth. Under AddressSanitizer the comparison is compiled out, hence
    // maybe_unused.
    [[maybe_unused]] long before = ResidentKb(zelmqtt->Pid());
    StopBroker();
    ASSERT_TRUE(zelmqtt->WaitForError("lost the broker", kPatience));
    auto outageEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The flood stays within 0xfff, so the 0xbeef written afterwards, which has bits above it,
    // cannot have occurred earlier. Seeing it means seeing the latest state.
    for (std::uint32_t word = 0; std::chrono::steady_clock::now() < outageEnd; ++word)
        rack.Sim().SetInputs(1, word & 0xfff);
    rack.Sim().SetInputs(1, 0xbeef);
#ifndef __SANITIZE_ADDRESS__ // whose heap quarantine keeps freed memory
    // Were each change queued for the broker, ten seconds of them would show up as memory; 4096 kB
    // leaves room for ordinary variation only.
    EXPECT_LT(ResidentKb(zelmqtt->Pid()) - before, 4096) << "kB more after the outage";
#endif
    StartBroker(BrokerSetup{.persistence = true});
    auto subscriber = Subscribe({"slot/1/state"});
    // The count covers the whole run: the first connection at the start and this one after the
    // outage.
    ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return zelmqtt->TimesInError("connected to broker") == 2; }));
    auto reconnected = std::chrono::steady_clock::now();
    EXPECT_TRUE(StateWith(*subscriber, 1, "di", "0xbeef"));
    // StateWith alone would wait for up to five seconds. The tighter limit shows that the latest
    // state comes promptly and not behind a backlog of older ones.
    EXPECT_LT(std::chrono::steady_clock::now() - reconnected, std::chrono::seconds(1));
}

class SecureBrokerTest : public MqttTest {};

TEST_F(SecureBrokerTest, TlsWithAClientCertificateAndAPasswordFile)
{
    // TLS and login together, for zelmqtt and the test's own clients alike, and then one message
    // in each direction to show that both still work.
    StartBroker(BrokerSetup{.tls = true, .password = true});
    StartZelmqtt();
    auto subscriber = Subscribe({"slot/1/state"});
    rack.Sim().SetInputs(1, 0x8);
    EXPECT_TRUE(StateWith(*subscriber, 1, "di", "0x8"));
    ASSERT_EQ(Publish("slot/1/do/set", R"({"word":"0x1"})"), 0);
    EXPECT_TRUE(StateWith(*subscriber, 1, "do", "0x1"));
}

struct RefusedCertificate {
    const char* name;
    const char* brokerCertificate; // see BrokerSetup
    const char* said;              // after "refused over TLS: "
};

void PrintTo(const RefusedCertificate& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedBrokerCertificate : public MqttTest, public ::testing::WithParamInterface<RefusedCertificate> {};

TEST_P(RefusedBrokerCertificate, IsSaidOnceWithWhy)
{
    StartBroker(BrokerSetup{.tls = true, .brokerCertificate = GetParam().brokerCertificate});
    // Started directly, because StartZelmqtt waits for a connection that a refused certificate
    // never allows.
    zelmqtt = std::make_unique<TestProcess>(std::vector<std::string>{ZELMQTT_PATH, "--config", WriteConfig("")});
    const std::string said = std::string("refused over TLS: ") + GetParam().said;
    EXPECT_TRUE(zelmqtt->WaitForError(said, kPatience));
    // Once, however often it tries again.
    EXPECT_TRUE(Within(kPatience, [&] { return broker->TimesInError("New connection from") >= 3; }));
    EXPECT_EQ(zelmqtt->TimesInError(said), 1u);
}

// Each certificate is wrong in one way only: the first comes from the known CA but for another
// name, the second is for localhost but from a CA zelmqtt does not know. The two reasons given
// must differ accordingly.
INSTANTIATE_TEST_SUITE_P(
    Tls, RefusedBrokerCertificate,
    ::testing::Values(
        RefusedCertificate{"ForAnotherName", "elsewhere", "its certificate is not for host name localhost"},
        RefusedCertificate{"FromAnUnknownCa", "stranger", "its certificate: unable to get local issuer certificate"}),
    [](const ::testing::TestParamInfo<RefusedCertificate>& info) { return std::string(info.param.name); });

TEST_F(SecureBrokerTest, AWrongPasswordIsRefusedByTheBrokerAndSaid)
{
    StartBroker(BrokerSetup{.password = true});
    std::string path = WriteConfig("");
    // Overwritten after the broker is up and the configuration is written, and closed before
    // zelmqtt starts, so the wrong password is on disk when zelmqtt runs.
    std::FILE* file = std::fopen((directory + "/password").c_str(), "w");
    std::fputs("wrong\n", file);
    std::fclose(file);
    // Not through StartZelmqtt, which would wait for a connection the broker is about to refuse.
    zelmqtt = std::make_unique<TestProcess>(std::vector<std::string>{ZELMQTT_PATH, "--config", path});
    EXPECT_TRUE(zelmqtt->WaitForError("refused the connection", kPatience));
}

} // namespace

/*
 * Turns the TOML text of a scenario file into a checked Scenario, or into one error text for the
 * first problem met. LoadScenario reads the file and hands it to tool::ReadConfigText, whose
 * callback runs ReadScenario. That reads the rack first, then the program, then the cases, because
 * StepReader checks the steps against the slots and the program already stored in the Scenario.
 * Each table goes through a KeyTable, which notes the keys taken so that RefuseUnknown, called
 * after the last read, can reject the rest. A problem at any depth is thrown as a ConfigProblem,
 * which ends the reading at once.
 */
#include "ScenarioFile.h"

#include "Rack.h"
#include "SlotConfig.h"
#include "WordText.h"

#include "ChannelRange.h"
#include "ChannelWord.h"
#include "ConfigFile.h"
#include "ConfigTable.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace scenario {

namespace {

using tool::ConfigProblem;
using tool::LineOf;

// The problems of a scenario are thrown, from deep in the reading of a
// step, and caught once, in LoadScenario, which turns them into the error.
void ThrowIf(std::optional<ConfigProblem> problem)
{
    if (problem)
        throw *problem;
}

// The keys of one table, each read once and checked for its type and range
// (ConfigTable.h); what is left over is unknown. `where` starts each
// message ("set_di: ").
class KeyTable {
public:
    KeyTable(const toml::table& table, std::string where) : table_(table), where_(std::move(where)) {}

    int Line() const { return table_.Line(); }
    bool Has(const char* key) const { return table_.Has(key); }
    // Reports the problem at the table's own line; FailAt is for a problem that belongs to one
    // value and gives that value's line instead.
    [[noreturn]] void Fail(const std::string& text) const { throw ConfigProblem{Line(), where_ + text}; }
    [[noreturn]] void FailAt(const toml::node& node, const std::string& text) const
    {
        throw ConfigProblem{LineOf(node), where_ + text};
    }

    const toml::node* Take(const char* key) { return table_.Take(key); }

    // Throws when the key is absent, so the reference is to a node that exists. Callers go on to
    // read the same key by type, so taking a key must not hide it from later reads.
    const toml::node& Required(const char* key)
    {
        Check(table_.Required(key));
        return *table_.Take(key);
    }

    std::optional<int> Integer(const char* key, int low, int high)
    {
        int value = 0;
        Check(table_.Integer(key, low, high, value));
        // value is 0 both for an absent key and for a key set to 0; Has tells them apart.
        return Has(key) ? std::optional<int>(value) : std::nullopt;
    }

    int RequiredInteger(const char* key, int low, int high)
    {
        // Once Required has passed, Has is true in Integer and its optional holds a value, which
        // makes the dereference valid. The other pairs of Required and a typed read rest on the
        // same order.
        Required(key);
        return *Integer(key, low, high);
    }

    // A time in milliseconds, 0 when absent.
    int Milliseconds(const char* key, int low = 0) { return Integer(key, low, kLongestMs).value_or(0); }

    std::optional<std::string> Text(const char* key)
    {
        std::string value;
        Check(table_.Text(key, value));
        return Has(key) ? std::optional<std::string>(value) : std::nullopt;
    }

    bool RequiredBool(const char* key)
    {
        Required(key);
        return *Bool(key);
    }

    std::optional<bool> Bool(const char* key)
    {
        bool value = false;
        Check(table_.Flag(key, value));
        return Has(key) ? std::optional<bool>(value) : std::nullopt;
    }

    // A 32-bit word: an integer, or a string typed as everywhere (ChannelWord.h).
    std::optional<std::uint32_t> Word(const char* key)
    {
        const toml::node* node = Take(key);
        if (node == nullptr)
            return std::nullopt;
        if (const toml::value<std::int64_t>* number = node->as_integer()) {
            // The range is checked on the 64-bit number, before the cast: -1 would otherwise turn
            // into 0xffffffff and 4294967296 into 0.
            if (number->get() < 0 || number->get() > 0xffffffff)
                FailAt(*node, std::string(key) + " " + std::to_string(number->get()) + " does not fit in 32 bits");
            return static_cast<std::uint32_t>(number->get());
        }
        const toml::value<std::string>* text = node->as_string();
        if (text != nullptr) {
            // Text that does not parse falls through to the same message as a value of another
            // type, such as a boolean.
            if (std::optional<std::uint32_t> word = tool::ParseChannelWord(text->get()))
                return word;
        }
        FailAt(*node, std::string(key) + " must be an integer or a string of up to 32 bits, decimal or \"0x\" hex");
    }

    // Every key not read is unknown.
    void RefuseUnknown() const { Check(table_.UnknownKey()); }

private:
    // Puts where_ in front of a problem found by ConfigTable and keeps its line, so these messages
    // read like those of Fail.
    void Check(std::optional<ConfigProblem> problem) const
    {
        if (problem)
            throw ConfigProblem{problem->line, where_ + problem->text};
    }

    tool::ConfigTable table_;
    std::string where_;
};

// Used before there is a KeyTable for the node, so `what` names the table in the message. The
// reference is to the node itself and lives as long as the parsed file does.
const toml::table& AsTable(const toml::node& node, const std::string& what)
{
    ThrowIf(tool::TableProblem(node, what));
    return *node.as_table();
}

// The inputs that follow the slot's outputs in loopback, which nothing else
// may drive.
std::uint32_t LoopedInputs(const RackSlot& slot)
{
    // Only as many inputs follow as there are outputs: with 16 inputs and 8 outputs the mask is
    // 0xff, and inputs 9 to 16 stay free to drive.
    return slot.loopback ? backplane::ChannelMask(std::min(slot.diChannels, slot.doChannels)) : 0;
}

// A declared, simulated slot whose module has the channels; fails otherwise.
const RackSlot& RiggedSlot(KeyTable& keys, const Scenario& scenario, const tool::ChannelRange& channels)
{
    // The caller must have set channels.slot, since the lookup goes by it. The reference points
    // into scenario.rack, so it holds only while no slot is added or moved; ReadRack therefore
    // finishes the slots before it reads wires.
    const RackSlot* slot = scenario.Slot(channels.slot);
    if (slot == nullptr)
        keys.Fail("slot " + std::to_string(channels.slot) + " is not in [rack]");
    if (slot->bridged)
        keys.Fail("slot " + std::to_string(channels.slot) + " is bridged: a real module has its own faults and wires");
    int count = channels.output ? slot->doChannels : slot->diChannels;
    // first is 1-based, so the last channel is first + width - 1: DO5-8 has first 5 and width 4,
    // which ends at 8 and fits a module with 8 outputs.
    if (channels.first + channels.width - 1 > count)
        keys.Fail("slot " + std::to_string(channels.slot) + " has " + std::to_string(count) +
                  (channels.output ? " outputs" : " inputs"));
    return *slot;
}

// "2:DO1-8" under key, of the side asked for, in a declared slot.
tool::ChannelRange WireEnd(KeyTable& keys, const Scenario& scenario, const char* key, bool output)
{
    keys.Required(key);
    std::string text = *keys.Text(key);
    std::optional<tool::ChannelRange> end = tool::ParseSlotChannels(text);
    // A range that parses but lies on the wrong side is refused too, such as "3:DI1-8" under from.
    if (!end || end->output != output)
        keys.Fail(std::string(key) + " \"" + text + "\" is not \"SLOT:" + (output ? "DO" : "DI") + "first-last\"");
    RiggedSlot(keys, scenario, *end);
    return *end;
}

// { from = "2:DO1-8", to = "3:DI1-8", inverted = false }, as zelsim wire
// takes it; whether it clashes with other wires is known only on the rack
// it is made on.
backplane::Wire ReadWire(KeyTable& keys, const Scenario& scenario)
{
    tool::ChannelRange from = WireEnd(keys, scenario, "from", true);
    tool::ChannelRange to = WireEnd(keys, scenario, "to", false);
    // Channels are joined one to one, so both ends must have the same width.
    if (from.width != to.width)
        keys.Fail("from has " + std::to_string(from.width) + " channels and to " + std::to_string(to.width));
    backplane::Wire wire{from.slot, from.first, to.slot, to.first, from.width, keys.Bool("inverted").value_or(false)};
    // Loopback stays as [rack] declares it for the whole run: such a wire
    // could never be made.
    std::uint32_t looped = LoopedInputs(*scenario.Slot(to.slot));
    // WireEnd has already found to.slot in the rack, so the pointer taken above is not null. If
    // inputs 1 to 8 are looped (0xff), a wire to DI5-12 drives 0xff0 and is refused for the
    // overlap 0xf0, while one to DI9-16 passes.
    if ((backplane::DrivenInputs(wire) & looped) != 0)
        keys.Fail("to \"" + backplane::DrivenEndText(wire) + "\" drives inputs of slot " + std::to_string(to.slot) +
                  " that follow its outputs in loopback (" + HexWord(looped) + ")");
    return wire;
}

// Reads the steps of one file against the rack it declares.
class StepReader {
public:
    // Keeps a reference, not a copy: the scenario must outlive the reader, and its rack and
    // program must be complete before the first Read. Cases may be added meanwhile, as no check
    // here looks at them.
    explicit StepReader(const Scenario& scenario) : scenario_(scenario) {}

    Step Read(const toml::node& node)
    {
        const toml::table& table = AsTable(node, "a step");
        // The action is the table's single key and its settings are that key's value, as in {
        // set_di = { slot = 1, word = 1 } }. A second key beside it would leave unclear which
        // action comes first, so it is refused.
        if (table.size() != 1)
            throw ConfigProblem{LineOf(node), table.empty()
                                                  ? "a step needs an action"
                                                  : "a step has one action, not " + std::to_string(table.size())};
        auto first = table.begin();
        std::string action(first->first.str());
        const toml::node& value = first->second;
        // WaitMs{} only fills the place; both paths that return a step set the action first.
        Step step{LineOf(node), WaitMs{}};
        // Handled apart from the others because its value is a plain integer, not a table of keys.
        if (action == "wait_ms") {
            const toml::value<std::int64_t>* ms = value.as_integer();
            if (ms == nullptr || ms->get() < 0 || ms->get() > kLongestMs)
                throw ConfigProblem{LineOf(value), "wait_ms must be an integer 0 to " + std::to_string(kLongestMs)};
            step.action = WaitMs{static_cast<int>(ms->get())};
            return step;
        }
        // Checked before the value is read as a table, so that a mistyped action is reported as
        // unknown and not as a value of the wrong type.
        if (!IsAction(action))
            throw ConfigProblem{LineOf(value),
                                "unknown step " + action +
                                    " (set_di, pulse_di, wait_ms, fault, clear_latches, write_do, wire, unwire, "
                                    "stuck, power_cycle, watchdog or expect)"};
        KeyTable keys(AsTable(value, action), action + ": ");
        step.action = ReadAction(action, keys);
        // Must come after ReadAction, since a key counts as known only once it has been read. This
        // is also what refuses a setting that belongs to another action.
        keys.RefuseUnknown();
        return step;
    }

private:
    using StepWhat = decltype(Expect::what);

    static bool IsAction(const std::string& action)
    {
        // Keep this list in step with ReadAction, which takes whatever passes here and matches no
        // branch for an expect. wait_ms is absent because Read deals with it earlier.
        for (const char* name : {"set_di", "pulse_di", "fault", "clear_latches", "write_do", "wire", "unwire", "stuck",
                                 "power_cycle", "watchdog", "expect"}) {
            if (action == name)
                return true;
        }
        return false;
    }

    StepAction ReadAction(const std::string& action, KeyTable& keys)
    {
        if (action == "set_di")
            return ReadSetDi(keys);
        if (action == "pulse_di")
            return ReadPulseDi(keys);
        if (action == "fault")
            return ReadFault(keys);
        if (action == "clear_latches")
            return ClearLatches{ReadSlot(keys).slot};
        if (action == "write_do")
            return ReadWriteDo(keys);
        if (action == "wire")
            return WireUp{ReadWire(keys, scenario_)};
        if (action == "unwire")
            return ReadUnwire(keys);
        if (action == "stuck")
            return ReadStuck(keys);
        if (action == "power_cycle")
            return ReadPowerCycle(keys);
        if (action == "watchdog")
            return ReadWatchdog(keys);
        return ReadExpect(keys);
    }

    // Checks only that the slot is declared, so a bridged one passes. Steps that cannot act on a
    // bridged slot check further, through CheckFreeInputs or RiggedSlot.
    const RackSlot& ReadSlot(KeyTable& keys)
    {
        int slot = keys.RequiredInteger("slot", 1, backplane::kSlotCount);
        const RackSlot* rackSlot = scenario_.Slot(slot);
        if (rackSlot == nullptr)
            keys.Fail("slot " + std::to_string(slot) + " is not in [rack]");
        return *rackSlot;
    }

    // A word that must stay within `channels` of the slot's `side`.
    static void CheckWidth(KeyTable& keys, const char* key, std::uint32_t word, const RackSlot& slot, bool inputs)
    {
        int channels = inputs ? slot.diChannels : slot.doChannels;
        // With 8 channels the mask is 0xff: word 0xff passes, and 0x100 leaves a bit over and is
        // refused.
        if ((word & ~backplane::ChannelMask(channels)) != 0)
            keys.Fail(std::string(key) + " " + HexWord(word) + " is wider than slot " + std::to_string(slot.slot) +
                      "'s " + std::to_string(channels) + (inputs ? " inputs" : " outputs"));
    }

    // The inputs the runner may drive: not a bridged slot's, nor those that
    // follow an output in loopback.
    static void CheckFreeInputs(KeyTable& keys, const char* key, std::uint32_t word, const RackSlot& slot)
    {
        if (slot.bridged)
            keys.Fail("slot " + std::to_string(slot.slot) + " is bridged: its inputs are the device's");
        // The width comes before loopback, so a bit past the last input is reported as too wide.
        CheckWidth(keys, key, word, slot, true);
        std::uint32_t looped = LoopedInputs(slot);
        if ((word & looped) != 0)
            keys.Fail(std::string(key) + " " + HexWord(word) + " sets inputs of slot " + std::to_string(slot.slot) +
                      " that follow its outputs in loopback (" + HexWord(looped) + ")");
    }

    // "channel = N" (1-based) or a word under key.
    static std::optional<std::uint32_t> ChannelsOf(KeyTable& keys, const char* key, const RackSlot& slot, bool inputs)
    {
        // Returns nothing when neither key is given and leaves the meaning to the caller:
        // ReadPulseDi refuses that, ReadExpect takes it as all channels of the side.
        int channels = inputs ? slot.diChannels : slot.doChannels;
        std::optional<int> channel = keys.Integer("channel", 1, channels);
        std::optional<std::uint32_t> word = keys.Word(key);
        if (channel && word)
            keys.Fail(std::string("give channel or ") + key + ", not both");
        // Channel 3 gives 1 << 2, or 0x4. Integer has already held the channel to the module's
        // count, so the word needs no width check on this path.
        if (channel)
            return std::uint32_t{1} << (*channel - 1);
        if (word)
            CheckWidth(keys, key, *word, slot, inputs);
        return word;
    }

    SetDi ReadSetDi(KeyTable& keys)
    {
        const RackSlot& slot = ReadSlot(keys);
        keys.Required("word");
        std::uint32_t word = *keys.Word("word");
        CheckFreeInputs(keys, "word", word, slot);
        return SetDi{slot.slot, word};
    }

    PulseDi ReadPulseDi(KeyTable& keys)
    {
        const RackSlot& slot = ReadSlot(keys);
        std::optional<std::uint32_t> channels = ChannelsOf(keys, "channels", slot, true);
        // An explicit word of 0 is refused like an absent one, since it would pulse nothing.
        if (!channels || *channels == 0)
            keys.Fail("give the inputs to pulse: channels (a word) or channel");
        CheckFreeInputs(keys, "channels", *channels, slot);
        return PulseDi{slot.slot, *channels, keys.Milliseconds("width_ms")};
    }

    Fault ReadFault(KeyTable& keys)
    {
        keys.Required("call");
        std::string call = *keys.Text("call");
        Fault fault;
        // Read before the kinds of fault part, so that open needs it as much as the calls of a
        // slot do.
        fault.on = keys.RequiredBool("on");
        if (call == "open") {
            // Tells the user why the key is wrong here, where RefuseUnknown could say only that it
            // is unknown.
            if (keys.Has("slot"))
                keys.Fail("the open fault has no slot");
            fault.open = true;
            return fault;
        }
        if (std::optional<backplane::FaultCall> faultCall = backplane::FindFaultCall(call)) {
            fault.call = *faultCall;
            fault.slot = ReadSlot(keys).slot;
            return fault;
        }
        keys.Fail("call \"" + call + "\" is not open, read, latch-high, latch-low, clear or write");
    }

    WriteDo ReadWriteDo(KeyTable& keys)
    {
        const RackSlot& slot = ReadSlot(keys);
        keys.Required("word");
        std::uint32_t word = *keys.Word("word");
        CheckWidth(keys, "word", word, slot, false);
        // Without a mask the word sets all outputs of the module, so those whose bits are 0 are
        // written low as well.
        std::uint32_t mask = keys.Word("mask").value_or(backplane::ChannelMask(slot.doChannels));
        CheckWidth(keys, "mask", mask, slot, false);
        if (mask == 0)
            keys.Fail("mask 0x0 writes no output");
        // Word 0x5 with mask 0x4 asks for output 1 without writing it, so the step is refused
        // rather than the bit dropped.
        if ((word & ~mask) != 0)
            keys.Fail("word " + HexWord(word) + " has bits outside mask " + HexWord(mask));
        return WriteDo{slot.slot, word, mask};
    }

    Unwire ReadUnwire(KeyTable& keys)
    {
        tool::ChannelRange to = WireEnd(keys, scenario_, "to", false);
        // DI5-8 has width 4 and first 5, which gives 0xf << 4, or 0xf0. WireEnd has checked that
        // the range lies within the module's inputs.
        return Unwire{to.slot, backplane::ChannelMask(to.width) << (to.first - 1)};
    }

    Stuck ReadStuck(KeyTable& keys)
    {
        const RackSlot& slot = ReadSlot(keys);
        keys.Required("channel");
        std::string text = *keys.Text("channel");
        std::optional<tool::ChannelRange> channel = tool::ParseChannels(text);
        if (!channel || channel->width != 1)
            keys.Fail("channel \"" + text + "\" is not \"DI<n>\" or \"DO<n>\"");
        // The text names only a side and a channel, so the slot has to be filled in before
        // RiggedSlot looks it up.
        channel->slot = slot.slot;
        RiggedSlot(keys, scenario_, *channel);
        keys.Required("level");
        std::string level = *keys.Text("level");
        static constexpr std::pair<const char*, backplane::StuckLevel> kLevels[] = {
            {"high", backplane::StuckLevel::High},
            {"low", backplane::StuckLevel::Low},
            {"off", backplane::StuckLevel::Off}};
        for (auto [name, value] : kLevels) {
            if (level == name)
                return Stuck{slot.slot, channel->output, channel->first, value};
        }
        keys.Fail("level \"" + level + "\" is not \"high\", \"low\" or \"off\"");
    }

    PowerCycle ReadPowerCycle(KeyTable& keys)
    {
        const RackSlot& slot = ReadSlot(keys);
        // Asks for output 1, which each declared slot has because do_channels is at least 1. What
        // the call can still refuse is a bridged slot.
        RiggedSlot(keys, scenario_, {slot.slot, true, 1, 1});
        return PowerCycle{slot.slot, keys.Milliseconds("off_ms")};
    }

    Watchdog ReadWatchdog(KeyTable& keys)
    {
        const RackSlot& slot = ReadSlot(keys);
        RiggedSlot(keys, scenario_, {slot.slot, true, 1, 1});
        // Milliseconds gives 0 for an absent key, and 0 means off, so the key is required: a step
        // that forgets it would otherwise turn the watchdog off.
        keys.Required("timeout_ms");
        Watchdog watchdog{slot.slot, keys.Milliseconds("timeout_ms"), keys.Word("safe").value_or(0)};
        CheckWidth(keys, "safe", watchdog.safe, slot, false);
        return watchdog;
    }

    Expect ReadExpect(KeyTable& keys)
    {
        static constexpr std::pair<const char*, SlotWord> kWords[] = {
            {"di", SlotWord::Di},        {"do", SlotWord::Do},          {"di_high", SlotWord::DiHigh},
            {"di_low", SlotWord::DiLow}, {"do_high", SlotWord::DoHigh}, {"do_low", SlotWord::DoLow},
        };
        std::vector<std::string> checks;
        for (auto [name, word] : kWords) {
            if (keys.Has(name))
                checks.push_back(name);
        }
        for (const char* name : {"program", "output"}) {
            if (keys.Has(name))
                checks.push_back(name);
        }
        // Only the keys that name something to check are counted; slot, mask, channel and the
        // times go with them. With more than one, the message names the first two.
        if (checks.size() != 1)
            keys.Fail(checks.empty()
                          ? "nothing to check: give di, do, di_high, di_low, do_high, do_low, program or output"
                          : "checks one thing, not " + checks[0] + " and " + checks[1]);
        Expect expect;
        expect.withinMs = keys.Milliseconds("within_ms");
        expect.forMs = keys.Milliseconds("for_ms");
        if (checks[0] == "program" || checks[0] == "output") {
            if (!scenario_.program)
                keys.Fail("checks " + checks[0] + ", but the file has no [program]");
            // The branches give different types, so each is converted to the variant for the
            // conditional to have one type.
            expect.what = checks[0] == "program" ? StepWhat(ReadProgramExpect(keys)) : StepWhat(ReadOutputExpect(keys));
            bool lasting =
                std::holds_alternative<ProgramExpect>(expect.what) && std::get<ProgramExpect>(expect.what).running;
            // A program that has exited or a text that was printed stays so, which leaves nothing
            // to hold over time. Running can end, so for_ms makes sense there.
            if (expect.forMs > 0 && !lasting)
                keys.Fail("for_ms applies to slot words and program = \"running\" only");
            // Returns without reading slot, mask or channel, so any of them beside program or
            // output is refused as unknown in Read.
            return expect;
        }
        const RackSlot& slot = ReadSlot(keys);
        SlotExpect slotExpect;
        slotExpect.slot = slot.slot;
        for (auto [name, word] : kWords) {
            if (checks[0] == name)
                slotExpect.word = word;
        }
        // The side decides which channel count limits the value, the mask and the channel number.
        bool inputs = slotExpect.word == SlotWord::Di || slotExpect.word == SlotWord::DiHigh ||
                      slotExpect.word == SlotWord::DiLow;
        // Has was true for this key when the checks were gathered, so Word either gives a value or
        // throws.
        slotExpect.value = *keys.Word(checks[0].c_str());
        CheckWidth(keys, checks[0].c_str(), slotExpect.value, slot, inputs);
        std::optional<std::uint32_t> mask = ChannelsOf(keys, "mask", slot, inputs);
        // channel = 3 narrows the check to mask 0x4; with neither mask nor channel, all channels
        // of the side are compared.
        slotExpect.mask = mask.value_or(backplane::ChannelMask(inputs ? slot.diChannels : slot.doChannels));
        if (slotExpect.mask == 0)
            keys.Fail("mask 0x0 checks nothing");
        expect.what = slotExpect;
        return expect;
    }

    static ProgramExpect ReadProgramExpect(KeyTable& keys)
    {
        // The dereference relies on ReadExpect having seen the key; ReadOutputExpect depends on it
        // in the same way.
        std::string state = *keys.Text("program");
        if (state != "running" && state != "exited")
            keys.Fail("program \"" + state + "\" is not \"running\" or \"exited\"");
        // The code stays empty unless the file gives one, which keeps "exited" without a code
        // apart from "exited" with code 0.
        ProgramExpect expect{state == "running", std::nullopt};
        if (std::optional<int> code = keys.Integer("code", 0, 255)) {
            if (expect.running)
                keys.Fail("code applies to program = \"exited\" only");
            expect.code = *code;
        }
        return expect;
    }

    static OutputExpect ReadOutputExpect(KeyTable& keys)
    {
        OutputExpect expect{*keys.Text("output"), OutputStream::Either};
        if (std::optional<std::string> stream = keys.Text("stream")) {
            if (*stream != "stdout" && *stream != "stderr")
                keys.Fail("stream \"" + *stream + "\" is not \"stdout\" or \"stderr\"");
            expect.stream = *stream == "stdout" ? OutputStream::Stdout : OutputStream::Stderr;
        }
        return expect;
    }

    const Scenario& scenario_;
};

RackSlot ReadRackSlot(int slot, const toml::node& node)
{
    KeyTable keys(AsTable(node, "slot." + std::to_string(slot)), "slot." + std::to_string(slot) + ": ");
    RackSlot rackSlot;
    rackSlot.slot = slot;
    // At least one channel of each side is required; ReadPowerCycle and ReadWatchdog count on
    // output 1 being there.
    rackSlot.diChannels = keys.RequiredInteger("di_channels", 1, backplane::kMaxChannels);
    rackSlot.doChannels = keys.RequiredInteger("do_channels", 1, backplane::kMaxChannels);
    rackSlot.bridged = keys.Bool("bridged").value_or(false);
    rackSlot.loopback = keys.Bool("loopback").value_or(false);
    if (rackSlot.bridged && rackSlot.loopback)
        keys.Fail("a bridged slot has no loopback: its inputs are the device's");
    keys.RefuseUnknown();
    return rackSlot;
}

void ReadRackWires(const toml::node& node, Scenario& scenario)
{
    const toml::array* wires = node.as_array();
    if (wires == nullptr)
        throw ConfigProblem{LineOf(node), "[rack]: wires must be a list of { from = ..., to = ... }"};
    for (const toml::node& wire : *wires) {
        KeyTable keys(AsTable(wire, "a wire"), "[rack] wire: ");
        // Each wire is checked against the slots already in scenario.rack, so this must run after
        // they are all read.
        scenario.wires.push_back(ReadWire(keys, scenario));
        keys.RefuseUnknown();
    }
}

void ReadRack(const toml::node& node, Scenario& scenario)
{
    KeyTable rack(AsTable(node, "[rack]"), "[rack]: ");
    const toml::node* slots = rack.Take("slot");
    const toml::node* wires = rack.Take("wires");
    rack.RefuseUnknown();
    // A rack without slots is allowed and leaves the list empty, but wires alone have no ends to
    // be checked against.
    if (slots == nullptr) {
        if (wires != nullptr)
            throw ConfigProblem{LineOf(*wires), "[rack]: wires need the slots they join"};
        return;
    }
    for (auto&& [key, slotNode] : AsTable(*slots, "rack.slot")) {
        std::string_view name = key.str();
        // The key is text, so "3" gives '3' - '0' = 3. Longer keys become 0 and are refused by the
        // range test, "03" among them, so one slot cannot be declared under two spellings.
        int slot = name.size() == 1 ? name[0] - '0' : 0;
        if (slot < 1 || slot > backplane::kSlotCount)
            throw ConfigProblem{LineOf(slotNode),
                                "slot " + std::string(name) + " is not 1 to " + std::to_string(backplane::kSlotCount)};
        scenario.rack.push_back(ReadRackSlot(slot, slotNode));
    }
    // Scenario promises its slots in order, and the wires are read only after this because sorting
    // moves the elements that Slot points to.
    std::sort(scenario.rack.begin(), scenario.rack.end(),
              [](const RackSlot& a, const RackSlot& b) { return a.slot < b.slot; });
    if (wires != nullptr)
        ReadRackWires(*wires, scenario);
}

ProgramLaunch ReadProgram(const toml::node& node)
{
    KeyTable keys(AsTable(node, "[program]"), "[program]: ");
    ProgramLaunch program;
    const toml::node& command = keys.Required("command");
    const toml::array* words = command.as_array();
    // An empty list is refused because the first word is the program to start.
    if (words == nullptr || words->empty())
        keys.FailAt(command, "command must be a list of strings, the program first");
    for (const toml::node& word : *words) {
        if (!word.is_string() || word.as_string()->get().empty())
            keys.FailAt(word, "command must be a list of strings that are not empty");
        program.command.push_back(word.as_string()->get());
    }
    program.ready = keys.Text("ready").value_or("");
    program.readyMs = keys.Milliseconds("ready_ms");
    // An empty ready text counts as none, so ready = "" beside ready_ms is accepted.
    if (!program.ready.empty() && keys.Has("ready_ms"))
        keys.Fail("give ready or ready_ms, not both");
    // Asked only when the key is there: Milliseconds gives 0 for an absent one, which would
    // overwrite the default of 5000. A given time must be at least 1.
    if (keys.Has("timeout_ms"))
        program.timeoutMs = keys.Milliseconds("timeout_ms", 1);
    keys.RefuseUnknown();
    return program;
}

Case ReadCase(const toml::node& node, StepReader& steps)
{
    KeyTable keys(AsTable(node, "[[case]]"), "[[case]]: ");
    Case readCase;
    readCase.line = keys.Line();
    keys.Required("name");
    readCase.name = *keys.Text("name");
    // Taken as a node rather than by type, so that a wrong or empty list is reported at its own
    // line and not at the case's.
    const toml::node& list = keys.Required("steps");
    const toml::array* array = list.as_array();
    if (array == nullptr || array->empty())
        keys.FailAt(list, "steps must be a list of steps, at least one");
    for (const toml::node& step : *array)
        readCase.steps.push_back(steps.Read(step));
    keys.RefuseUnknown();
    return readCase;
}

Scenario ReadScenario(const toml::table& root, const std::string& path)
{
    KeyTable keys(root, "");
    Scenario scenario;
    scenario.path = path;
    // Without a name the file's own serves, less its folder and extension: "tests/pump.toml" gives
    // "pump".
    scenario.name = keys.Text("name").value_or(std::filesystem::path(path).stem().string());
    if (const toml::node* rack = keys.Take("rack"))
        ReadRack(*rack, scenario);
    if (const toml::node* program = keys.Take("program"))
        scenario.program = ReadProgram(*program);
    const toml::node* cases = keys.Take("case");
    // Comes before the test for cases, so a misspelled key such as [[cases]] is reported as
    // unknown and not as a missing [[case]].
    keys.RefuseUnknown();
    if (cases == nullptr || !cases->is_array_of_tables())
        throw ConfigProblem{cases == nullptr ? 1 : LineOf(*cases), "the file needs at least one [[case]]"};
    StepReader steps(scenario);
    std::set<std::string> names;
    for (const toml::node& node : *cases->as_array()) {
        scenario.cases.push_back(ReadCase(node, steps));
        // insert reports false for a name already in the set. The case has been read in full by
        // then, so a problem in its steps is reported ahead of the repeated name.
        if (!names.insert(scenario.cases.back().name).second)
            throw ConfigProblem{LineOf(node), "a second case named \"" + scenario.cases.back().name + "\""};
    }
    return scenario;
}

} // namespace

// The pointer goes into rack, so it is valid only as long as this Scenario lives and its rack is
// not changed.
const RackSlot* Scenario::Slot(int slot) const
{
    for (const RackSlot& rackSlot : rack) {
        if (rackSlot.slot == slot)
            return &rackSlot;
    }
    return nullptr;
}

std::optional<Scenario> LoadScenario(const std::string& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // errno is read right after the failed open, before another library call can change it.
        error = path + ": cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    std::stringstream text;
    text << file.rdbuf();
    Scenario scenario;
    std::optional<std::string> problem =
        tool::ReadConfigText(path, text.str(), [&](const toml::table& root) -> std::optional<ConfigProblem> {
            // Caught inside the callback, so the throw never passes through ReadConfigText, which
            // takes a problem as a returned value and gives back the text for the user.
            try {
                // Assigned only when the whole file has been read; after a throw the outer
                // scenario is still empty, and LoadScenario returns nullopt instead of it.
                scenario = ReadScenario(root, path);
                return std::nullopt;
            } catch (const ConfigProblem& problem) {
                return problem;
            }
        });
    if (problem) {
        error = *problem;
        return std::nullopt;
    }
    return scenario;
}

} // namespace scenario

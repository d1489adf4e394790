/*
 * Builds the report line of a step by visiting its action with Describe. An expectation is visited
 * a second time for what it expects, and its timing is added after that. The scenario is needed
 * for the channel counts of a slot: a mask that covers the whole module is left out, and only a
 * narrower one is shown.
 */
#include "StepText.h"

#include "SlotConfig.h"
#include "WordText.h"

#include <variant>

namespace scenario {

namespace {

const char* FaultName(const Fault& fault)
{
    // An open fault has no call to name, so call is not looked at.
    return fault.open ? "open" : backplane::FaultCallName(fault.call);
}

// Starts with a space, so that callers join it straight to the step's name.
std::string Slot(int slot)
{
    return " slot " + std::to_string(slot);
}

// A time of 0 counts as not given. Within 200 and for 50 give " within 200 ms for 50 ms"; with
// both 0 the text is empty.
std::string Timing(const Expect& expect)
{
    std::string text;
    if (expect.withinMs > 0)
        text += " within " + std::to_string(expect.withinMs) + " ms";
    if (expect.forMs > 0)
        text += " for " + std::to_string(expect.forMs) + " ms";
    return text;
}

class Describe {
public:
    explicit Describe(const Scenario& scenario) : scenario_(scenario) {}

    std::string operator()(const SetDi& step) const
    {
        return "set_di" + Slot(step.slot) + " word " + HexWord(step.word);
    }
    std::string operator()(const PulseDi& step) const
    {
        std::string text = "pulse_di" + Slot(step.slot) + " channels " + HexWord(step.channels);
        return step.widthMs > 0 ? text + " width " + std::to_string(step.widthMs) + " ms" : text;
    }
    std::string operator()(const WaitMs& step) const { return "wait " + std::to_string(step.ms) + " ms"; }
    std::string operator()(const Fault& step) const
    {
        return std::string("fault ") + FaultName(step) + (step.open ? "" : Slot(step.slot)) +
               (step.on ? " on" : " off");
    }
    std::string operator()(const ClearLatches& step) const { return "clear_latches" + Slot(step.slot); }
    std::string operator()(const WriteDo& step) const
    {
        // Dereferenced without a check: the slot must be in the scenario's rack, which holds for a
        // loaded file because LoadScenario refuses any other.
        const RackSlot& slot = *scenario_.Slot(step.slot);
        std::string text = "write_do" + Slot(step.slot) + " word " + HexWord(step.word);
        return step.mask == backplane::ChannelMask(slot.doChannels) ? text : text + " mask " + HexWord(step.mask);
    }
    std::string operator()(const WireUp& step) const { return "wire " + backplane::WireText(step.wire); }
    std::string operator()(const Unwire& step) const
    {
        return "unwire" + Slot(step.slot) + " inputs " + HexWord(step.inputs);
    }
    std::string operator()(const Stuck& step) const
    {
        // Indexed by the enum's value, so the names must stay in the order of the enumerators. The
        // same goes for kWhere below.
        static constexpr const char* kLevels[] = {"high", "low", "off"};
        return "stuck" + Slot(step.slot) + (step.output ? " DO" : " DI") + std::to_string(step.channel) + " " +
               kLevels[static_cast<int>(step.level)];
    }
    std::string operator()(const PowerCycle& step) const
    {
        return "power_cycle" + Slot(step.slot) + " off " + std::to_string(step.offMs) + " ms";
    }
    std::string operator()(const Watchdog& step) const
    {
        // A timeout of 0 is shown as off, and the safe word is then left out.
        if (step.timeoutMs == 0)
            return "watchdog" + Slot(step.slot) + " off";
        return "watchdog" + Slot(step.slot) + " " + std::to_string(step.timeoutMs) + " ms safe " + HexWord(step.safe);
    }
    // Describe also has an operator for each kind of expectation, so it can visit itself here.
    std::string operator()(const Expect& step) const { return "expect " + std::visit(*this, step.what) + Timing(step); }
    std::string operator()(const SlotExpect& what) const
    {
        const RackSlot& slot = *scenario_.Slot(what.slot);
        // Chooses which channel count a full mask is measured against: inputs for the three DI
        // words, outputs for the rest.
        bool inputs = what.word == SlotWord::Di || what.word == SlotWord::DiHigh || what.word == SlotWord::DiLow;
        std::string text = "slot " + std::to_string(what.slot) + " " + SlotWordName(what.word);
        if (what.mask != backplane::ChannelMask(inputs ? slot.diChannels : slot.doChannels))
            text += " & " + HexWord(what.mask);
        // Only the masked bits are compared, so only they are shown: value 0x5 under mask 0x1
        // reads "& 0x1 = 0x1".
        return text + " = " + HexWord(what.value & what.mask);
    }
    std::string operator()(const ProgramExpect& what) const
    {
        if (what.running)
            return "program running";
        // Without a code any exit is meant, and the line names none.
        return what.code ? "program exited with code " + std::to_string(*what.code) : "program exited";
    }
    std::string operator()(const OutputExpect& what) const
    {
        static constexpr const char* kWhere[] = {"output", "stdout", "stderr"};
        return std::string(kWhere[static_cast<int>(what.stream)]) + " \"" + what.text + "\"";
    }

private:
    const Scenario& scenario_;
};

} // namespace

std::string StepText(const Scenario& scenario, const Step& step)
{
    return std::visit(Describe(scenario), step.action);
}

} // namespace scenario

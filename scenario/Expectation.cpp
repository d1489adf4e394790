/*
 * Carries out an expect step in up to two phases over one Condition: looking until it holds or the
 * deadline passes, then, when for_ms is set, looking on until the hold time is over. ConditionOf
 * picks the Condition from what the step names, so the loops need not know whether a slot, the
 * program or its output is checked. A slot's number goes along with the outcome so that a failure
 * can list the calls on it.
 */
#include "Expectation.h"

#include "SlotCondition.h"

#include <memory>
#include <variant>

namespace scenario {

namespace {

// Needs a context with a program, as the constructor dereferences the pointer; the same goes for
// OutputCondition.
class ProgramCondition final : public Condition {
public:
    ProgramCondition(CaseContext& context, const ProgramExpect& expect) : program_(*context.program), expect_(expect) {}

    std::string Subject() const override { return "program"; }
    std::string Expected() const override
    {
        if (expect_.running)
            return "running";
        return expect_.code ? "exited with code " + std::to_string(*expect_.code) : "exited";
    }

    Look LookNow() override
    {
        program_.Collect();
        // With no code given, any exit will do. With code 3 expected, a program that exited with 1
        // does not hold, nor does one still running.
        bool holds = expect_.running ? !program_.Exited()
                                     : program_.Exited() && (!expect_.code || program_.ExitCode() == expect_.code);
        return Look{holds, program_.StateText(), ""};
    }

private:
    ProgramUnderTest& program_;
    ProgramExpect expect_;
};

class OutputCondition final : public Condition {
public:
    OutputCondition(CaseContext& context, const OutputExpect& expect) : program_(*context.program), expect_(expect) {}

    std::string Subject() const override { return "output"; }
    std::string Expected() const override
    {
        // Indexed by the stream's number, so the order must match OutputStream's, with the value
        // for either stream first.
        static constexpr const char* kWhere[] = {"", " on stdout", " on stderr"};
        return "\"" + expect_.text + "\"" + kWhere[static_cast<int>(expect_.stream)];
    }

    Look LookNow() override
    {
        program_.Collect();
        // A stream is left out only when the other one is asked for, so the third value searches
        // both.
        bool inOut = expect_.stream != OutputStream::Stderr && program_.Out().find(expect_.text) != std::string::npos;
        bool inErr = expect_.stream != OutputStream::Stdout && program_.Err().find(expect_.text) != std::string::npos;
        return Look{inOut || inErr, "no such text", ""};
    }

private:
    ProgramUnderTest& program_;
    OutputExpect expect_;
};

std::unique_ptr<Condition> ConditionOf(CaseContext& context, const Expect& expect)
{
    if (const SlotExpect* slot = std::get_if<SlotExpect>(&expect.what))
        return MakeSlotCondition(context, *slot);
    if (const ProgramExpect* program = std::get_if<ProgramExpect>(&expect.what))
        return std::make_unique<ProgramCondition>(context, *program);
    // What is neither a slot nor a program must be an OutputExpect, or std::get throws.
    return std::make_unique<OutputCondition>(context, std::get<OutputExpect>(expect.what));
}

int SlotOf(const Expect& expect)
{
    const SlotExpect* slot = std::get_if<SlotExpect>(&expect.what);
    return slot != nullptr ? slot->slot : 0;
}

std::string After(int ms)
{
    return ms > 0 ? " after " + std::to_string(ms) + " ms" : "";
}

} // namespace

StepOutcome CheckExpect(CaseContext& context, const Expect& expect)
{
    std::unique_ptr<Condition> condition = ConditionOf(context, expect);
    int slot = SlotOf(expect);
    Clock::time_point start = Clock::now();
    Clock::time_point deadline = start + std::chrono::milliseconds(expect.withinMs);
    for (;;) {
        // The look comes before the deadline check, so within_ms 0 still gets one look, and what
        // came to hold during the last pause still counts.
        Look look = condition->LookNow();
        // Ends the step at once, without waiting out the deadline for it to become readable.
        if (!look.unreadable.empty())
            return Failed(slot, condition->Subject() + ": " + look.unreadable);
        if (look.holds)
            break;
        if (Clock::now() >= deadline)
            return Failed(slot, condition->Subject() + ": expected " + condition->Expected() + ", got " + look.got +
                                    After(expect.withinMs));
        if (!context.pacer.Pause(deadline))
            return Interrupted();
    }
    StepOutcome outcome;
    outcome.slot = slot;
    outcome.note = "met after " + MillisecondsText(Clock::now() - start);
    // Held at a look well past the deadline: the runner was kept from
    // looking (a loaded machine), and only a record of the change tells
    // whether the program was in time.
    if (expect.withinMs > 0 && Clock::now() > deadline + kLookPeriod) {
        std::string late = "the runner looked late, after " + MillisecondsText(Clock::now() - start);
        // The record decides, not the look. With within_ms 200, an arrival at 180 ms passes and
        // one at 230 ms fails, although the late look found both holding.
        std::variant<Arrival, std::string> arrival = condition->ArrivalOfLastLook();
        std::string expected = condition->Subject() + ": expected " + condition->Expected() + " within " +
                               std::to_string(expect.withinMs) + " ms";
        // Without a record nothing shows that it came in time, so the step fails.
        if (const std::string* why = std::get_if<std::string>(&arrival))
            return Failed(slot,
                          expected + ", and a look found it, but " + *why + " to tell when it came (" + late + ")");
        const Arrival& came = std::get<Arrival>(arrival);
        std::string met = "met after " + MillisecondsText(came.after) + " " + came.by;
        if (came.after > std::chrono::milliseconds(expect.withinMs))
            return Failed(slot, expected + ", " + met + " (" + late + ")");
        outcome.note = met + " (" + late + ")";
    }
    if (expect.forMs == 0)
        return outcome;

    // Called before the hold's clock starts, so that the watch for changes covers the whole hold.
    // The time spent waiting for the condition does not count towards for_ms.
    condition->StartHolding();
    Clock::time_point holdStart = Clock::now();
    Clock::time_point holdEnd = holdStart + std::chrono::milliseconds(expect.forMs);
    std::string expected =
        condition->Subject() + ": expected " + condition->Expected() + " for " + std::to_string(expect.forMs) + " ms";
    for (;;) {
        // Pauses first, as the condition has only just been seen to hold.
        if (!context.pacer.Pause(holdEnd))
            return Interrupted();
        Look look = condition->LookNow();
        std::string after = " after " + MillisecondsText(Clock::now() - holdStart);
        if (!look.unreadable.empty())
            return Failed(slot, condition->Subject() + ": " + look.unreadable + after);
        if (!look.holds)
            return Failed(slot, expected + ", got " + look.got + after);
        // Asked only after a look that held: a value that went away and came back, such as 0x1 to
        // 0x0 to 0x1, looks unbroken otherwise.
        if (std::string change = condition->ChangeBetweenLooks(); !change.empty())
            return Failed(slot, expected + ", but " + change + after);
        // Checked after the look, so the hold cannot end without one that held after the last
        // pause.
        if (Clock::now() >= holdEnd)
            break;
    }
    outcome.note += ", held " + std::to_string(expect.forMs) + " ms";
    return outcome;
}

} // namespace scenario

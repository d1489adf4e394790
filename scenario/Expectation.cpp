#include "Expectation.h"

#include "WordText.h"

#include <memory>
#include <variant>

namespace scenario {

namespace {

// One look at what an expectation checks.
struct Look {
    bool holds = false;
    std::string got;        // what was there: "0x0", "exited with code 1"
    std::string unreadable; // why it could not be looked at, or ""
};

// What an expectation checks, as the loop of CheckExpect drives it.
class Condition {
public:
    virtual ~Condition() = default;
    // "slot 1 do & 0x1", "program", "output".
    virtual std::string Subject() const = 0;
    // "0x1", "exited with code 3".
    virtual std::string Expected() const = 0;
    virtual Look LookNow() = 0;
    // From here on it must hold: what would break it unseen between looks
    // is watched from now.
    virtual void StartHolding() {}
    // A change seen since the last look that came and went between looks,
    // as the end of "but ...", or "".
    virtual std::string ChangeBetweenLooks() { return ""; }
};

// The slot's levels and latches, through the module side as a program
// reads them; a read fault the case injected for the program does not
// blind the runner, which then takes the words as the simulator has them.
struct SlotWords {
    backplane::WordPair levels{};
    backplane::WordPair high{};
    backplane::WordPair low{};
};

std::variant<SlotWords, backplane::Refusal> ReadSlotWords(const backplane::Backplane& backplane, const RackSlot& slot)
{
    backplane::ModuleSide module = backplane.Module();
    backplane::ModuleResult<backplane::WordPair> levels =
        module.ReadLevels(slot.slot, slot.diChannels, slot.doChannels);
    backplane::ModuleResult<backplane::WordPair> high =
        module.ReadLatches(slot.slot, slot.diChannels, slot.doChannels, 1);
    backplane::ModuleResult<backplane::WordPair> low =
        module.ReadLatches(slot.slot, slot.diChannels, slot.doChannels, 0);
    if (levels && high && low)
        return SlotWords{*levels, *high, *low};
    for (const auto* result : {&levels, &high, &low}) {
        if (!*result && result->Why() != backplane::Refusal::Faulted)
            return result->Why();
    }
    backplane::SlotSnapshot snapshot = backplane.Simulator().Snapshot(slot.slot);
    return SlotWords{snapshot.levels, snapshot.highLatches, snapshot.lowLatches};
}

bool IsInputWord(SlotWord word)
{
    return word == SlotWord::Di || word == SlotWord::DiHigh || word == SlotWord::DiLow;
}

class SlotCondition final : public Condition {
public:
    SlotCondition(CaseContext& context, const SlotExpect& expect)
        : context_(context), expect_(expect), slot_(*context.scenario.Slot(expect.slot))
    {
    }

    std::string Subject() const override
    {
        bool inputs = IsInputWord(expect_.word);
        std::string subject = "slot " + std::to_string(expect_.slot) + " " + SlotWordName(expect_.word);
        if (expect_.mask != backplane::ChannelMask(inputs ? slot_.diChannels : slot_.doChannels))
            subject += " & " + HexWord(expect_.mask);
        return subject;
    }

    std::string Expected() const override { return HexWord(expect_.value & expect_.mask); }

    Look LookNow() override
    {
        std::variant<SlotWords, backplane::Refusal> read = ReadSlotWords(context_.backplane, slot_);
        if (const backplane::Refusal* refusal = std::get_if<backplane::Refusal>(&read))
            return Look{false, "", "cannot be read: " + RefusalText(*refusal)};
        words_ = std::get<SlotWords>(read);
        std::uint32_t word = Pick(words_) & expect_.mask;
        return Look{word == (expect_.value & expect_.mask), HexWord(word), ""};
    }

    void StartHolding() override
    {
        latchedBefore_ = Latched(words_);
        if (expect_.word == SlotWord::Do) {
            trace_ = std::make_unique<backplane::TraceCursor>(context_.backplane.Trace());
            trace_->ReadNew(false);
        }
    }

    std::string ChangeBetweenLooks() override
    {
        // Against the last look's, so that an edge after a clear of the
        // program's shows too.
        std::uint32_t edges = Latched(words_) & ~latchedBefore_ & expect_.mask;
        latchedBefore_ = Latched(words_);
        if (edges != 0)
            return "channels " + HexWord(edges) + " changed and came back (their edges latched)";
        return WriteThatBrokeIt();
    }

private:
    std::uint32_t Pick(const SlotWords& words) const
    {
        switch (expect_.word) {
        case SlotWord::Di:
            return words.levels.diWord;
        case SlotWord::Do:
            return words.levels.doWord;
        case SlotWord::DiHigh:
            return words.high.diWord;
        case SlotWord::DiLow:
            return words.low.diWord;
        case SlotWord::DoHigh:
            return words.high.doWord;
        case SlotWord::DoLow:
            return words.low.doWord;
        }
        return 0;
    }

    // The latches of the side whose levels are checked; none for a latch
    // word, which only edges and clears change.
    std::uint32_t Latched(const SlotWords& words) const
    {
        if (expect_.word == SlotWord::Di)
            return words.high.diWord | words.low.diWord;
        if (expect_.word == SlotWord::Do)
            return words.high.doWord | words.low.doWord;
        return 0;
    }

    // A zel_WriteDO since the last look that set a checked output to another
    // level, however soon it was written back.
    std::string WriteThatBrokeIt()
    {
        if (!trace_)
            return "";
        for (const backplane::CallEvent& event : trace_->ReadNew(false).events) {
            if (event.call != backplane::TracedCall::WriteDo || !event.result || event.slot != expect_.slot)
                continue;
            std::uint32_t written = expect_.mask & backplane::ChannelMask(event.doTotal);
            if (((event.doWord ^ expect_.value) & written) != 0)
                return "pid " + std::to_string(event.pid) + " wrote " + HexWord(event.doWord) + " with zel_WriteDO";
        }
        return "";
    }

    CaseContext& context_;
    SlotExpect expect_;
    const RackSlot& slot_;
    SlotWords words_;
    std::uint32_t latchedBefore_ = 0;
    std::unique_ptr<backplane::TraceCursor> trace_;
};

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
        static constexpr const char* kWhere[] = {"", " on stdout", " on stderr"};
        return "\"" + expect_.text + "\"" + kWhere[static_cast<int>(expect_.stream)];
    }

    Look LookNow() override
    {
        program_.Collect();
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
        return std::make_unique<SlotCondition>(context, *slot);
    if (const ProgramExpect* program = std::get_if<ProgramExpect>(&expect.what))
        return std::make_unique<ProgramCondition>(context, *program);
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
        Look look = condition->LookNow();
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
    // looking (a loaded machine), and cannot tell whether the program was
    // in time.
    if (expect.withinMs > 0 && Clock::now() > deadline + kLookPeriod)
        outcome.note += " (the runner looked late)";
    if (expect.forMs == 0)
        return outcome;

    condition->StartHolding();
    Clock::time_point holdStart = Clock::now();
    Clock::time_point holdEnd = holdStart + std::chrono::milliseconds(expect.forMs);
    std::string expected =
        condition->Subject() + ": expected " + condition->Expected() + " for " + std::to_string(expect.forMs) + " ms";
    for (;;) {
        if (!context.pacer.Pause(holdEnd))
            return Interrupted();
        Look look = condition->LookNow();
        std::string after = " after " + MillisecondsText(Clock::now() - holdStart);
        if (!look.unreadable.empty())
            return Failed(slot, condition->Subject() + ": " + look.unreadable + after);
        if (!look.holds)
            return Failed(slot, expected + ", got " + look.got + after);
        if (std::string change = condition->ChangeBetweenLooks(); !change.empty())
            return Failed(slot, expected + ", but " + change + after);
        if (Clock::now() >= holdEnd)
            break;
    }
    outcome.note += ", held " + std::to_string(expect.forMs) + " ms";
    return outcome;
}

} // namespace scenario

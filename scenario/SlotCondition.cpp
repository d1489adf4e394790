#include "SlotCondition.h"

#include "RunOrigin.h"
#include "WordText.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace scenario {

namespace {

// How long a late look waits for the record of a write it saw: a call is
// recorded as it returns, just after its change can be seen.
constexpr std::chrono::milliseconds kRecordWait{5};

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
    backplane::ModuleSide module = backplane.Module(kRunOrigin);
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
    backplane::SlotSnapshot snapshot = backplane.Simulator(kRunOrigin).Snapshot(slot.slot);
    return SlotWords{snapshot.levels, snapshot.highLatches, snapshot.lowLatches};
}

bool IsInputWord(SlotWord word)
{
    return word == SlotWord::Di || word == SlotWord::DiHigh || word == SlotWord::DiLow;
}

std::string PidText(const backplane::CallEvent& event)
{
    return "pid " + std::to_string(event.pid);
}

class SlotCondition final : public Condition {
public:
    SlotCondition(CaseContext& context, const SlotExpect& expect)
        : context_(context), expect_(expect), slot_(*context.scenario.Slot(expect.slot)),
          trace_(context.backplane.Trace())
    {
        startedAt_ = trace_.Now();
        lookedAt_ = startedAt_;
        // A look before the step's time starts, so that even its first look,
        // should it come late, has a word before it to start the writes
        // from. The trace is read past what came before.
        LookNow();
        callsLost_ = false;
    }

    std::string Subject() const override
    {
        bool inputs = IsInputWord(expect_.word);
        std::string subject = "slot " + std::to_string(expect_.slot) + " " + SlotWordName(expect_.word);
        if (expect_.mask != backplane::ChannelMask(inputs ? slot_.diChannels : slot_.doChannels))
            subject += " & " + HexWord(expect_.mask);
        return subject;
    }

    std::string Expected() const override { return HexWord(Wanted()); }

    // While it holds, the trace is read before the words, so that a clear
    // it shows was done before the words were read; while it is awaited,
    // after them, so that the look itself comes as soon as it can.
    Look LookNow() override
    {
        if (holding_)
            TakeCalls();
        std::variant<SlotWords, backplane::Refusal> read = ReadSlotWords(context_.backplane, slot_);
        if (const backplane::Refusal* refusal = std::get_if<backplane::Refusal>(&read))
            return Look{false, "", "cannot be read: " + RefusalText(*refusal)};
        words_ = std::get<SlotWords>(read);
        previous_ = current_;
        previousAt_ = lookedAt_;
        current_ = Pick(words_) & expect_.mask;
        lookedAt_ = trace_.Now();
        if (!holding_) {
            TakeCalls();
            std::erase_if(calls_, [this](const backplane::CallEvent& event) { return event.time <= previousAt_; });
        }
        return Look{*current_ == Wanted(), HexWord(*current_), ""};
    }

    std::variant<Arrival, std::string> ArrivalOfLastLook() override
    {
        if (WrittenChannels() == 0)
            return std::string(IsLevelWord() ? "the inputs' changes are not in the call trace"
                                             : "the latches' changes are not in the call trace");
        if (!previous_)
            return std::string("no earlier look tells what it was before");
        Clock::time_point until = Clock::now() + kRecordWait;
        for (;;) {
            std::variant<Arrival, std::string> arrival = Replay();
            if (std::holds_alternative<Arrival>(arrival) || Clock::now() >= until || !context_.pacer.Pause(until))
                return arrival;
            TakeCalls();
        }
    }

    void StartHolding() override
    {
        holding_ = true;
        holdFrom_ = lookedAt_;
        std::erase_if(calls_, [this](const backplane::CallEvent& event) { return event.time <= holdFrom_; });
        highBefore_ = SideOf(words_.high);
        lowBefore_ = SideOf(words_.low);
    }

    std::string ChangeBetweenLooks() override
    {
        bool cleared = false;
        std::string witnessed;
        for (const backplane::CallEvent& event : calls_) {
            if (event.time <= holdFrom_ || !event.result)
                continue;
            if (event.call == backplane::TracedCall::ClearDioLatch)
                cleared = true;
            else if (witnessed.empty())
                witnessed = Witness(event);
        }
        calls_.clear();
        if (std::string edges = LatchedEdges(cleared); !edges.empty())
            return edges;
        return witnessed;
    }

private:
    std::uint32_t Wanted() const { return expect_.value & expect_.mask; }

    bool IsLevelWord() const { return expect_.word == SlotWord::Di || expect_.word == SlotWord::Do; }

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

    // The side of the pair whose levels are checked; none for a latch word,
    // which only edges and clears change.
    std::uint32_t SideOf(const backplane::WordPair& pair) const
    {
        if (expect_.word == SlotWord::Di)
            return pair.diWord;
        if (expect_.word == SlotWord::Do)
            return pair.doWord;
        return 0;
    }

    // The checked channels a zel_WriteDO sets: the outputs, or the inputs
    // that follow them in loopback, channel for channel.
    std::uint32_t WrittenChannels() const
    {
        if (expect_.word == SlotWord::Do)
            return expect_.mask;
        if (expect_.word == SlotWord::Di && slot_.loopback)
            return expect_.mask & backplane::ChannelMask(std::min(slot_.diChannels, slot_.doChannels));
        return 0;
    }

    void TakeCalls()
    {
        backplane::TraceBatch batch = trace_.ReadNew(false);
        callsLost_ = callsLost_ || batch.dropped != 0;
        for (const backplane::CallEvent& event : batch.events) {
            if (event.slot == expect_.slot)
                calls_.push_back(event);
        }
    }

    // Each kind of latch on its own, against the last look's: a channel
    // that rose before the hold still shows its fall. After a clear every
    // latch is an edge since.
    std::string LatchedEdges(bool cleared)
    {
        std::uint32_t high = SideOf(words_.high);
        std::uint32_t low = SideOf(words_.low);
        if (cleared)
            highBefore_ = lowBefore_ = 0;
        std::uint32_t edges = ((high & ~highBefore_) | (low & ~lowBefore_)) & expect_.mask;
        highBefore_ = high;
        lowBefore_ = low;
        if (edges == 0)
            return "";
        return "channels " + HexWord(edges) + " changed and came back (their edges latched)";
    }

    // A call since the last look that set a checked channel to another
    // level, or saw it there, however soon it came back.
    std::string Witness(const backplane::CallEvent& event) const
    {
        if (event.call == backplane::TracedCall::WriteDo) {
            std::uint32_t written = WrittenChannels() & backplane::ChannelMask(event.doTotal);
            if (((event.doWord ^ expect_.value) & written) != 0)
                return PidText(event) + " wrote " + HexWord(event.doWord) + " with zel_WriteDO";
        }
        if (event.call == backplane::TracedCall::ReadDio && IsLevelWord()) {
            bool inputs = expect_.word == SlotWord::Di;
            std::uint32_t seen = inputs ? event.diRead : event.doRead;
            std::uint32_t channels = expect_.mask & backplane::ChannelMask(inputs ? event.diTotal : event.doTotal);
            if (((seen ^ expect_.value) & channels) != 0)
                return PidText(event) + " read " + HexWord(seen) + " with zel_ReadDIO";
        }
        return "";
    }

    // The word of the look before, with the traced writes since made on
    // it: the first that made it the expected word tells when it came.
    std::variant<Arrival, std::string> Replay() const
    {
        if (callsLost_)
            return std::string("the call trace lost calls meanwhile");
        std::uint32_t word = *previous_;
        std::optional<Arrival> first;
        for (const backplane::CallEvent& event : calls_) {
            if (event.time <= previousAt_ || event.call != backplane::TracedCall::WriteDo || !event.result)
                continue;
            std::uint32_t written = WrittenChannels() & backplane::ChannelMask(event.doTotal);
            word = (word & ~written) | (event.doWord & written);
            if (!first && word == Wanted())
                first = Arrival{std::chrono::nanoseconds(event.time - startedAt_),
                                "by " + PidText(event) + "'s zel_WriteDO"};
        }
        if (!first || word != *current_)
            return std::string("no write in the call trace made it " + HexWord(*current_));
        return *first;
    }

    CaseContext& context_;
    SlotExpect expect_;
    const RackSlot& slot_;
    backplane::TraceCursor trace_;
    // The slot's calls read since the last look (since the look before it
    // while the word is awaited), and whether the trace lost any.
    std::vector<backplane::CallEvent> calls_;
    bool callsLost_ = false;
    std::uint64_t startedAt_ = 0; // on the trace's clock
    // The last look and the one before it: the words and when they were read.
    SlotWords words_;
    std::optional<std::uint32_t> current_;
    std::optional<std::uint32_t> previous_;
    std::uint64_t lookedAt_ = 0;
    std::uint64_t previousAt_ = 0;
    bool holding_ = false;
    std::uint64_t holdFrom_ = 0;
    std::uint32_t highBefore_ = 0;
    std::uint32_t lowBefore_ = 0;
};

} // namespace

std::unique_ptr<Condition> MakeSlotCondition(CaseContext& context, const SlotExpect& expect)
{
    return std::make_unique<SlotCondition>(context, expect);
}

} // namespace scenario

#include "LibraryCalls.h"

#include "CallTrace.h"
#include "MappingGuard.h"
#include "SlotOperations.h"

namespace backplane {

namespace {

// The start of a call's record: when, which call, on which port. The trace
// adds who made it.
[[gnu::always_inline]] inline CallEvent EventOf(TracedCall call, std::uint32_t handle, BackplaneImage& image)
{
    CallEvent event;
    event.time = CallTrace(image).Now();
    event.call = call;
    event.handle = handle;
    return event;
}

// Records the call with its result, and returns that result as the C calls
// do: false also when the mapping was lost meanwhile. Forced inline, so that
// the event is built in registers and stored straight into the thread's ring.
[[gnu::always_inline]] inline bool Finish(BackplaneImage& image, const WatchedMapping& watched, CallEvent& event,
                                          bool result)
{
    event.result = result;
    CallTrace(image).Record(event);
    return result && !watched.Lost();
}

// Notes a pair that was read in the call's record; false for a refused
// read.
[[gnu::always_inline]] inline bool NoteRead(const ModuleResult<WordPair>& read, CallEvent& event)
{
    if (!read)
        return false;
    event.diRead = read->diWord;
    event.doRead = read->doWord;
    return true;
}

// A read's words go to the caller once the call has succeeded; a failed
// call leaves them untouched.
[[gnu::always_inline]] inline bool Deliver(bool succeeded, const CallEvent& event, std::uint32_t* diWord,
                                           std::uint32_t* doWord)
{
    if (!succeeded)
        return false;
    *diWord = event.diRead;
    *doWord = event.doRead;
    return true;
}

// A call at once that its slot's config word refuses (ServesTotals), or a
// write whose word is wider than its total, as the whole call records it:
// with no words read, whatever the reason, which only the Modbus side
// reports. nullopt, with nothing stored, when the thread's ring
// was taken from it.
[[gnu::always_inline]] inline std::optional<bool> RecordRefused(TraceRing& ring, const ThreadRing& mine,
                                                                const CallEvent& event)
{
    if (Shared(ring.owner).load(std::memory_order_relaxed) != mine.claim)
        return std::nullopt;
    RecordInRing(ring, mine.pidAndTid, event);
    return false;
}

// What ChangeLevels does after a write whose config word had loopback off,
// when the config now has it on, or has the slot rigged: the slot follows
// the outputs just written as its config now says. Out of line, off the
// common write's way.
[[gnu::noinline]] bool FollowSwitchedConfig(SlotState& state, std::uint32_t word)
{
    return SyncLoopedInputs(state, DecodeConfig(word));
}

} // namespace

bool LibraryCalls::OpenFaulted() const
{
    return SlotOperations(*image_).OpenFaulted();
}

bool LibraryCalls::Open(std::uint32_t handle, bool opened) const
{
    CallEvent event = EventOf(TracedCall::Open, handle, *image_);
    return Finish(*image_, *watched_, event, opened);
}

bool LibraryCalls::Close(std::uint32_t handle, bool closed) const
{
    CallEvent event = EventOf(TracedCall::Close, handle, *image_);
    return Finish(*image_, *watched_, event, closed);
}

// The common read, of a slot that serves the totals with no change under
// way (a bridged one while its bridge serves it, checked against the stamp
// taken for the record), or of a slot whose config word refuses the read, by
// a thread that holds its ring, on the counter's clock. Every word is loaded
// and every check made before anything is stored, and nothing on the way
// calls out, so none of the whole call's slow paths, with their frame and
// spills, weigh on it. A bridged slot its bridge does not serve is left to
// the whole call, which says why.
std::optional<bool> LibraryCalls::ReadDioAtOnce(std::uint32_t handle, int slot, int diTotal, int doTotal,
                                                std::uint32_t* diWord, std::uint32_t* doWord) const
{
    BackplaneImage& image = *image_;
    ThreadRing& mine = threadRing;
    TraceRing* ring = mine.ring;
    auto index = static_cast<unsigned>(slot) - 1;
    if (image.clock.source != static_cast<std::uint32_t>(TraceClockSource::TimeStampCounter) || mine.image != &image ||
        ring == nullptr || index >= unsigned{kSlotCount} || diWord == nullptr || doWord == nullptr) [[unlikely]]
        return std::nullopt;
    CallEvent event;
    event.time = TraceStamp(image.clock);
    SlotState& state = image.slots[index];
    std::uint32_t word = Shared(state.config).load();
    if (!ServesTotals(word, FaultCall::Read, diTotal, doTotal)) [[unlikely]] {
        if (IsRiggedWord(word))
            return std::nullopt;
        event.call = TracedCall::ReadDio;
        event.handle = handle;
        event.slot = slot;
        event.diTotal = diTotal;
        event.doTotal = doTotal;
        return RecordRefused(*ring, mine, event);
    }
    if (IsBridgedWord(word) && !BridgeServes(image, slot, event.time)) [[unlikely]]
        return std::nullopt;
    std::uint64_t claimed = LoadSeq(state.intent);
    std::uint64_t published = LoadSeq(state.levels);
    std::uint64_t levels = LoadValue(state.levels);
    std::uint32_t looped = LoopedInputsOf(word);
    if (slot_words::ChangeNumber(claimed) != published || (looped != 0 && !FollowsOutputs(levels, looped))) [[unlikely]]
        return std::nullopt;
    if (Shared(ring->owner).load(std::memory_order_relaxed) != mine.claim) [[unlikely]]
        return std::nullopt;
    WordPair read = MaskedToTotals(levels, diTotal, doTotal);
    event.call = TracedCall::ReadDio;
    event.result = true;
    event.handle = handle;
    event.slot = slot;
    event.diTotal = diTotal;
    event.doTotal = doTotal;
    event.diRead = read.diWord;
    event.doRead = read.doWord;
    RecordInRing(*ring, mine.pidAndTid, event);
    if (watched_->Lost()) [[unlikely]]
        return false;
    *diWord = read.diWord;
    *doWord = read.doWord;
    return true;
}

// The same for a latch read: the latches with no change under way
// (SettledLatches), as the common read finds them.
std::optional<bool> LibraryCalls::ReadDioLatchAtOnce(std::uint32_t handle, int slot, int diTotal, int doTotal,
                                                     int latchType, std::uint32_t* diWord, std::uint32_t* doWord) const
{
    BackplaneImage& image = *image_;
    ThreadRing& mine = threadRing;
    TraceRing* ring = mine.ring;
    auto index = static_cast<unsigned>(slot) - 1;
    if (image.clock.source != static_cast<std::uint32_t>(TraceClockSource::TimeStampCounter) || mine.image != &image ||
        ring == nullptr || index >= unsigned{kSlotCount} || static_cast<unsigned>(latchType) > 1 || diWord == nullptr ||
        doWord == nullptr) [[unlikely]]
        return std::nullopt;
    CallEvent event;
    event.time = TraceStamp(image.clock);
    bool high = latchType == 1;
    SlotState& state = image.slots[index];
    std::uint32_t word = Shared(state.config).load();
    if (!ServesTotals(word, high ? FaultCall::LatchHigh : FaultCall::LatchLow, diTotal, doTotal)) [[unlikely]] {
        if (IsRiggedWord(word))
            return std::nullopt;
        event.call = TracedCall::ReadDioLatch;
        event.handle = handle;
        event.slot = slot;
        event.diTotal = diTotal;
        event.doTotal = doTotal;
        event.latch = latchType;
        return RecordRefused(*ring, mine, event);
    }
    if (IsBridgedWord(word) && !BridgeServes(image, slot, event.time)) [[unlikely]]
        return std::nullopt;
    std::uint64_t claimed = LoadSeq(state.intent);
    std::uint64_t published = LoadSeq(state.levels);
    std::uint32_t looped = LoopedInputsOf(word);
    if (slot_words::ChangeNumber(claimed) != published ||
        (looped != 0 && !FollowsOutputs(LoadValue(state.levels), looped))) [[unlikely]]
        return std::nullopt;
    std::uint64_t inputs = LoadValue(state.diLatches);
    std::uint64_t outputs = LoadValue(state.doLatches);
    if (LoadSeq(state.intent) != claimed) [[unlikely]]
        return std::nullopt;
    if (Shared(ring->owner).load(std::memory_order_relaxed) != mine.claim) [[unlikely]]
        return std::nullopt;
    WordPair read = MaskedToTotals(LatchesOfKind(inputs, outputs, high), diTotal, doTotal);
    event.call = TracedCall::ReadDioLatch;
    event.result = true;
    event.handle = handle;
    event.slot = slot;
    event.diTotal = diTotal;
    event.doTotal = doTotal;
    event.latch = latchType;
    event.diRead = read.diWord;
    event.doRead = read.doWord;
    RecordInRing(*ring, mine.pidAndTid, event);
    if (watched_->Lost()) [[unlikely]]
        return false;
    *diWord = read.diWord;
    *doWord = read.doWord;
    return true;
}

// The common write, of a simulated slot with no change under way, by a
// thread that holds its ring, on the counter's clock, checked in full first
// as the common read is. The claim of the change is the one step that can
// fail, and nothing is stored before it succeeds: a claim lost to another
// writer leaves the write to the whole call, which waits its turn. Once
// claimed, the change is finished and announced as the whole call does it.
std::optional<bool> LibraryCalls::WriteDoAtOnce(std::uint32_t handle, int slot, int doTotal, std::uint32_t doWord) const
{
    BackplaneImage& image = *image_;
    ThreadRing& mine = threadRing;
    TraceRing* ring = mine.ring;
    auto index = static_cast<unsigned>(slot) - 1;
    if (image.clock.source != static_cast<std::uint32_t>(TraceClockSource::TimeStampCounter) || mine.image != &image ||
        ring == nullptr || index >= unsigned{kSlotCount}) [[unlikely]]
        return std::nullopt;
    CallEvent event;
    event.time = TraceStamp(image.clock);
    event.call = TracedCall::WriteDo;
    event.handle = handle;
    event.slot = slot;
    event.doTotal = doTotal;
    event.doWord = doWord;
    SlotState& state = image.slots[index];
    std::uint32_t word = Shared(state.config).load();
    if (!ServesTotals(word, FaultCall::Write, 1, doTotal) || (doWord & ~TotalMask(doTotal)) != 0) [[unlikely]] {
        if (IsRiggedWord(word))
            return std::nullopt;
        return RecordRefused(*ring, mine, event);
    }
    if (IsBridgedWord(word)) [[unlikely]]
        return std::nullopt;
    // Neither is read together with a retry. The levels' number comes first,
    // so a change published between the two halves is newer than it, and
    // the intent read after them then names a later change than the levels:
    // the write is left to the whole call. The claim compares the whole
    // intent at once, and succeeds only on the intent as it stands.
    std::uint64_t published = LoadSeq(state.levels);
    SequencedWord levels{LoadValue(state.levels), published};
    SequencedWord intent{LoadValue(state.intent), LoadSeq(state.intent)};
    if (slot_words::ChangeNumber(intent.seq) != levels.seq ||
        Shared(ring->owner).load(std::memory_order_relaxed) != mine.claim) [[unlikely]]
        return std::nullopt;
    std::uint64_t target =
        FollowOutputs(PackWords(DiHalf(levels.value), MergeChannels(DoHalf(levels.value), TotalMask(doTotal), doWord)),
                      LoopedInputsOf(word));
    if (target != levels.value) {
        std::uint64_t change = slot_words::NextChange(levels, 0);
        if (!CompareAndSwap(state.intent, intent, SequencedWord{target, change})) [[unlikely]]
            return std::nullopt;
        slot_words::FinishLevelsChange(state, levels, target, change);
    }
    event.result = true;
    event.levelsKnown = true;
    event.levels = {levels.value, target};
    std::uint32_t now = Shared(state.config).load();
    if ((now & ~word & (config_word::kLoopbackBit | config_word::kRiggedBit)) != 0) [[unlikely]]
        event.result = FollowSwitchedConfig(state, now);
    if (event.result) [[likely]]
        AnnounceChange(image);
    RecordInRing(*ring, mine.pidAndTid, event);
    return !watched_->Lost();
}

bool LibraryCalls::ReadDio(std::uint32_t handle, int slot, int diTotal, int doTotal, std::uint32_t* diWord,
                           std::uint32_t* doWord) const
{
    CallEvent event = EventOf(TracedCall::ReadDio, handle, *image_);
    event.slot = slot;
    event.diTotal = diTotal;
    event.doTotal = doTotal;
    bool read = diWord != nullptr && doWord != nullptr &&
                NoteRead(SlotOperations(*image_).ReadLevels(slot, diTotal, doTotal, event.time), event);
    return Deliver(Finish(*image_, *watched_, event, read), event, diWord, doWord);
}

bool LibraryCalls::ReadDioLatch(std::uint32_t handle, int slot, int diTotal, int doTotal, int latchType,
                                std::uint32_t* diWord, std::uint32_t* doWord) const
{
    CallEvent event = EventOf(TracedCall::ReadDioLatch, handle, *image_);
    event.slot = slot;
    event.diTotal = diTotal;
    event.doTotal = doTotal;
    event.latch = latchType;
    bool read = diWord != nullptr && doWord != nullptr &&
                NoteRead(SlotOperations(*image_).ReadLatches(slot, diTotal, doTotal, latchType, event.time), event);
    return Deliver(Finish(*image_, *watched_, event, read), event, diWord, doWord);
}

bool LibraryCalls::ClearDioLatch(std::uint32_t handle, int slot) const
{
    CallEvent event = EventOf(TracedCall::ClearDioLatch, handle, *image_);
    event.slot = slot;
    return Finish(*image_, *watched_, event, static_cast<bool>(SlotOperations(*image_).ClearLatches(slot, event.time)));
}

bool LibraryCalls::WriteDo(std::uint32_t handle, int slot, int doTotal, std::uint32_t doWord) const
{
    CallEvent event = EventOf(TracedCall::WriteDo, handle, *image_);
    event.slot = slot;
    event.doTotal = doTotal;
    event.doWord = doWord;
    ModuleResult<WrittenLevels> written = SlotOperations(*image_).WriteOutputs(slot, doTotal, doWord, event.time);
    if (written && written->bySlot) {
        event.levelsKnown = true;
        event.levels = written->levels;
    }
    return Finish(*image_, *watched_, event, static_cast<bool>(written));
}

} // namespace backplane

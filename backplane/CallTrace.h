#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Recording library calls in the backplane's trace. Each thread writes to a
// ring of its own (see ThreadRing.h), so a call stores to cache lines no
// other thread writes and never waits for anyone: the record's number and
// its seven words, then the ring's next, which publishes it. A writer killed
// midway leaves its half record unpublished. A thread that finds every ring taken records in
// the shared overflow ring instead, taking a sequence number with one
// fetch-add and tagging every field with it, so that a reader can tell a
// record torn or overwritten by another writer. The oldest records of a full
// ring are dropped. TraceCursor reads the rings back.

#include "BackplaneImage.h"
#include "CallEvent.h"
#include "ThreadRing.h"
#include "TraceClock.h"

#include <array>
#include <cstdint>
#include <optional>

namespace backplane {

namespace trace_record {

// The fields of a record, in order. A thread's ring packs them in pairs into
// its words; the overflow ring tags each on its own.
enum Field : std::size_t {
    kTimeLow,
    kTimeHigh,
    kPid,
    kTid,
    kHandle,
    kCallAndResult,
    kSlot,
    kLatch,
    kDiTotal,
    kDoTotal,
    kDoWord,
    kDiRead,
    kDoRead,
    kUnused,
};
inline constexpr std::size_t kFieldCount = kUnused + 1;
inline constexpr std::size_t kRingWordCount = kFieldCount / 2;
static_assert(kFieldCount == kOverflowFieldCount);
static_assert(kRingWordCount == sizeof(RingRecord::words) / sizeof(std::uint64_t));
static_assert((kTraceRingCapacity & (kTraceRingCapacity - 1)) == 0, "a ring index is a mask of the sequence number");
static_assert((kOverflowCapacity & (kOverflowCapacity - 1)) == 0, "a ring index is a mask of the sequence number");

inline constexpr std::uint32_t kResultBit = 1u << 8;
// On a write's record: the levels it found are in the fields of the latch
// type and DI total, which a write has no use for, and those it left in the
// last word, packed as the slot holds them, so that they are stored as they
// are.
inline constexpr std::uint32_t kLevelsBit = 1u << 9;

using Fields = std::array<std::uint32_t, kFieldCount>;

[[gnu::always_inline]] inline std::uint32_t CallAndResult(const CallEvent& event)
{
    return static_cast<std::uint32_t>(event.call) | (event.result ? kResultBit : 0) |
           (event.levelsKnown ? kLevelsBit : 0);
}

// The five fields a write's levels take the place of.
struct LevelFields {
    std::uint32_t latch;
    std::uint32_t diTotal;
    std::uint32_t diRead;
    std::uint32_t doRead;
    std::uint32_t unused;
};

[[gnu::always_inline]] inline LevelFields LevelFieldsOf(const CallEvent& event)
{
    if (event.levelsKnown)
        return {PackedDi(event.levels.before), PackedDo(event.levels.before), 0, PackedDi(event.levels.after),
                PackedDo(event.levels.after)};
    return {static_cast<std::uint32_t>(event.latch), static_cast<std::uint32_t>(event.diTotal), event.diRead,
            event.doRead, 0};
}

[[gnu::always_inline]] inline Fields Encode(const CallEvent& event)
{
    LevelFields levels = LevelFieldsOf(event);
    Fields fields{};
    fields[kTimeLow] = static_cast<std::uint32_t>(event.time);
    fields[kTimeHigh] = static_cast<std::uint32_t>(event.time >> 32);
    fields[kPid] = event.pid;
    fields[kTid] = event.tid;
    fields[kHandle] = event.handle;
    fields[kCallAndResult] = CallAndResult(event);
    fields[kSlot] = static_cast<std::uint32_t>(event.slot);
    fields[kLatch] = levels.latch;
    fields[kDiTotal] = levels.diTotal;
    fields[kDoTotal] = static_cast<std::uint32_t>(event.doTotal);
    fields[kDoWord] = event.doWord;
    fields[kDiRead] = levels.diRead;
    fields[kDoRead] = levels.doRead;
    fields[kUnused] = levels.unused;
    return fields;
}

// The words of a thread's ring record: the fields in pairs, low half first.
// Spelt out, so that the compiler builds each word in a register.
[[gnu::always_inline]] inline std::array<std::uint64_t, kRingWordCount> PackRingWords(const CallEvent& event,
                                                                                      std::uint64_t pidAndTid)
{
    auto pair = [](std::uint32_t low, std::uint32_t high) { return std::uint64_t{high} << 32 | low; };
    LevelFields levels = LevelFieldsOf(event);
    static_assert(kTimeLow == 0 && kPid == 2 && kHandle == 4 && kSlot == 6 && kDiTotal == 8 && kDoWord == 10 &&
                  kDoRead == 12 && kRingWordCount == 7);
    return {
        event.time,
        pidAndTid,
        pair(event.handle, CallAndResult(event)),
        pair(static_cast<std::uint32_t>(event.slot), levels.latch),
        pair(levels.diTotal, static_cast<std::uint32_t>(event.doTotal)),
        pair(event.doWord, levels.diRead),
        pair(levels.doRead, levels.unused),
    };
}

// A change's record. Its low byte is kChangeBase plus its kind, above any
// call's; the rest of that field holds its source, slot and peer's port,
// and the fields the calls' arguments and words take hold its argument, its
// levels and its peer's address.
inline constexpr std::uint32_t kChangeBase = 0x40;

Fields EncodeChange(const ChangeEvent& change);

// What a record holds: a call or a change.
struct DecodedRecord {
    bool isChange = false;
    CallEvent call;
    ChangeEvent change;
};

// nullopt for fields that no call or change could have made.
std::optional<DecodedRecord> Decode(const Fields& fields);

// Offset by one so that the zeroed records of a new file match no sequence
// number a reader will ask for.
inline std::uint32_t Tag(std::uint64_t seq)
{
    return static_cast<std::uint32_t>(seq + 1);
}

} // namespace trace_record

class CallTrace {
public:
    explicit CallTrace(BackplaneImage& image) : image_(image) {}

    // The stamp a record made now carries (TraceStamp). A call takes it
    // first: the counter is slow to read, but its latency then overlaps the
    // rest of the call.
    [[gnu::always_inline]] std::uint64_t Now() const { return TraceStamp(image_.clock); }

    // Inline into every call, so that the event stays in registers. The
    // trace sets the event's pid and tid.
    [[gnu::always_inline]] void Record(const CallEvent& event);

    // Out of line: changes are rare beside calls. The trace sets the
    // change's pid and tid; its time is a stamp on the clock.
    void RecordChange(const ChangeEvent& change);

    // Drops every record made so far.
    void Clear();

    BackplaneImage& Image() const { return image_; }

private:
    // The ring of a thread with no ring of this backplane yet, or whose
    // ring was taken from it; nullptr for one that records in the overflow
    // ring.
    TraceRing* RingAfterClaim();
    void RecordInOverflow(CallEvent event);
    void RecordFieldsInOverflow(trace_record::Fields fields);

    BackplaneImage& image_;
};

// Into the thread's own ring, which only this thread writes. The ring's
// own next, not a count kept in the thread: a mapping let go and made again
// at the same address must not take a stale count.
[[gnu::always_inline]] inline void StoreInRing(TraceRing& ring,
                                               const std::array<std::uint64_t, trace_record::kRingWordCount>& words)
{
    using namespace trace_record;
    std::uint64_t seq = Shared(ring.next).load(std::memory_order_relaxed);
    RingRecord& record = ring.records[seq & (kTraceRingCapacity - 1)];
    std::uint64_t* slot = record.words;
    // Release stores, plain moves on x86: a reader that sees any word of
    // this record also sees its number, stored first.
    Shared(record.seq).store(seq + 1, std::memory_order_release);
    Shared(slot[0]).store(words[0], std::memory_order_release);
    Shared(slot[1]).store(words[1], std::memory_order_release);
    Shared(slot[2]).store(words[2], std::memory_order_release);
    Shared(slot[3]).store(words[3], std::memory_order_release);
    Shared(slot[4]).store(words[4], std::memory_order_release);
    Shared(slot[5]).store(words[5], std::memory_order_release);
    Shared(slot[6]).store(words[6], std::memory_order_release);
    Shared(ring.next).store(seq + 1, std::memory_order_release);
}

[[gnu::always_inline]] inline void RecordInRing(TraceRing& ring, std::uint64_t pidAndTid, const CallEvent& event)
{
    StoreInRing(ring, trace_record::PackRingWords(event, pidAndTid));
}

[[gnu::always_inline]] inline void CallTrace::Record(const CallEvent& event)
{
    // Read once into a local: the stores into the ring may alias the
    // thread's own words as far as the compiler knows.
    ThreadRing& mine = threadRing;
    TraceRing* ring = mine.ring;
    if (mine.image != &image_ || ring == nullptr || Shared(ring->owner).load(std::memory_order_relaxed) != mine.claim)
        [[unlikely]] {
        ring = RingAfterClaim();
        if (ring == nullptr)
            return RecordInOverflow(event);
    }
    RecordInRing(*ring, mine.pidAndTid, event);
}

} // namespace backplane

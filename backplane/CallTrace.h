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

using Fields = std::array<std::uint32_t, kFieldCount>;

[[gnu::always_inline]] inline Fields Encode(const CallEvent& event)
{
    Fields fields{};
    fields[kTimeLow] = static_cast<std::uint32_t>(event.time);
    fields[kTimeHigh] = static_cast<std::uint32_t>(event.time >> 32);
    fields[kPid] = event.pid;
    fields[kTid] = event.tid;
    fields[kHandle] = event.handle;
    fields[kCallAndResult] = static_cast<std::uint32_t>(event.call) | (event.result ? kResultBit : 0);
    fields[kSlot] = static_cast<std::uint32_t>(event.slot);
    fields[kLatch] = static_cast<std::uint32_t>(event.latch);
    fields[kDiTotal] = static_cast<std::uint32_t>(event.diTotal);
    fields[kDoTotal] = static_cast<std::uint32_t>(event.doTotal);
    fields[kDoWord] = event.doWord;
    fields[kDiRead] = event.diRead;
    fields[kDoRead] = event.doRead;
    return fields;
}

// The words of a thread's ring record: the fields in pairs, low half first.
// Spelt out, so that the compiler builds each word in a register.
[[gnu::always_inline]] inline std::array<std::uint64_t, kRingWordCount> PackRingWords(const CallEvent& event,
                                                                                      std::uint64_t pidAndTid)
{
    auto pair = [](std::uint32_t low, std::uint32_t high) { return std::uint64_t{high} << 32 | low; };
    std::uint32_t callAndResult = static_cast<std::uint32_t>(event.call) | (event.result ? kResultBit : 0);
    static_assert(kTimeLow == 0 && kPid == 2 && kHandle == 4 && kSlot == 6 && kDiTotal == 8 && kDoWord == 10 &&
                  kDoRead == 12 && kRingWordCount == 7);
    return {
        event.time,
        pidAndTid,
        pair(event.handle, callAndResult),
        pair(static_cast<std::uint32_t>(event.slot), static_cast<std::uint32_t>(event.latch)),
        pair(static_cast<std::uint32_t>(event.diTotal), static_cast<std::uint32_t>(event.doTotal)),
        pair(event.doWord, event.diRead),
        pair(event.doRead, 0),
    };
}

// nullopt for fields that no call could have made.
std::optional<CallEvent> Decode(const Fields& fields);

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

    // Drops every record made so far.
    void Clear();

    BackplaneImage& Image() const { return image_; }

private:
    // The ring of a thread with no ring of this backplane yet, or whose
    // ring was taken from it; nullptr for one that records in the overflow
    // ring.
    TraceRing* RingAfterClaim();
    void RecordInOverflow(CallEvent event);

    BackplaneImage& image_;
};

// Into the thread's own ring, which only this thread writes. The ring's
// own next, not a count kept in the thread: a mapping let go and made again
// at the same address must not take a stale count.
[[gnu::always_inline]] inline void RecordInRing(TraceRing& ring, std::uint64_t pidAndTid, const CallEvent& event)
{
    using namespace trace_record;
    std::array<std::uint64_t, kRingWordCount> words = PackRingWords(event, pidAndTid);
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

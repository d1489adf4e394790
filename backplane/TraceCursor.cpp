#include "TraceCursor.h"

#include "BackplaneImage.h"
#include "CallTrace.h"

#include <algorithm>

namespace backplane {

namespace {

using namespace trace_record;

// Where reading a ring of that capacity starts: after what was read
// already and what a reset emptied, and no further back than the ring holds;
// what it no longer holds is dropped.
std::uint64_t FirstToRead(std::uint64_t cursor, std::uint64_t start, std::uint64_t next, std::size_t capacity,
                          std::uint64_t& dropped)
{
    std::uint64_t first = std::max(cursor, std::min(start, next));
    if (next - std::min(first, next) > capacity) {
        dropped += next - capacity - first;
        first = next - capacity;
    }
    return first;
}

Fields UnpackRingWords(const std::array<std::uint64_t, kRingWordCount>& words)
{
    Fields fields{};
    for (std::size_t word = 0; word < kRingWordCount; ++word) {
        fields[2 * word] = static_cast<std::uint32_t>(words[word]);
        fields[2 * word + 1] = static_cast<std::uint32_t>(words[word] >> 32);
    }
    return fields;
}

std::optional<DecodedRecord> ReadOverflowRecord(OverflowRecord& record, std::uint64_t seq)
{
    Fields fields{};
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        std::uint64_t tagged = Shared(record.fields[field]).load(std::memory_order_relaxed);
        if (static_cast<std::uint32_t>(tagged >> 32) != Tag(seq))
            return std::nullopt;
        fields[field] = static_cast<std::uint32_t>(tagged);
    }
    return Decode(fields);
}

} // namespace

TraceCursor::TraceCursor(BackplaneImage& image) : image_(image), ringNext_(kTraceRingCount) {}

std::uint64_t TraceCursor::Now() const
{
    return TraceNanoseconds(image_.clock);
}

// Writers store the clock's stamp as they took it; a reader gives it as
// nanoseconds since the clock was started.
void TraceCursor::Add(DecodedRecord record, TraceBatch& batch) const
{
    if (record.isChange) {
        record.change.time = StampNanoseconds(image_.clock, record.change.time);
        batch.changes.push_back(record.change);
        return;
    }
    record.call.time = StampNanoseconds(image_.clock, record.call.time);
    batch.events.push_back(record.call);
}

TraceBatch TraceCursor::ReadNew(bool waitForWriters)
{
    TraceBatch batch;
    for (std::size_t index = 0; index < kTraceRingCount; ++index)
        ReadRing(index, batch);
    ReadOverflow(waitForWriters, batch);
    // Each ring is in time order already; stable, so that calls made in the
    // same nanosecond keep the order of their ring.
    auto earlier = [](const auto& a, const auto& b) { return a.time < b.time; };
    std::stable_sort(batch.events.begin(), batch.events.end(), earlier);
    std::stable_sort(batch.changes.begin(), batch.changes.end(), earlier);
    return batch;
}

void TraceCursor::ReadRing(std::size_t index, TraceBatch& batch)
{
    TraceRing& ring = image_.trace.rings[index];
    std::uint64_t next = Shared(ring.next).load(std::memory_order_acquire);
    std::uint64_t start = Shared(ring.start).load(std::memory_order_relaxed);
    std::uint64_t first = FirstToRead(ringNext_[index], start, next, kTraceRingCapacity, batch.dropped);
    if (first >= next)
        return;

    for (std::uint64_t seq = first; seq < next; ++seq) {
        RingRecord& record = ring.records[seq & (kTraceRingCapacity - 1)];
        std::array<std::uint64_t, kRingWordCount> copy{};
        std::uint64_t numberBefore = Shared(record.seq).load(std::memory_order_acquire);
        for (std::size_t word = 0; word < kRingWordCount; ++word)
            copy[word] = Shared(record.words[word]).load(std::memory_order_acquire);
        // The writer stores a slot's number before its words, so a copy
        // holding any word of a later record sees the later number here.
        std::uint64_t numberAfter = Shared(record.seq).load(std::memory_order_acquire);
        if (numberBefore != seq + 1 || numberAfter != seq + 1) {
            ++batch.dropped; // overwritten while we looked
            continue;
        }
        if (std::optional<DecodedRecord> record = Decode(UnpackRingWords(copy)))
            Add(*record, batch);
    }
    ringNext_[index] = next;
}

void TraceCursor::ReadOverflow(bool waitForWriters, TraceBatch& batch)
{
    OverflowRing& overflow = image_.trace.overflow;
    std::uint64_t next = Shared(overflow.next).load(std::memory_order_relaxed);
    std::uint64_t start = Shared(overflow.start).load(std::memory_order_relaxed);
    std::uint64_t seq = FirstToRead(overflowNext_, start, next, kOverflowCapacity, batch.dropped);
    while (seq < next) {
        std::optional<DecodedRecord> event = ReadOverflowRecord(overflow.records[seq & (kOverflowCapacity - 1)], seq);
        std::uint64_t nowNext = Shared(overflow.next).load(std::memory_order_relaxed);
        if (event) {
            Add(*event, batch);
            ++seq;
        } else if (nowNext - seq > kOverflowCapacity) {
            // Overwritten while we looked.
            batch.dropped += nowNext - kOverflowCapacity - seq;
            seq = nowNext - kOverflowCapacity;
        } else if (!waitForWriters || GaveUpWaiting(seq)) {
            ++seq;
        } else {
            break;
        }
    }
    overflowNext_ = seq;
}

bool TraceCursor::GaveUpWaiting(std::uint64_t seq)
{
    if (waitingFor_ != seq) {
        waitingFor_ = seq;
        waitingSince_ = Clock::now();
        return false;
    }
    return Clock::now() - waitingSince_ >= kTornAfter;
}

TraceBatch ReadWholeTrace(BackplaneImage& image)
{
    return TraceCursor(image).ReadNew(false);
}

} // namespace backplane

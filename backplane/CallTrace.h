#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The ring of recorded library calls inside the backplane. Recording takes a
// sequence number with one fetch-add and stores the record's fields, each
// tagged with that number; it never waits for anyone. A reader keeps only
// records whose every field carries the tag it expects, so a record still
// being written, torn by a killed writer or overwritten by a newer one is
// skipped rather than shown half-right. The oldest records are dropped once
// the ring is full.

#include "BackplaneImage.h"

#include <cstdint>
#include <optional>

namespace zelsdk {

enum class TracedCall : std::uint8_t {
    Open = 1,
    Close,
    ReadDio,
    ReadDioLatch,
    ClearDioLatch,
    WriteDo,
};

// The C name of a call, as the trace shows it.
const char* TracedCallName(TracedCall call);

// One call: the arguments it was given, its result and the words it read.
// Which fields apply depends on the call.
struct CallEvent {
    std::uint64_t seq = 0; // set by the trace
    std::uint32_t pid = 0;
    TracedCall call = TracedCall::Open;
    bool result = false;
    std::uint32_t handle = 0;
    std::int32_t slot = 0;
    std::int32_t diTotal = 0;
    std::int32_t doTotal = 0;
    std::int32_t latch = 0;
    std::uint32_t doWord = 0; // written by zel_WriteDO
    std::uint32_t diRead = 0;
    std::uint32_t doRead = 0;
};

class CallTrace {
public:
    explicit CallTrace(BackplaneImage& image) : image_(image) {}

    // Inline into every call, so the event stays in registers: recording
    // costs one fetch-add and ten plain stores.
    [[gnu::always_inline]] void Record(const CallEvent& event);

    // Sequence numbers [First(), End()) may still be in the ring.
    std::uint64_t First() const;
    std::uint64_t End() const;
    // The record with that sequence number, when it is complete and not yet
    // dropped.
    std::optional<CallEvent> Read(std::uint64_t seq) const;

    // Drops every record made so far.
    void Clear();

private:
    BackplaneImage& image_;
};

namespace trace_record {

// The fields of a record, in order.
enum Field : std::size_t {
    kPid,
    kCallAndResult,
    kHandle,
    kSlot,
    kDiTotal,
    kDoTotal,
    kLatch,
    kDoWord,
    kDiRead,
    kDoRead,
};
static_assert(kDoRead + 1 == kTraceFieldCount);
static_assert((kTraceCapacity & (kTraceCapacity - 1)) == 0, "the ring index is a mask of the sequence number");

inline constexpr std::uint32_t kResultBit = 1u << 8;

// Offset by one so that the zeroed records of a new file match no sequence
// number a reader will ask for.
inline std::uint32_t Tag(std::uint64_t seq)
{
    return static_cast<std::uint32_t>(seq + 1);
}

} // namespace trace_record

[[gnu::always_inline]] inline void CallTrace::Record(const CallEvent& event)
{
    using namespace trace_record;
    std::uint64_t seq = Shared(image_.traceNext).fetch_add(1, std::memory_order_relaxed);
    std::uint64_t tag = std::uint64_t{Tag(seq)} << 32;
    std::uint64_t* fields = image_.trace[seq & (kTraceCapacity - 1)].fields;
    // Relaxed is enough: each field is checked by its own tag, not by the
    // order in which the fields become visible.
    auto store = [&](Field field, std::uint32_t value) {
        Shared(fields[field]).store(tag | value, std::memory_order_relaxed);
    };
    store(kPid, event.pid);
    store(kCallAndResult, static_cast<std::uint32_t>(event.call) | (event.result ? kResultBit : 0));
    store(kHandle, event.handle);
    store(kSlot, static_cast<std::uint32_t>(event.slot));
    store(kDiTotal, static_cast<std::uint32_t>(event.diTotal));
    store(kDoTotal, static_cast<std::uint32_t>(event.doTotal));
    store(kLatch, static_cast<std::uint32_t>(event.latch));
    store(kDoWord, event.doWord);
    store(kDiRead, event.diRead);
    store(kDoRead, event.doRead);
}

} // namespace zelsdk

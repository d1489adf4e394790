#include "CallTrace.h"

namespace backplane {

using namespace trace_record;

const char* TracedCallName(TracedCall call)
{
    switch (call) {
    case TracedCall::Open:
        return "uart_Open";
    case TracedCall::Close:
        return "uart_Close";
    case TracedCall::ReadDio:
        return "zel_ReadDIO";
    case TracedCall::ReadDioLatch:
        return "zel_ReadDIOLatch";
    case TracedCall::ClearDioLatch:
        return "zel_ClearDIOLatch";
    case TracedCall::WriteDo:
        return "zel_WriteDO";
    }
    return "?";
}

namespace trace_record {

std::optional<CallEvent> Decode(const Fields& fields)
{
    std::uint32_t call = fields[kCallAndResult] & 0xff;
    if (call < static_cast<std::uint32_t>(TracedCall::Open) || call > static_cast<std::uint32_t>(TracedCall::WriteDo) ||
        (fields[kCallAndResult] & ~(kResultBit | 0xff)) != 0 || fields[kUnused] != 0)
        return std::nullopt;
    CallEvent event;
    event.time = std::uint64_t{fields[kTimeHigh]} << 32 | fields[kTimeLow];
    event.pid = fields[kPid];
    event.tid = fields[kTid];
    event.call = static_cast<TracedCall>(call);
    event.result = (fields[kCallAndResult] & kResultBit) != 0;
    event.handle = fields[kHandle];
    event.slot = static_cast<std::int32_t>(fields[kSlot]);
    event.diTotal = static_cast<std::int32_t>(fields[kDiTotal]);
    event.doTotal = static_cast<std::int32_t>(fields[kDoTotal]);
    event.latch = static_cast<std::int32_t>(fields[kLatch]);
    event.doWord = fields[kDoWord];
    event.diRead = fields[kDiRead];
    event.doRead = fields[kDoRead];
    return event;
}

} // namespace trace_record

TraceRing* CallTrace::RingAfterClaim()
{
    ThreadRing& mine = threadRing;
    if (mine.image != &image_ ||
        (mine.ring != nullptr && Shared(mine.ring->owner).load(std::memory_order_relaxed) != mine.claim))
        ClaimRing(image_);
    return mine.ring;
}

void CallTrace::RecordInOverflow(CallEvent event)
{
    ThreadRing& mine = threadRing;
    std::uint64_t nowNs = StampNanoseconds(image_.clock, event.time);
    if (mine.retryAtNs == 0) {
        mine.retryAtNs = nowNs + kRingRetryNs;
    } else if (nowNs >= mine.retryAtNs) {
        ClaimRing(image_);
        if (mine.ring != nullptr)
            return RecordInRing(*mine.ring, mine.pidAndTid, event);
        mine.retryAtNs = nowNs + kRingRetryNs;
    }
    event.pid = static_cast<std::uint32_t>(threadRing.pidAndTid);
    event.tid = static_cast<std::uint32_t>(threadRing.pidAndTid >> 32);
    OverflowRing& overflow = image_.trace.overflow;
    std::uint64_t seq = Shared(overflow.next).fetch_add(1, std::memory_order_relaxed);
    std::uint64_t tag = std::uint64_t{Tag(seq)} << 32;
    std::uint64_t* words = overflow.records[seq & (kOverflowCapacity - 1)].fields;
    Fields fields = Encode(event);
    // Relaxed is enough: each field is checked by its own tag, not by the
    // order in which the fields become visible.
    for (std::size_t field = 0; field < kFieldCount; ++field)
        Shared(words[field]).store(tag | fields[field], std::memory_order_relaxed);
}

void CallTrace::Clear()
{
    for (TraceRing& ring : image_.trace.rings)
        Shared(ring.start).store(Shared(ring.next).load());
    OverflowRing& overflow = image_.trace.overflow;
    Shared(overflow.start).store(Shared(overflow.next).load());
}

} // namespace backplane

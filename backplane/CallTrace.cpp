#include "CallTrace.h"

#include <algorithm>
#include <array>

namespace zelsdk {

namespace {

using namespace trace_record;

using FieldValues = std::array<std::uint32_t, kTraceFieldCount>;

std::optional<CallEvent> Decode(std::uint64_t seq, const FieldValues& values)
{
    std::uint32_t call = values[kCallAndResult] & 0xff;
    if (call < static_cast<std::uint32_t>(TracedCall::Open) || call > static_cast<std::uint32_t>(TracedCall::WriteDo) ||
        (values[kCallAndResult] & ~(kResultBit | 0xff)) != 0)
        return std::nullopt;
    CallEvent event;
    event.seq = seq;
    event.pid = values[kPid];
    event.call = static_cast<TracedCall>(call);
    event.result = (values[kCallAndResult] & kResultBit) != 0;
    event.handle = values[kHandle];
    event.slot = static_cast<std::int32_t>(values[kSlot]);
    event.diTotal = static_cast<std::int32_t>(values[kDiTotal]);
    event.doTotal = static_cast<std::int32_t>(values[kDoTotal]);
    event.latch = static_cast<std::int32_t>(values[kLatch]);
    event.doWord = values[kDoWord];
    event.diRead = values[kDiRead];
    event.doRead = values[kDoRead];
    return event;
}

} // namespace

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

std::uint64_t CallTrace::First() const
{
    std::uint64_t end = End();
    std::uint64_t start = std::min(Shared(image_.traceStart).load(), end);
    return std::max(start, end > kTraceCapacity ? end - kTraceCapacity : 0);
}

std::uint64_t CallTrace::End() const
{
    return Shared(image_.traceNext).load(std::memory_order_relaxed);
}

std::optional<CallEvent> CallTrace::Read(std::uint64_t seq) const
{
    if (seq < First() || seq >= End())
        return std::nullopt;
    TraceRecord& record = image_.trace[seq & (kTraceCapacity - 1)];
    FieldValues values{};
    for (std::size_t field = 0; field < kTraceFieldCount; ++field) {
        std::uint64_t tagged = Shared(record.fields[field]).load(std::memory_order_relaxed);
        if (static_cast<std::uint32_t>(tagged >> 32) != Tag(seq))
            return std::nullopt;
        values[field] = static_cast<std::uint32_t>(tagged);
    }
    return Decode(seq, values);
}

void CallTrace::Clear()
{
    Shared(image_.traceStart).store(End());
}

} // namespace zelsdk

#pragma once

// One library call as the backplane's trace holds it (TraceCursor.h reads
// them back).

#include "ChangeEvent.h"

#include <cstdint>

namespace backplane {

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

// One call: who made it and when, the arguments it was given, its result and
// the words it read. Which fields apply depends on the call.
struct CallEvent {
    // When the call began: nanoseconds since the trace's clock was started,
    // as TraceCursor reads it back; while the record is made, the clock's
    // own stamp (CallTrace::Now()), which the reader scales.
    std::uint64_t time = 0;
    std::uint32_t pid = 0; // set by the trace
    std::uint32_t tid = 0; // set by the trace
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
    // A write's: the levels it found and left, when it changed them itself
    // (a simulated slot's write that succeeded).
    bool levelsKnown = false;
    LevelChange levels{};
};

} // namespace backplane

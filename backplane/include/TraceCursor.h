#pragma once

// Reading the call trace back: every ring from where the last read stopped,
// merged in time order, the calls apart from the changes (ChangeEvent.h). A thread's ring holds only complete records;
// one the writer overwrote while it was being read is counted as dropped. In the overflow ring a record whose fields do
// not all carry its tag is still being written or was torn by a writer that died: a follower waits a little for it,
// then moves past. Records of a ring that overflowed before they could be read are counted as dropped; records emptied
// by a reset are not.

#include "CallEvent.h"
#include "CallsKeptPerThread.h"
#include "ChangeEvent.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace backplane {

struct BackplaneImage;
namespace trace_record {
struct DecodedRecord;
}
using trace_record::DecodedRecord;

struct TraceBatch {
    std::vector<CallEvent> events;    // oldest first
    std::vector<ChangeEvent> changes; // oldest first
    std::uint64_t dropped = 0;
};

// An overflow record still incomplete this long after it was numbered was
// torn by a writer that died.
inline constexpr std::chrono::seconds kTornAfter{1};

class TraceCursor {
public:
    // Starts at the oldest record the trace holds.
    explicit TraceCursor(BackplaneImage& image);

    // The records completed since the last read. With waitForWriters, an
    // overflow record not yet complete is looked at again by later reads
    // until kTornAfter; without, it is skipped at once.
    TraceBatch ReadNew(bool waitForWriters);

    // Now on the trace's clock, as a record made now would carry it.
    std::uint64_t Now() const;

private:
    using Clock = std::chrono::steady_clock;

    void Add(DecodedRecord record, TraceBatch& batch) const;
    void ReadRing(std::size_t index, TraceBatch& batch);
    void ReadOverflow(bool waitForWriters, TraceBatch& batch);
    bool GaveUpWaiting(std::uint64_t seq);

    BackplaneImage& image_;
    std::vector<std::uint64_t> ringNext_;
    std::uint64_t overflowNext_ = 0;
    std::uint64_t waitingFor_ = ~std::uint64_t{0};
    Clock::time_point waitingSince_;
};

// Every record the trace holds, oldest first, and how many it dropped.
TraceBatch ReadWholeTrace(BackplaneImage& image);

} // namespace backplane

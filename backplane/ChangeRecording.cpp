/*
 * Builds a change's event from who made it and what it did, and hands it to the trace. The three
 * entry points differ only in where the stamp comes from: read now, taken earlier, or converted
 * from a monotonic time.
 */
#include "ChangeRecording.h"

#include "CallTrace.h"
#include "TraceClock.h"

namespace backplane {

namespace {

void RecordChangeStamped(BackplaneImage& image, const ChangeOrigin& origin, const ChangeFacts& facts,
                         std::uint64_t stamp)
{
    ChangeEvent change;
    change.time = stamp;
    change.kind = facts.kind;
    change.source = origin.source;
    change.slot = facts.slot;
    change.levels = facts.levels;
    change.argument = facts.argument;
    change.peer = origin.peer;
    // The event's pid and tid are left for RecordChange to fill in, so this must run on the thread
    // the change is to be credited to.
    CallTrace(image).RecordChange(change);
}

} // namespace

void RecordChangeNow(BackplaneImage& image, const ChangeOrigin& origin, const ChangeFacts& facts)
{
    RecordChangeStamped(image, origin, facts, TraceStamp(image.clock));
}

void RecordChangeAtStamp(BackplaneImage& image, const ChangeOrigin& origin, const ChangeFacts& facts,
                         std::uint64_t stamp)
{
    RecordChangeStamped(image, origin, facts, stamp);
}

void RecordChangeAt(BackplaneImage& image, const ChangeOrigin& origin, const ChangeFacts& facts,
                    std::uint64_t monotonicNs)
{
    RecordChangeStamped(image, origin, facts, StampOfMonotonic(image.clock, monotonicNs));
}

} // namespace backplane

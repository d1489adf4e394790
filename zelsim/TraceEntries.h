#pragma once

// The lines zelsim prints of the trace: the calls and the changes of a read
// of it (TraceCursor.h), which the trace gives apart, as one list in time
// order.

#include "TraceCursor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelsim {

struct TraceEntry {
    std::uint64_t time; // nanoseconds since the trace's clock was started
    std::string line;   // TraceLine or ChangeLine
};

// Oldest first; a call and a change of the same nanosecond, the call first.
std::vector<TraceEntry> TraceEntries(const backplane::TraceBatch& batch);

// Into entries, which are in time order, keeping it; of the same
// nanosecond, those already there first.
void MergeEntries(std::vector<TraceEntry>& entries, std::vector<TraceEntry> more);

} // namespace zelsim

#include "TraceEntries.h"

#include "SlotFormat.h"

#include <algorithm>
#include <iterator>

namespace zelsim {

std::vector<TraceEntry> TraceEntries(const backplane::TraceBatch& batch)
{
    std::vector<TraceEntry> calls;
    calls.reserve(batch.events.size());
    for (const backplane::CallEvent& event : batch.events)
        calls.push_back({event.time, TraceLine(event)});
    std::vector<TraceEntry> changes;
    changes.reserve(batch.changes.size());
    for (const backplane::ChangeEvent& change : batch.changes)
        changes.push_back({change.time, ChangeLine(change)});
    MergeEntries(calls, std::move(changes));
    return calls;
}

void MergeEntries(std::vector<TraceEntry>& entries, std::vector<TraceEntry> more)
{
    auto middle = static_cast<std::ptrdiff_t>(entries.size());
    entries.insert(entries.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    std::inplace_merge(entries.begin(), entries.begin() + middle, entries.end(),
                       [](const TraceEntry& a, const TraceEntry& b) { return a.time < b.time; });
}

} // namespace zelsim

/*
 * Merges a trace's calls and changes into one list ordered by time, leaving out calls other than
 * WriteDo, after bringing both kinds into the same record form.
 */
#include "DiagramRecords.h"

namespace timeline {

namespace {

DiagramRecord FromCall(const backplane::CallEvent& event)
{
    DiagramRecord record;
    record.time = event.time;
    record.pid = event.pid;
    record.slot = event.slot;
    record.call = true;
    record.levelsKnown = event.levelsKnown;
    record.levels = event.levels;
    record.argument = event.doWord;
    return record;
}

DiagramRecord FromChange(const backplane::ChangeEvent& change)
{
    DiagramRecord record;
    record.time = change.time;
    record.pid = change.pid;
    record.slot = change.slot;
    record.kind = change.kind;
    record.source = change.source;
    // A change with slot 0 is marked as having no levels to go by, whatever its levels field
    // holds.
    record.levelsKnown = change.slot != 0;
    record.levels = change.levels;
    record.argument = change.argument;
    return record;
}

} // namespace

std::vector<DiagramRecord> DiagramRecords(const backplane::TraceBatch& trace)
{
    std::vector<DiagramRecord> records;
    records.reserve(trace.events.size() + trace.changes.size());
    auto call = trace.events.begin();
    auto change = trace.changes.begin();
    // Both lists are oldest first; at a tie the change goes first, either
    // order being as true.
    while (call != trace.events.end() || change != trace.changes.end()) {
        // Skipping other calls first means the times below are compared with a WriteDo call only.
        // With changes at 5 and 9 and a write at 5, the order is change 5, write 5, change 9.
        if (call != trace.events.end() && call->call != backplane::TracedCall::WriteDo) {
            ++call;
        } else if (change != trace.changes.end() && (call == trace.events.end() || change->time <= call->time)) {
            records.push_back(FromChange(*change++));
        } else {
            records.push_back(FromCall(*call++));
        }
    }
    return records;
}

} // namespace timeline

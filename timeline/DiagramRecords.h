#pragma once

// The records a diagram is drawn from, the trace's calls and changes merged
// in time order into one form: each change, and each zel_WriteDO call (the
// only call that moves levels or counts as a write). Reads move nothing and
// are left out.

#include "TraceCursor.h"

#include <cstdint>
#include <vector>

namespace timeline {

struct DiagramRecord {
    std::uint64_t time = 0;
    std::uint32_t pid = 0;
    int slot = 0;
    // A call's is WriteDo.
    backplane::ChangeKind kind = backplane::ChangeKind::WriteDo;
    backplane::ChangeSource source = backplane::ChangeSource::Other; // a call's: Other
    bool call = false;
    // Whether levels tell the slot's levels around the record: every
    // change on a slot, a call only when it moved them itself.
    bool levelsKnown = false;
    backplane::LevelChange levels{};
    std::uint32_t argument = 0;

    // A write of outputs a program made: a zel_WriteDO call, a write a
    // program made for a client of its own, one a device confirmed.
    bool Write() const
    {
        return call || kind == backplane::ChangeKind::WriteDo || kind == backplane::ChangeKind::DeviceWrite;
    }
};

std::vector<DiagramRecord> DiagramRecords(const backplane::TraceBatch& trace);

} // namespace timeline

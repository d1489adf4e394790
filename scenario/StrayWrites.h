#pragma once

// The changes a case made to slots its file does not declare, from the
// backplane's call trace: the file's [rack] is all a case may change, and
// whatever writes elsewhere changes what other programs on the backplane
// see. The trace tells a change's pid, not who started that process, so a
// change by any program while the case ran counts.

#include "Scenario.h"

#include "Backplane.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scenario {

struct StrayWrite {
    int slot = 0;
    std::string what; // "slot 5 is not in [rack], and pid 7 wrote 0x1 to it with zel_WriteDO"
};

// The first change of each slot outside the rack since `since` (the trace's
// clock): a zel_WriteDO or a zel_ClearDIOLatch that was done.
std::vector<StrayWrite> StrayWrites(const backplane::Backplane& backplane, const Scenario& scenario,
                                    std::uint64_t since);

} // namespace scenario

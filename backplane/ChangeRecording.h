#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// How the views record the changes they make (ChangeEvent.h) in the trace,
// beside the calls: in the calling thread's own ring, stamped now, or at a
// time the kernel stamped the change with.

#include "BackplaneImage.h"
#include "ChangeEvent.h"

#include <cstdint>

namespace backplane {

struct ChangeFacts {
    ChangeKind kind = ChangeKind::SetDi;
    int slot = 0;
    LevelChange levels{};
    std::uint32_t argument = 0;
};

void RecordChangeNow(BackplaneImage& image, const ChangeOrigin& origin, const ChangeFacts& facts);

// At a stamp of the trace's clock taken earlier (TraceStamp): a change that
// happened then and is settled only now, as a watchdog's trip is.
void RecordChangeAtStamp(BackplaneImage& image, const ChangeOrigin& origin, const ChangeFacts& facts,
                         std::uint64_t stamp);

// At monotonicNs, a CLOCK_MONOTONIC time, put on the trace's clock.
void RecordChangeAt(BackplaneImage& image, const ChangeOrigin& origin, const ChangeFacts& facts,
                    std::uint64_t monotonicNs);

} // namespace backplane

#pragma once

// The layout behind a test's backplane, for the tests of the core itself.

#include "TempBackplane.h"

#include "BackplaneImage.h"
#include "BackplaneInternals.h"
#include "CallTrace.h"

#include <cstdint>

inline backplane::BackplaneImage& ImageOf(TempBackplane& backplane)
{
    return backplane::BackplaneInternals::Image(backplane.Handle());
}

inline backplane::CallTrace TraceOf(TempBackplane& backplane)
{
    return backplane::CallTrace(ImageOf(backplane));
}

// How many calls were recorded since the last reset, dropped or not.
inline std::uint64_t CallsMade(TempBackplane& backplane)
{
    backplane::CallTraceArea& trace = ImageOf(backplane).trace;
    std::uint64_t made = 0;
    for (backplane::TraceRing& ring : trace.rings)
        made += backplane::Shared(ring.next).load() - backplane::Shared(ring.start).load();
    return made + backplane::Shared(trace.overflow.next).load() - backplane::Shared(trace.overflow.start).load();
}

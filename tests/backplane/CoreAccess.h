#pragma once

// The layout behind a test's backplane, for the tests of the core itself.

#include "TempBackplane.h"

#include "BackplaneImage.h"
#include "BackplaneInternals.h"
#include "CallTrace.h"

#include <cstdint>

inline zelsdk::BackplaneImage& ImageOf(TempBackplane& backplane)
{
    return zelsdk::BackplaneInternals::Image(backplane.Handle());
}

inline zelsdk::CallTrace TraceOf(TempBackplane& backplane)
{
    return zelsdk::CallTrace(ImageOf(backplane));
}

// How many calls were recorded since the last reset, dropped or not.
inline std::uint64_t CallsMade(TempBackplane& backplane)
{
    zelsdk::CallTraceArea& trace = ImageOf(backplane).trace;
    std::uint64_t made = 0;
    for (zelsdk::TraceRing& ring : trace.rings)
        made += zelsdk::Shared(ring.next).load() - zelsdk::Shared(ring.start).load();
    return made + zelsdk::Shared(trace.overflow.next).load() - zelsdk::Shared(trace.overflow.start).load();
}

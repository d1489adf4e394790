#pragma once

// How many of its newest calls each thread's ring of the call trace keeps:
// the size of a ring in the image's layout, and what a reader of the trace
// (TraceCursor.h) can count on getting back. Apart from the reader, so that
// the layout does not reach up to the face for it.

#include <cstddef>

namespace backplane {

inline constexpr std::size_t kCallsKeptPerThread = 256;

} // namespace backplane

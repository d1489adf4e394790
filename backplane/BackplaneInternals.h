#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// What an opened backplane is made of, for the tests and benchmarks of the
// core itself, which look at the layout and the plumbing behind the face.

#include "Backplane.h"
#include "BackplaneImage.h"
#include "MappingGuard.h"

namespace backplane {

struct BackplaneInternals {
    static BackplaneImage& Image(const Backplane& backplane) { return *backplane.image_; }
    static WatchedMapping& Watched(const Backplane& backplane) { return *backplane.watched_; }
};

} // namespace backplane

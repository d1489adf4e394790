#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Keeps a process alive when a backplane file it has mapped is shrunk under
// it. Touching a mapped page past the new end of the file raises SIGBUS; the
// guard's handler, installed with the first watched mapping, replaces the
// whole of a watched mapping that faulted with anonymous zero pages, so that
// the access and every later one complete, and marks the mapping lost, so
// that the code using it can tell its results are void. A SIGBUS anywhere
// else goes to the handler the program had before, or ends the program as it
// would have without the guard.
//
// Only a program that installs its own SIGBUS handler after the guard's
// replaces it; that program then sees the faults of watched mappings too.

#include "BackplaneImage.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace backplane {

inline constexpr std::size_t kMaxWatchedMappings = 512;

// One watched mapping. The entry stays at one address for the life of the
// process, so a pointer to it can be kept. Lost() is one load of a word of
// this process, cheap enough to ask at the end of every library call.
struct WatchedMapping {
    std::atomic<BackplaneImage*> image{nullptr}; // nullptr while the entry is free
    std::atomic<std::uint32_t> lost{0};

    bool Lost() const { return lost.load(std::memory_order_acquire) != 0; }
};

// Starts watching the mapping of an image; nullptr when kMaxWatchedMappings
// are watched already or the handler cannot be installed.
WatchedMapping* WatchMapping(BackplaneImage* image);
// Stops watching; the mapping may be unmapped once this returns.
void UnwatchMapping(WatchedMapping& watched);

// Replaces the pages of a mapped image by anonymous zero pages at the same
// addresses, so that every access to it still works; false when the system
// refuses. Async-signal-safe.
bool ZeroMapping(BackplaneImage* image);

} // namespace backplane

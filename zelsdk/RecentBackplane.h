#pragma once

// Internal to libzelsdk: not installed, not part of the ABI.
//
// The backplane file this thread opened last. Checking a file takes a dozen
// system calls, tens of microseconds, while each call a port is opened for
// takes tens of nanoseconds; so a thread that opens the same path again
// within kRecheckInterval of the last check reuses that check's mapping. A
// file that changes at that path (replaced, or made unsafe) is seen at the
// first open after the interval.

#include "BackplaneMappings.h"

#include <chrono>
#include <optional>
#include <string>

namespace zelsdk {

inline constexpr std::chrono::milliseconds kRecheckInterval{1000};

// The mapping for path: the last check's when it is recent enough, else a
// fresh check's; nullopt when the file is refused.
std::optional<int> MapRecentlyChecked(BackplaneMappings& mappings, const std::string& path);

} // namespace zelsdk

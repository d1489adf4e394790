/*
 * Remembers one check per thread, so a repeated open shares no state with other threads, while a
 * thread alternating between two paths checks each time.
 */
#include "RecentBackplane.h"

namespace zelsdk {

namespace {

struct LastCheck {
    std::string path;
    std::optional<int> mapping;
    std::chrono::steady_clock::time_point at;
};

thread_local LastCheck lastCheck;

} // namespace

std::optional<int> MapRecentlyChecked(BackplaneMappings& mappings, const std::string& path)
{
    const auto now = std::chrono::steady_clock::now();
    // A refusal leaves mapping empty, so it is not reused: the next open checks again.
    if (lastCheck.mapping && now - lastCheck.at < kRecheckInterval && lastCheck.path == path)
        return lastCheck.mapping;
    lastCheck.mapping = mappings.Map(path);
    lastCheck.path = path;
    lastCheck.at = now;
    return lastCheck.mapping;
}

} // namespace zelsdk

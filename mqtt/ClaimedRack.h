#pragma once

// The backplane zelmqtt publishes, claimed so that no second zelmqtt runs on
// it, and followed when the file at its path is removed or replaced, as
// `zelsim watch` follows it: the new file is opened and claimed in its turn.
// The publishing and the commands' threads share it; a thread that holds one
// keeps it mapped until it lets go, even once the path names another.

#include "Backplane.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mqtt {

struct RackFile {
    backplane::Backplane backplane;
    // Given up before the backplane it was taken on goes.
    std::unique_ptr<backplane::ServiceClaim> claim;
};

class ClaimedRack {
public:
    // Opens and claims the backplane at path; dies (exit 1) when it cannot
    // be used or another zelmqtt runs on it, naming that one's pid.
    explicit ClaimedRack(const std::string& path);

    std::shared_ptr<RackFile> Current() const;
    // When the path names another file than the one open, says so on the
    // log, opens and claims that one (or dies as above) and returns true.
    bool Follow();

private:
    std::string path_;
    mutable std::mutex mutex_;
    std::shared_ptr<RackFile> current_;
};

} // namespace mqtt

#pragma once

// The slots a zelsim run uses, claimed for as long as it runs, so that a
// second run on any of them refuses to begin rather than pass or fail on the
// first one's writes. Each slot's claim is an open-file-description lock,
// which the kernel drops when the run exits or is killed, on a range of the
// backplane file far beyond its end: it starts at the slot's place and is the
// run's pid plus one bytes long, so that the lock itself tells who holds it,
// with no record in the image that a killed run could leave behind. Runs on
// other slots of the same backplane go on side by side.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace backplane {

// A slot another run holds, and its pid.
struct ClaimedSlot {
    int slot = 0;
    std::uint32_t pid = 0;
};

class RunClaim {
public:
    // Claims the slots on the open backplane file fd for the run of pid,
    // without waiting. nullopt when another run holds one of them (errno
    // EAGAIN, the first such slot and its run in held) or a lock cannot be
    // had (errno says why); then it holds none.
    static std::optional<RunClaim> Take(int fd, const std::vector<int>& slots, std::uint32_t pid, ClaimedSlot& held);

    RunClaim(RunClaim&& other) noexcept;
    RunClaim& operator=(RunClaim&& other) = delete;
    RunClaim(const RunClaim&) = delete;
    RunClaim& operator=(const RunClaim&) = delete;
    ~RunClaim();

private:
    RunClaim(int fd, std::uint32_t pid) : fd_(fd), pid_(pid) {}

    int fd_ = -1; // -1 once moved from
    std::uint32_t pid_ = 0;
    std::vector<int> slots_;
};

} // namespace backplane

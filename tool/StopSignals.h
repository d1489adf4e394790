#pragma once

// SIGINT and SIGTERM as a descriptor that becomes readable when one comes,
// for the tools that run until stopped: their loop waits in poll() on it
// beside its other descriptors, and a stop is seen between two rounds of
// work, never by a handler that runs in the middle of one.
//
// The two signals stay blocked for the rest of the run, in the thread that
// watches them and in every thread it starts afterwards, so that none of
// them takes a stop for itself: watch before starting threads.

#include <chrono>
#include <optional>
#include <string>

namespace tool {

class StopSignals {
public:
    // Blocks the signals and opens the descriptor; nullopt when either
    // fails, with problem "cannot block SIGINT and SIGTERM: REASON" or
    // "cannot watch for SIGINT and SIGTERM: REASON".
    static std::optional<StopSignals> Watch(std::string& problem);
    // Watch, dying (kExitFailure) with the problem when it fails.
    static StopSignals WatchOrDie();

    StopSignals(StopSignals&& other) noexcept;
    StopSignals& operator=(StopSignals&&) = delete;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Readable once a stop came; it stays readable from then on.
    int Fd() const { return fd_; }

    // True when a stop came or comes within the timeout (0 for a look
    // without waiting). Dies, kExitFailure, when it cannot wait.
    bool Wait(std::chrono::milliseconds timeout) const;

private:
    explicit StopSignals(int fd) : fd_(fd) {}

    int fd_;
};

} // namespace tool

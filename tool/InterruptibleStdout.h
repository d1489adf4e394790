#pragma once

// For the loops that print until stopped (zelsim watch, trace --follow):
// while one lives, stdout is a stream whose every write waits for the real
// stdout to take it or for a stop, whichever comes first. A stop thus ends
// even a write blocked on a pipe nobody reads, which a blocked signal could
// not interrupt: the write fails instead, and what the stop cut short is
// dropped when the real stdout is put back. Other output errors come
// through as they would from stdout itself, errno and all.

#include "StopSignals.h"

#include <cstdio>

namespace tool {

class InterruptibleStdout {
public:
    // Writes out what stdout holds first, dying when that fails. The stop
    // must outlive it.
    explicit InterruptibleStdout(const StopSignals& stop);
    // Drops what is left unwritten and puts the real stdout back.
    ~InterruptibleStdout();
    InterruptibleStdout(const InterruptibleStdout&) = delete;
    InterruptibleStdout& operator=(const InterruptibleStdout&) = delete;

private:
    // What the stream's writes watch; its address is the stream's cookie,
    // which is why this can be neither copied nor moved.
    int stopFd_;
    std::FILE* real_;
    std::FILE* stream_;
};

} // namespace tool

#pragma once

// The built zelsim binary run as a child process on the current backplane,
// with its stdout and stderr captured. Every wait is bounded, so a hung
// zelsim fails the test instead of stalling it.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

struct ZelsimResult {
    int exitCode; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Where zelsim's stdout goes.
enum class ZelsimOutput {
    Captured,   // a pipe the test reads
    Closed,     // nowhere: descriptor 1 is closed
    DevFull,    // /dev/full, where every write fails with ENOSPC
    BrokenPipe, // a pipe nobody can read any more, where writes fail with EPIPE
    StuckPipe,  // a one-page pipe nobody reads, where writes block once it is full
};

class ZelsimProcess {
public:
    explicit ZelsimProcess(const std::vector<std::string>& args, ZelsimOutput output = ZelsimOutput::Captured);
    ~ZelsimProcess();
    ZelsimProcess(const ZelsimProcess&) = delete;
    ZelsimProcess& operator=(const ZelsimProcess&) = delete;

    // Reads stdout until it holds the text; false after the timeout.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);
    // For StuckPipe: waits until zelsim has put what fits into the pipe and
    // then written nothing more for a while, being blocked; false after the
    // timeout.
    bool WaitUntilOutputStalls(std::chrono::milliseconds timeout);
    // Sends the signal, then reads to the end and waits for the exit.
    ZelsimResult Stop(int signal);
    // Reads to the end and waits for the exit.
    ZelsimResult Finish();

private:
    // Reads what is there within the timeout; false once both pipes ended.
    bool ReadSome(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int stuckFd_ = -1; // the reading end of a StuckPipe, never read
    std::string out_;
    std::string err_;
};

// Runs zelsim to its end.
ZelsimResult RunZelsim(const std::vector<std::string>& args);

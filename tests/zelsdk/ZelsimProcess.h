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

class ZelsimProcess {
public:
    explicit ZelsimProcess(const std::vector<std::string>& args);
    ~ZelsimProcess();
    ZelsimProcess(const ZelsimProcess&) = delete;
    ZelsimProcess& operator=(const ZelsimProcess&) = delete;

    // Reads stdout until it holds the text; false after the timeout.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);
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
    std::string out_;
    std::string err_;
};

// Runs zelsim to its end.
ZelsimResult RunZelsim(const std::vector<std::string>& args);

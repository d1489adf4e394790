#pragma once

// A program run as a child process for a test (zelbridge, the stand-in
// device, socat, a Modbus client nobody here wrote), with stdin to write to
// and stdout and stderr captured. Every wait is bounded, so a hung child fails the test instead
// of stalling it; the destructor kills what is still running.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

struct ProcessResult {
    int exitCode; // -1 when it did not exit normally in time
    std::string out;
    std::string err;
};

class TestProcess {
public:
    explicit TestProcess(const std::vector<std::string>& argv);
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads until stdout (or stderr) holds the text; false after the timeout.
    // Ask answers with the lines of stdout after the one that held it.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);
    bool WaitForError(std::string_view text, std::chrono::milliseconds timeout);
    // Writes the line and gives the next line of stdout; "" after the timeout.
    std::string Ask(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends the signal, then reads to the end and waits for the exit.
    ProcessResult Stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Closes stdin, reads to the end and waits for the exit.
    ProcessResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    bool WaitFor(const std::string& stream, std::string_view text, std::chrono::milliseconds timeout);
    // Reads what arrives within the timeout; false once both pipes ended.
    bool ReadSome(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int inFd_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t outTaken_ = 0;
};

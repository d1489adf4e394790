#pragma once

// A program run as a child process for a test (zelsim, zelbridge, the
// stand-in device, socat, a Modbus client nobody here wrote), with stdin to
// write to and stdout and stderr captured, or stdout made to fail as the
// test needs. Every wait is bounded, so a hung child fails the test instead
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

// Where the child's stdout goes.
enum class ChildStdout {
    Captured,   // a pipe the test reads
    Closed,     // nowhere: descriptor 1 is closed
    DevFull,    // /dev/full, where every write fails with ENOSPC
    BrokenPipe, // a pipe nobody can read any more, where writes fail with EPIPE
    StuckPipe,  // a one-page pipe nobody reads, where writes block once it is full
};

class TestProcess {
public:
    explicit TestProcess(const std::vector<std::string>& argv, ChildStdout output = ChildStdout::Captured);
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads until stdout (or stderr) holds the text; false after the timeout.
    // Ask answers with the lines of stdout after the one that held it.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);
    bool WaitForError(std::string_view text, std::chrono::milliseconds timeout);
    // How many times stderr holds the text, in what the child wrote so far.
    std::size_t TimesInError(std::string_view text);
    // For StuckPipe: waits until the child has put what fits into the pipe
    // and then written nothing more for a while, being blocked; false after
    // the timeout.
    bool WaitUntilOutputStalls(std::chrono::milliseconds timeout);
    // Writes the line to stdin; false when it could not be written whole.
    bool WriteLine(const std::string& line);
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
    int stuckFd_ = -1; // the reading end of a StuckPipe, never read
    std::string out_;
    std::string err_;
    std::size_t outTaken_ = 0;
};

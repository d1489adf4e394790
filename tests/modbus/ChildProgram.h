#pragma once

// A Modbus client program nobody here wrote (mbpoll, a pymodbus script) run
// to its end with its output captured. The wait is bounded, so a client
// that hangs on the server fails the test instead of stalling it.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

struct ProgramResult {
    int exitCode; // -1 when it did not exit normally in time
    std::string out;
    std::string err;
};

// Started at once; Finish() waits for it.
class ChildProgram {
public:
    explicit ChildProgram(const std::vector<std::string>& argv);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    ProgramResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
};

ProgramResult RunProgram(const std::vector<std::string>& argv);

#pragma once

// The built zelsim binary run as a child process on the current backplane
// (TestProcess.h), given longer to exit than other children, as a loaded CI
// machine may need.

#include "TestProcess.h"

#include <chrono>
#include <string>
#include <vector>

using ZelsimResult = ProcessResult;
using ZelsimOutput = ChildStdout;

class ZelsimProcess : public TestProcess {
public:
    explicit ZelsimProcess(const std::vector<std::string>& args, ZelsimOutput output = ZelsimOutput::Captured);

    // Sends the signal, then reads to the end and waits for the exit.
    ZelsimResult Stop(int signal) { return TestProcess::Stop(signal, kExitTimeout); }
    // Reads to the end and waits for the exit.
    ZelsimResult Finish() { return TestProcess::Finish(kExitTimeout); }

private:
    // A zelsim command takes milliseconds.
    static constexpr std::chrono::seconds kExitTimeout{20};
};

// Runs zelsim to its end.
ZelsimResult RunZelsim(const std::vector<std::string>& args);

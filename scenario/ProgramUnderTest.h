#pragma once

// The program under test, started for one case with fork and exec (no
// shell), in a process group of its own so that stopping it stops whatever
// it started too; once it exits, whatever it left running in its group is
// killed, so that nothing of one case lives on into the next. Its stdout
// and stderr are captured (the newest few MiB of each), read whenever the
// runner looks, and it inherits the environment, so it works on the
// backplane the run works on.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace scenario {

class ProgramUnderTest {
public:
    // nullopt, with why in problem, when it cannot be started (the program
    // is not found, say).
    static std::optional<ProgramUnderTest> Start(const std::vector<std::string>& command, std::string& problem);

    ProgramUnderTest(ProgramUnderTest&& other) noexcept;
    ProgramUnderTest& operator=(ProgramUnderTest&&) = delete;
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;
    // Kills what is still running.
    ~ProgramUnderTest();

    pid_t Pid() const { return pid_; }
    // Its pipes, for a poll that wakes when it writes; -1 once ended.
    int OutFd() const { return outFd_; }
    int ErrFd() const { return errFd_; }

    // Reads what it has written and notes whether it has exited, without
    // waiting.
    void Collect();

    bool Exited() const { return exited_; }
    // Its exit code, or nullopt while it runs or when a signal ended it.
    std::optional<int> ExitCode() const;
    // "running", "exited with code 3", "killed by signal 9".
    std::string StateText() const;
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

    // SIGTERM to its group, then SIGKILL when it has not exited within
    // grace; reads what it wrote meanwhile.
    void Stop(std::chrono::milliseconds grace);

private:
    ProgramUnderTest(pid_t pid, int outFd, int errFd) : pid_(pid), outFd_(outFd), errFd_(errFd) {}
    void Reap(bool wait);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::string out_;
    std::string err_;
};

} // namespace scenario

#pragma once

// A child process killed while it holds something, as a program can be:
// forked, it runs take, which takes what the child is to hold (a lock, a
// claim) and, with that still held, calls the Hold it was given to say
// whether it got it; the child then waits there until it is killed. The
// constructor returns once the child has said so, or has died without a
// word; the destructor kills what is still running.

#include <functional>

#include <sys/types.h>

class HoldingChild {
public:
    class Hold {
    public:
        // Never returns: the child waits to be killed.
        [[noreturn]] void Report(bool held) const;

    private:
        friend class HoldingChild;
        explicit Hold(int fd) : fd_(fd) {}

        int fd_;
    };

    explicit HoldingChild(const std::function<void(const Hold&)>& take);
    ~HoldingChild();
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    pid_t Pid() const { return pid_; }
    // What the child said; false when it died first.
    bool Holds() const { return holds_; }
    // SIGKILL, and back once the child is gone and the kernel has let go of
    // whatever it held.
    void Kill();

private:
    pid_t pid_ = -1;
    bool holds_ = false;
    bool running_ = false;
};

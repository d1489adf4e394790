/*
 * Forks a child that runs the given function and reports one byte through a pipe, which the
 * constructor waits for; the child then sleeps in pause until Kill ends and reaps it.
 */
#include "HoldingChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

void HoldingChild::Hold::Report(bool held) const
{
    char byte = held ? 1 : 0;
    (void)::write(fd_, &byte, 1);
    for (;;)
        ::pause();
}

HoldingChild::HoldingChild(const std::function<void(const Hold&)>& take)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the pipe a holding child reports on");
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        throw std::runtime_error("cannot fork a holding child");
    }
    if (pid_ == 0) {
        ::close(ready[0]);
        Hold hold(ready[1]);
        take(hold);
        // Reached only when take returns without reporting: the child says it holds nothing and
        // does not run on into the test's own code.
        hold.Report(false);
    }
    running_ = true;
    // Only the child's end left open, so that a child dead before its word
    // ends the read.
    ::close(ready[1]);
    char byte = 0;
    ssize_t got;
    do {
        got = ::read(ready[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    ::close(ready[0]);
    holds_ = got == 1 && byte == 1;
}

HoldingChild::~HoldingChild()
{
    Kill();
}

void HoldingChild::Kill()
{
    // A second call, such as the destructor's, must not signal a pid already reaped.
    if (!running_)
        return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    running_ = false;
}

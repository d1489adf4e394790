/*
 * Runs the zelsim binary as a child and gathers its stdout and stderr through two pipes. ReadSome
 * does all the reading: WaitForOutput and Finish call it in a loop against a deadline, and it
 * closes each pipe when that pipe ends. Finish drains the pipes before it waits for the exit,
 * because a child blocked on a full pipe could not exit. It then sets pid_ to -1, which tells the
 * destructor that there is no child left to kill.
 */
#include "ZelsimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// Long enough for a loaded CI machine; a zelsim command takes milliseconds.
constexpr std::chrono::seconds kExitTimeout{20};

void ClosePipe(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ZelsimProcess::ZelsimProcess(const std::vector<std::string>& args)
{
    int out[2];
    int err[2];
    // O_CLOEXEC closes these descriptors at exec, while the dup2 copies on stdout and stderr stay
    // open. A write end left open elsewhere would keep the end of file from arriving.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes for zelsim");

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZELSIM_PATH));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork for zelsim");
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(ZELSIM_PATH, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

ZelsimProcess::~ZelsimProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ClosePipe(outFd_);
    ClosePipe(errFd_);
}

bool ZelsimProcess::ReadSome(std::chrono::milliseconds timeout)
{
    // poll skips a negative descriptor and reports no events for it, so a closed pipe can keep its
    // place.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0)
        return false;
    int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR)
        throw std::runtime_error("poll on zelsim's pipes failed");
    std::string* sinks[2] = {&out_, &err_};
    int* owners[2] = {&outFd_, &errFd_};
    for (int i = 0; i < 2; ++i) {
        if (*owners[i] < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        char buffer[4096];
        ssize_t got = ::read(*owners[i], buffer, sizeof buffer);
        if (got > 0)
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            ClosePipe(*owners[i]);
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

bool ZelsimProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Searched once more, since the last read may have brought the text and ended both pipes
        // together.
        if (left.count() <= 0 || !ReadSome(left))
            return out_.find(text) != std::string::npos;
    }
    return true;
}

ZelsimResult ZelsimProcess::Stop(int signal)
{
    ::kill(pid_, signal);
    return Finish();
}

ZelsimResult ZelsimProcess::Finish()
{
    // One deadline covers both loops, so reading and waiting share the 20 seconds.
    auto deadline = std::chrono::steady_clock::now() + kExitTimeout;
    while (std::chrono::steady_clock::now() < deadline && ReadSome(std::chrono::milliseconds(100))) {
    }
    int status = 0;
    pid_t waited = 0;
    while (std::chrono::steady_clock::now() < deadline && (waited = ::waitpid(pid_, &status, WNOHANG)) == 0)
        ::poll(nullptr, 0, 10);
    if (waited != pid_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // After a timeout waited is still 0, so a child killed here gives -1.
    int exitCode = WIFEXITED(status) && waited > 0 ? WEXITSTATUS(status) : -1;
    return ZelsimResult{exitCode, out_, err_};
}

ZelsimResult RunZelsim(const std::vector<std::string>& args)
{
    return ZelsimProcess(args).Finish();
}

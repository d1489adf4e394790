#include "ZelsimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// Long enough for a loaded CI machine; a zelsim command takes milliseconds.
constexpr std::chrono::seconds kExitTimeout{20};

// The smallest a pipe can be made: one page.
constexpr int kStuckPipeSize = 4096;

// How long a stuck pipe's level must stay put to count as stalled: longer
// than any pause between zelsim's writes.
constexpr std::chrono::milliseconds kStalledFor{600};

void ClosePipe(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// zelsim's end of its stdout (-1 for none) and the end the test keeps
// (-1 for none).
struct OutputEnds {
    int child = -1;
    int test = -1;
};

OutputEnds MakeOutput(ZelsimOutput output)
{
    if (output == ZelsimOutput::Closed)
        return {};
    if (output == ZelsimOutput::DevFull) {
        int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0)
            throw std::runtime_error("cannot open /dev/full");
        return {full, -1};
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for zelsim's stdout");
    if (output == ZelsimOutput::BrokenPipe)
        ClosePipe(ends[0]);
    if (output == ZelsimOutput::StuckPipe && ::fcntl(ends[0], F_SETPIPE_SZ, kStuckPipeSize) < 0)
        throw std::runtime_error("cannot shrink zelsim's stdout pipe");
    return {ends[1], ends[0]};
}

} // namespace

ZelsimProcess::ZelsimProcess(const std::vector<std::string>& args, ZelsimOutput output)
{
    OutputEnds out = MakeOutput(output);
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0)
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
        if (out.child >= 0)
            ::dup2(out.child, STDOUT_FILENO);
        else
            ::close(STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(ZELSIM_PATH, argv.data());
        ::_exit(127);
    }
    ClosePipe(out.child);
    ::close(err[1]);
    (output == ZelsimOutput::StuckPipe ? stuckFd_ : outFd_) = out.test;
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
    ClosePipe(stuckFd_);
}

bool ZelsimProcess::ReadSome(std::chrono::milliseconds timeout)
{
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
        if (left.count() <= 0 || !ReadSome(left))
            return out_.find(text) != std::string::npos;
    }
    return true;
}

bool ZelsimProcess::WaitUntilOutputStalls(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + timeout;
    int level = 0;
    auto levelSince = Clock::now();
    while (Clock::now() < deadline) {
        int now = 0;
        if (::ioctl(stuckFd_, FIONREAD, &now) != 0)
            return false;
        if (now != level) {
            level = now;
            levelSince = Clock::now();
        } else if (level > 0 && Clock::now() - levelSince >= kStalledFor) {
            return true;
        }
        ::poll(nullptr, 0, 20);
    }
    return false;
}

ZelsimResult ZelsimProcess::Stop(int signal)
{
    ::kill(pid_, signal);
    return Finish();
}

ZelsimResult ZelsimProcess::Finish()
{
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
    int exitCode = WIFEXITED(status) && waited > 0 ? WEXITSTATUS(status) : -1;
    return ZelsimResult{exitCode, out_, err_};
}

ZelsimResult RunZelsim(const std::vector<std::string>& args)
{
    return ZelsimProcess(args).Finish();
}

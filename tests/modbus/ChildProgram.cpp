/*
 * Runs a program with empty standard input and collects its output and error text through two
 * pipes. The constructor forks and execs, keeping the read ends; Finish drains both until they
 * close, then reaps the child, with one deadline covering both stages. A descriptor or pid of -1
 * marks what is already closed or reaped, which tells the destructor what is left to do.
 */
#include "ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

ChildProgram::ChildProgram(const std::vector<std::string>& argv)
{
    int out[2];
    int err[2];
    // Close-on-exec drops the original pipe ends in the program, while the copies made by dup2
    // stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes for " + argv[0]);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork for " + argv[0]);
    if (pid_ == 0) {
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

ChildProgram::~ChildProgram()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

ProgramResult ChildProgram::Finish(std::chrono::milliseconds timeout)
{
    ProgramResult result{-1, "", ""};
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int* fds[2] = {&outFd_, &errFd_};
    std::string* sinks[2] = {&result.out, &result.err};
    while ((outFd_ >= 0 || errFd_ >= 0) && std::chrono::steady_clock::now() < deadline) {
        // poll skips an entry whose descriptor is -1, so one stream may end before the other. The
        // 100 ms limit lets the loop look at the deadline again.
        pollfd entries[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        if (::poll(entries, 2, 100) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts as readable: the read then returns the remaining bytes, or 0, which
            // closes the stream.
            if (*fds[i] < 0 || (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            char buffer[4096];
            ssize_t got = ::read(*fds[i], buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(*fds[i]);
                *fds[i] = -1;
            }
        }
    }
    int status = 0;
    pid_t waited = 0;
    while (std::chrono::steady_clock::now() < deadline && (waited = ::waitpid(pid_, &status, WNOHANG)) == 0)
        ::poll(nullptr, 0, 10);
    if (waited != pid_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        waited = -1;
    }
    // Keeps the destructor from signalling a pid that the system may have reused.
    pid_ = -1;
    // Death by a signal gives -1, as a timeout does.
    result.exitCode = waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProgramResult RunProgram(const std::vector<std::string>& argv)
{
    return ChildProgram(argv).Finish();
}

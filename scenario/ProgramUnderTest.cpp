#include "ProgramUnderTest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scenario {

namespace {

using Clock = std::chrono::steady_clock;

void Close(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The most of each stream kept: a program that writes without end fills no
// memory, and keeps its newest output for the report.
constexpr std::size_t kOutputKept = 4 << 20;

// Reads what a nonblocking pipe holds into text; closes it at its end.
void Drain(int& fd, std::string& text)
{
    while (fd >= 0) {
        char buffer[4096];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            if (text.size() > kOutputKept)
                text.erase(0, text.size() - kOutputKept / 2);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            if (got == 0 || errno != EAGAIN)
                Close(fd);
            return;
        }
    }
}

// In the child, between fork and exec: only async-signal-safe calls. The
// runner blocks SIGINT and SIGTERM for its signalfd; the program must get
// them as usual.
[[noreturn]] void BecomeProgram(char* const* argv, int out, int err, int report)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::setpgid(0, 0);
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0)
        ::dup2(null, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execvp(argv[0], argv);
    int error = errno;
    ssize_t written = ::write(report, &error, sizeof error);
    (void)written;
    ::_exit(127);
}

} // namespace

std::optional<ProgramUnderTest> ProgramUnderTest::Start(const std::vector<std::string>& command, std::string& problem)
{
    int out[2];
    int err[2];
    int report[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        problem = std::string("cannot make pipes: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0)
        BecomeProgram(argv.data(), out[1], err[1], report[1]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(report[1]);
    if (pid < 0) {
        problem = std::string("cannot fork: ") + std::strerror(errno);
        for (int fd : {out[0], err[0], report[0]})
            ::close(fd);
        return std::nullopt;
    }
    // Both sides set the group, so that a stop sent at once reaches it.
    ::setpgid(pid, pid);
    ProgramUnderTest program(pid, out[0], err[0]);
    int error = 0;
    ssize_t got = ::read(report[0], &error, sizeof error);
    ::close(report[0]);
    if (got == sizeof error) {
        program.Reap(true);
        problem = "cannot run " + command[0] + ": " + std::strerror(error);
        return std::nullopt;
    }
    for (int fd : {program.outFd_, program.errFd_})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return program;
}

ProgramUnderTest::ProgramUnderTest(ProgramUnderTest&& other) noexcept
    : pid_(other.pid_), outFd_(other.outFd_), errFd_(other.errFd_), exited_(other.exited_), status_(other.status_),
      out_(std::move(other.out_)), err_(std::move(other.err_))
{
    other.pid_ = -1;
    other.outFd_ = -1;
    other.errFd_ = -1;
}

ProgramUnderTest::~ProgramUnderTest()
{
    if (pid_ > 0 && !exited_) {
        ::kill(-pid_, SIGKILL);
        Reap(true);
    }
    Close(outFd_);
    Close(errFd_);
}

// Sees the exit without reaping first, so that the pid still names the
// group while whatever the program left running in it is killed; then
// reaps it.
void ProgramUnderTest::Reap(bool wait)
{
    if (exited_ || pid_ <= 0)
        return;
    siginfo_t info{};
    int seen;
    do {
        seen = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG));
    } while (seen < 0 && errno == EINTR);
    if (seen != 0 || info.si_pid != pid_)
        return;
    ::kill(-pid_, SIGKILL);
    pid_t waited;
    do {
        waited = ::waitpid(pid_, &status_, 0);
    } while (waited < 0 && errno == EINTR);
    exited_ = true;
}

void ProgramUnderTest::Collect()
{
    Drain(outFd_, out_);
    Drain(errFd_, err_);
    Reap(false);
}

std::optional<int> ProgramUnderTest::ExitCode() const
{
    if (!exited_ || !WIFEXITED(status_))
        return std::nullopt;
    return WEXITSTATUS(status_);
}

std::string ProgramUnderTest::StateText() const
{
    if (!exited_)
        return "running";
    if (WIFEXITED(status_))
        return "exited with code " + std::to_string(WEXITSTATUS(status_));
    return "killed by signal " + std::to_string(WTERMSIG(status_));
}

void ProgramUnderTest::Stop(std::chrono::milliseconds grace)
{
    Collect();
    if (!exited_)
        ::kill(-pid_, SIGTERM);
    auto deadline = Clock::now() + grace;
    while (!exited_ && Clock::now() < deadline) {
        pollfd pipes[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        ::poll(pipes, 2, 5);
        Collect();
    }
    if (!exited_) {
        ::kill(-pid_, SIGKILL);
        Reap(true);
    }
    // What it wrote before it ended.
    Collect();
}

} // namespace scenario

/*
 * Runs a program as a child with pipes on its standard streams, so that a test can talk to it,
 * wait for its words and collect its exit code. ReadSome alone reads the child's output; the text
 * waits, Ask and Finish call it until they have what they need, time runs out or both streams end.
 * Text gathers in out_ and err_ and stays there, while outTaken_ marks how much of stdout has been
 * consumed as lines.
 */
#include "TestProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// The smallest a pipe can be made: one page.
constexpr int kStuckPipeSize = 4096;

// How long a stuck pipe's level must stay put to count as stalled: longer
// than any pause between a child's writes.
constexpr std::chrono::milliseconds kStalledFor{600};

// Held at zero once the deadline has passed, because poll takes a negative timeout as forever.
std::chrono::milliseconds Left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? std::chrono::milliseconds(0) : left;
}

void Close(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The child's end of its stdout (-1 for none) and the end the test keeps
// (-1 for none).
struct OutputEnds {
    int child = -1;
    int test = -1;
};

OutputEnds MakeOutput(ChildStdout output)
{
    if (output == ChildStdout::Closed)
        return {};
    if (output == ChildStdout::DevFull) {
        int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0)
            throw std::runtime_error("cannot open /dev/full");
        return {full, -1};
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for a child's stdout");
    // With no reader left, the child's writes raise SIGPIPE or fail with EPIPE.
    if (output == ChildStdout::BrokenPipe)
        Close(ends[0]);
    if (output == ChildStdout::StuckPipe && ::fcntl(ends[0], F_SETPIPE_SZ, kStuckPipeSize) < 0)
        throw std::runtime_error("cannot shrink a child's stdout pipe");
    return {ends[1], ends[0]};
}

} // namespace

TestProcess::TestProcess(const std::vector<std::string>& argv, ChildStdout output)
{
    OutputEnds out = MakeOutput(output);
    int in[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes for " + argv[0]);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork for " + argv[0]);
    if (pid_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        if (out.child >= 0)
            ::dup2(out.child, STDOUT_FILENO);
        else
            ::close(STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    Close(out.child);
    ::close(err[1]);
    // A stuck pipe's read end is kept apart from outFd_, so ReadSome never empties it and it can
    // fill up.
    inFd_ = in[1];
    (output == ChildStdout::StuckPipe ? stuckFd_ : outFd_) = out.test;
    errFd_ = err[0];
}

TestProcess::~TestProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int* fd : {&inFd_, &outFd_, &errFd_, &stuckFd_})
        Close(*fd);
}

// Waits once for either stream and appends at most one chunk from each. False means both have
// ended; a timeout still gives true, so callers must check their own deadline.
bool TestProcess::ReadSome(std::chrono::milliseconds timeout)
{
    if (outFd_ < 0 && errFd_ < 0)
        return false;
    pollfd entries[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(entries, 2, static_cast<int>(timeout.count())) <= 0)
        return true;
    int* fds[2] = {&outFd_, &errFd_};
    std::string* sinks[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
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
    return true;
}

// The stream is out_ or err_, taken by reference so that the search sees what ReadSome appends.
// The search covers all text since the start, so words that came before the call count at once.
bool TestProcess::WaitFor(const std::string& stream, std::string_view text, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (stream.find(text) == std::string::npos) {
        if (Clock::now() >= deadline || !ReadSome(Left(deadline)))
            return stream.find(text) != std::string::npos;
    }
    return true;
}

bool TestProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    if (!WaitFor(out_, text, timeout))
        return false;
    // The whole line, which may come in more than one piece.
    std::size_t at = out_.find(text);
    while (out_.find('\n', at) == std::string::npos) {
        if (Clock::now() >= deadline || !ReadSome(Left(deadline)))
            return false;
    }
    // Later Ask calls start after this line: with "ready\n" found at 0 the mark becomes 6. The max
    // keeps it from going back when an older line matches.
    outTaken_ = std::max(outTaken_, out_.find('\n', at) + 1);
    return true;
}

// Watches the unread byte count of the stuck pipe and calls it stalled when a non-zero level has
// not changed for kStalledFor. An empty pipe never counts, as the child may not have written yet.
bool TestProcess::WaitUntilOutputStalls(std::chrono::milliseconds timeout)
{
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

bool TestProcess::WaitForError(std::string_view text, std::chrono::milliseconds timeout)
{
    return WaitFor(err_, text, timeout);
}

std::size_t TestProcess::TimesInError(std::string_view text)
{
    // What is there now, a piece at a time.
    for (pollfd ready{errFd_, POLLIN, 0}; errFd_ >= 0 && ::poll(&ready, 1, 0) > 0; ready.fd = errFd_)
        ReadSome(std::chrono::milliseconds(0));
    std::size_t times = 0;
    for (std::size_t at = err_.find(text); at != std::string::npos; at = err_.find(text, at + text.size()))
        ++times;
    return times;
}

bool TestProcess::WriteLine(const std::string& line)
{
    std::string request = line + "\n";
    return ::write(inFd_, request.data(), request.size()) == static_cast<ssize_t>(request.size());
}

// Returns the next stdout line not yet taken, without its newline. With out_ "a\nb\n" and
// outTaken_ 2, the reply is "b" and the mark moves to 4. A failed write or a timeout gives an
// empty string, just as an empty reply does.
std::string TestProcess::Ask(const std::string& line, std::chrono::milliseconds timeout)
{
    if (!WriteLine(line))
        return "";
    auto deadline = Clock::now() + timeout;
    for (;;) {
        std::size_t end = out_.find('\n', outTaken_);
        if (end != std::string::npos) {
            std::string reply = out_.substr(outTaken_, end - outTaken_);
            outTaken_ = end + 1;
            return reply;
        }
        if (Clock::now() >= deadline || !ReadSome(Left(deadline)))
            return "";
    }
}

ProcessResult TestProcess::Stop(int signal, std::chrono::milliseconds timeout)
{
    if (pid_ > 0)
        ::kill(pid_, signal);
    return Finish(timeout);
}

ProcessResult TestProcess::Finish(std::chrono::milliseconds timeout)
{
    if (inFd_ >= 0) {
        ::close(inFd_);
        inFd_ = -1;
    }
    auto deadline = Clock::now() + timeout;
    // Output is drained before the wait, or a child with much to say could block on a full pipe
    // and never exit.
    while (Clock::now() < deadline && ReadSome(Left(deadline))) {
    }
    ProcessResult result{-1, out_, err_};
    if (pid_ <= 0)
        return result;
    int status = 0;
    pid_t waited = 0;
    while (Clock::now() < deadline && (waited = ::waitpid(pid_, &status, WNOHANG)) == 0)
        ::poll(nullptr, 0, 5);
    if (waited != pid_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        waited = -1;
    }
    // Keeps the destructor from signalling a pid that is already reaped and may belong to another
    // process.
    pid_ = -1;
    // A child ended by a signal or out of time gives -1; a failed execv shows as 127.
    result.exitCode = waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

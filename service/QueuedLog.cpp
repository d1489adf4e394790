#include "QueuedLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace service {

namespace {

// Some minutes of a busy server's lines.
constexpr std::size_t kMostPendingLines = 4096;
// How long the last lines may take to leave when the program ends.
constexpr std::chrono::milliseconds kDrainLimit{1000};

} // namespace

// A pipe or a terminal is opened again through /proc, which gives a new
// open file description to make non-blocking; a socket takes MSG_DONTWAIT;
// a file never waits on a reader.
QueuedLog::QueuedLog(std::string prefix, int fd) : prefix_(std::move(prefix)), fd_(fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return;
    socket_ = S_ISSOCK(status.st_mode);
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        own_ = backplane::UniqueFd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
}

QueuedLog::~QueuedLog()
{
    Drain();
}

void QueuedLog::Line(const std::string& line)
{
    std::lock_guard lock(mutex_);
    if (pendingLines_ >= kMostPendingLines) {
        ++dropped_;
    } else {
        pending_ += prefix_ + ": " + line + "\n";
        ++pendingLines_;
    }
    Flush();
}

void QueuedLog::Drain()
{
    auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    std::unique_lock lock(mutex_);
    for (;;) {
        Flush();
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (pending_.empty() || left.count() <= 0)
            return;
        lock.unlock();
        pollfd entry{own_.Valid() ? own_.Get() : fd_, POLLOUT, 0};
        ::poll(&entry, 1, static_cast<int>(left.count()));
        lock.lock();
    }
}

void QueuedLog::Flush()
{
    for (;;) {
        while (!pending_.empty()) {
            long written = WriteSome(pending_.data(), pending_.size());
            if (written < 0 && errno == EINTR)
                continue;
            // Full, or gone: what is left waits for the next line.
            if (written <= 0)
                return;
            pending_.erase(0, static_cast<std::size_t>(written));
        }
        pendingLines_ = 0;
        if (dropped_ == 0)
            return;
        pending_ = prefix_ + ": " + std::to_string(dropped_) + " log lines dropped: the log was not read\n";
        pendingLines_ = 1;
        dropped_ = 0;
    }
}

long QueuedLog::WriteSome(const char* bytes, std::size_t size) const
{
    if (own_.Valid())
        return ::write(own_.Get(), bytes, size);
    if (socket_)
        return ::send(fd_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(fd_, bytes, size);
}

} // namespace service

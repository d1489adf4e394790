#pragma once

// The log of a program whose loops must never wait on its readers (zelsim
// serve, zelbridge, zelmqtt): a reader that does not read, as an unread pipe, a
// stopped pager or a terminal stopped with Ctrl-S, would otherwise stop all
// service once the descriptor's buffer is full. Lines are written through a
// non-blocking descriptor of the log's own; what the reader does not take
// waits in memory for the next line, and while too many wait, a new line is
// dropped and counted; once the log has drained a line says how many were
// dropped. The program's own descriptor is left as it is: it may be shared
// with the shell, which must not find it non-blocking. No thread of its
// own, so that the program's death takes the log with it at once.

#include "UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace service {

class QueuedLog {
public:
    // Each line goes to fd as "PREFIX: line\n".
    QueuedLog(std::string prefix, int fd);
    // Drains.
    ~QueuedLog();
    QueuedLog(const QueuedLog&) = delete;
    QueuedLog& operator=(const QueuedLog&) = delete;

    // Never waits on the reader; any thread.
    void Line(const std::string& line);
    // Waits a moment for the lines still in memory to be taken, then leaves
    // the rest to a reader that is not reading: before the program's last
    // word, which follows them.
    void Drain();

private:
    // Writes what the reader takes now; the lock is held.
    void Flush();
    // What the descriptor took, or -1 with errno (EAGAIN when full).
    long WriteSome(const char* bytes, std::size_t size) const;

    std::string prefix_;
    int fd_;
    // A descriptor of the log's own on a pipe or terminal, made
    // non-blocking; invalid when fd is written through as it is.
    backplane::UniqueFd own_;
    bool socket_ = false;
    std::mutex mutex_;
    std::string pending_;
    std::size_t pendingLines_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace service

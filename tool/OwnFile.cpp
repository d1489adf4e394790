/*
 * Opens the path once and asks everything else of that descriptor: its status, the refusal checks,
 * then the text. An empty problem is what lets the reading start.
 */
#include "OwnFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tool {

namespace {

// Why a file of this status is not the user's own to trust; empty when it is.
std::string Refusal(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return "is not a regular file";
    if (status.st_uid != ::geteuid())
        return "is not owned by you";
    // Mode 0644 passes, 0664 is refused for its group bit; being readable by others does not
    // matter.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "is writable by others";
    if (status.st_size > kMaxOwnFileBytes)
        return "is larger than 1 MiB";
    return "";
}

std::optional<std::string> ReadAll(int fd, std::string& problem)
{
    // The size is tested after each read, so the text never grows more than one buffer past the
    // limit.
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // An interrupted read is tried again. The loop ends with got at 0 for the end of the file, or
    // negative for a real error.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        // A file that grew after it was checked.
        if (text.size() > static_cast<std::size_t>(kMaxOwnFileBytes)) {
            problem = "is larger than 1 MiB";
            return std::nullopt;
        }
    }
    if (got < 0) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<std::string> ReadOwnFile(const std::string& path, std::string& problem)
{
    // With O_NOFOLLOW a link as the last part of the path fails with ELOOP, which gets its own
    // wording below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = errno == ELOOP ? "is a symbolic link" : std::string("cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> text;
    if (::fstat(fd, &status) != 0)
        problem = std::string("cannot be checked: ") + std::strerror(errno);
    else
        problem = Refusal(status);
    // Both branches above assign problem, so nothing the caller left in it can count as a refusal.
    if (problem.empty())
        text = ReadAll(fd, problem);
    ::close(fd);
    return text;
}

} // namespace tool

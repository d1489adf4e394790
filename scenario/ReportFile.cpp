#include "ReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scenario {

namespace {

// Whether the opened file is the one at path: the same inode on the same
// device, whatever either is called.
bool SameFile(const struct stat& opened, const std::string& path)
{
    struct stat other {};
    return ::stat(path.c_str(), &other) == 0 && other.st_dev == opened.st_dev && other.st_ino == opened.st_ino;
}

} // namespace

std::optional<ReportFile> ReportFile::Open(const std::string& path, const std::vector<std::string>& scenarioPaths,
                                           const std::string& backplanePath, std::string& problem)
{
    // Not truncated: a scenario file it turns out to be must stay whole.
    backplane::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0) {
        problem = std::string("cannot be written: ") + std::strerror(errno);
        return std::nullopt;
    }
    for (const std::string& scenarioPath : scenarioPaths) {
        if (SameFile(opened, scenarioPath)) {
            problem = "is one of the scenario files";
            return std::nullopt;
        }
    }
    // Written over, it would be every program's rack lost.
    if (SameFile(opened, backplanePath)) {
        problem = "is the backplane file";
        return std::nullopt;
    }
    return ReportFile(path, std::move(fd), S_ISREG(opened.st_mode));
}

std::optional<std::string> ReportFile::Write(const std::string& text) const
{
    if (regular_ && ::ftruncate(fd_.Get(), 0) != 0)
        return path_ + ": cannot be written: " + std::strerror(errno);
    for (std::size_t written = 0; written < text.size();) {
        ssize_t count = ::write(fd_.Get(), text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR)
            return path_ + ": cannot be written: " + std::strerror(errno);
        written += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    return std::nullopt;
}

} // namespace scenario

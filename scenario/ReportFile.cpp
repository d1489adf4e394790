#include "ReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scenario {

std::optional<ReportFile> ReportFile::Open(const std::string& path, std::string& problem)
{
    backplane::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0) {
        problem = std::string("cannot be written: ") + std::strerror(errno);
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

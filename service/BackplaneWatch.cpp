#include "BackplaneWatch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace service {

BackplaneWatch::BackplaneWatch(const backplane::Backplane& backplane) : backplane_(backplane)
{
    struct stat named {};
    if (::lstat(backplane.Path().c_str(), &named) == 0)
        size_ = named.st_size;
}

std::optional<std::string> BackplaneWatch::FileLeft() const
{
    // The header is read first: a file cut short under its pages is known
    // to be so once they are touched.
    backplane::FileError header = backplane_.CheckHeaderAgain();
    if (backplane_.Lost())
        return "was cut short by another process";
    struct stat named {};
    if (::lstat(backplane_.Path().c_str(), &named) != 0) {
        if (errno == ENOENT)
            return "was removed";
        return std::string("cannot be looked up: ") + std::strerror(errno);
    }
    if (!(backplane::FileIdentity{named.st_dev, named.st_ino} == backplane_.Identity()))
        return "was replaced by another file";
    if (named.st_size != size_)
        return "was cut short by another process";
    if (header.problem != backplane::FileProblem::None)
        return "was written over: it " + backplane::DescribeFileError(header);
    return std::nullopt;
}

} // namespace service

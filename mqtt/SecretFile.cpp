#include "SecretFile.h"

#include "OwnFile.h"

#include <sys/stat.h>

namespace mqtt {

std::optional<std::string> ReadSecretFile(const std::string& path, std::string& problem)
{
    std::optional<std::string> text = tool::ReadOwnFile(path, problem);
    if (!text)
        return std::nullopt;
    // The file was checked as it was opened; a mode changed since then is
    // the user's own doing, so a second look by path is enough here.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        problem = "is readable by others";
        return std::nullopt;
    }
    std::string line = text->substr(0, text->find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty()) {
        problem = "is empty";
        return std::nullopt;
    }
    return line;
}

} // namespace mqtt

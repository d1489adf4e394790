#include "RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// A folder of the user's own, whoever made it: in a shared temporary folder
// another user may have put anything at the name first.
bool MadePrivate(const std::string& path)
{
    ::mkdir(path.c_str(), 0700);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    return (status.st_mode & 07777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

} // namespace

void ProvideRuntimeFolder()
{
    const char* named = std::getenv("XDG_RUNTIME_DIR");
    if (named != nullptr && *named != '\0')
        return;
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error)
        return;
    std::string path = (temporary / ("iopanel-runtime-" + std::to_string(::geteuid()))).string();
    if (MadePrivate(path))
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
}

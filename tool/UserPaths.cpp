#include "UserPaths.h"

#include <cstdlib>

namespace tool {

namespace {

// The variable's value when it is an absolute path, else $HOME and the
// fallback below it.
std::string FolderFrom(const char* variable, const char* belowHome)
{
    const char* folder = std::getenv(variable);
    if (folder != nullptr && *folder == '/')
        return folder;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + belowHome;
}

} // namespace

std::string ConfigHome()
{
    return FolderFrom("XDG_CONFIG_HOME", "/.config");
}

std::string StateHome()
{
    return FolderFrom("XDG_STATE_HOME", "/.local/state");
}

} // namespace tool

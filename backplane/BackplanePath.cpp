/*
 * Chooses the backplane's path from the environment, the first usable setting winning, with a
 * per-user directory under /tmp as the last resort.
 */
#include "BackplanePath.h"

#include <unistd.h>

#include <cstdlib>

namespace backplane {

namespace {

// The variable's value when it is an absolute path; nullptr otherwise.
const char* AbsoluteDirectoryFrom(const char* variable)
{
    const char* value = std::getenv(variable);
    // An empty value fails too, as its first character is the terminator.
    return value != nullptr && *value == '/' ? value : nullptr;
}

} // namespace

std::string BackplanePath()
{
    // Taken as it stands: a relative value does not fall through to the defaults, and
    // OpenBackplaneFile refuses it.
    if (const char* path = std::getenv("ZELSDK_BACKPLANE"); path != nullptr && *path != '\0')
        return path;
    if (const char* runtime = AbsoluteDirectoryFrom("XDG_RUNTIME_DIR"))
        return std::string(runtime) + "/zelsdk/backplane";
    if (const char* state = AbsoluteDirectoryFrom("XDG_STATE_HOME"))
        return std::string(state) + "/zelsdk/backplane";
    if (const char* home = AbsoluteDirectoryFrom("HOME"))
        return std::string(home) + "/.local/state/zelsdk/backplane";
    return "/tmp/zelsdk-" + std::to_string(::geteuid()) + "/backplane";
}

} // namespace backplane

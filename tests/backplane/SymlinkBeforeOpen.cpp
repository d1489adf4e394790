// Preloaded into a zelsim run by the tests: right before zelsim opens the
// backplane file (the last part of ZELSDK_BACKPLANE, opened relative to its
// directory), the file is replaced by a symbolic link to
// SYMLINK_BEFORE_OPEN_TARGET, as if another process swapped it between
// zelsim's check of the file and its open. Only the first such open meets
// the swap.

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

bool swapped = false;

bool IsTheBackplane(const char* name)
{
    const char* path = getenv("ZELSDK_BACKPLANE");
    if (path == nullptr)
        return false;
    const char* slash = strrchr(path, '/');
    return strcmp(name, slash != nullptr ? slash + 1 : path) == 0;
}

void SwapForSymlink(int directoryFd, const char* name)
{
    const char* target = getenv("SYMLINK_BEFORE_OPEN_TARGET");
    if (target == nullptr)
        return;
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.symlink", name);
    if (symlinkat(target, directoryFd, temporary) == 0)
        (void)renameat(directoryFd, temporary, directoryFd, name);
}

} // namespace

extern "C" int openat(int directoryFd, const char* name, int flags, ...)
{
    using Openat = int (*)(int, const char*, int, ...);
    static Openat real = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, "openat"));
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    if (!swapped && (flags & O_CREAT) == 0 && IsTheBackplane(name)) {
        swapped = true;
        SwapForSymlink(directoryFd, name);
    }
    return real(directoryFd, name, flags, mode);
}

// Preloaded into a zelsim run by the tests: every shared mapping of a file
// (the backplane's, the only one zelsim makes) is followed at once by the
// file being cut to nothing, as if another process truncated it between
// zelsim's open and its read. What zelsim reads from it then is void.

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
    static Mmap real = reinterpret_cast<Mmap>(::dlsym(RTLD_NEXT, "mmap"));
    void* mapping = real(address, length, protection, flags, fd, offset);
    if (mapping != MAP_FAILED && (flags & MAP_SHARED) != 0 && fd >= 0)
        (void)::ftruncate(fd, 0);
    return mapping;
}

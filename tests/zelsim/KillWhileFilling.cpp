// Preloaded into a zelsim run by the tests: the process is killed as it
// gives a file its blocks, which only the making of a new backplane file
// does, as if killed half way through writing the new file.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>

extern "C" int fallocate(int, int, off_t, off_t)
{
    ::raise(SIGKILL);
    return -1;
}

extern "C" int fallocate64(int, int, off_t, off_t)
{
    ::raise(SIGKILL);
    return -1;
}

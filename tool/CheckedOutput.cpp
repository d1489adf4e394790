#include "CheckedOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tool {

void PrepareStandardStreams()
{
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Opened read-only, a stand-in refuses writes as the closed stream did.
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ::open("/dev/null", O_RDONLY) != fd)
            DieFailure("cannot stand in for closed descriptor %d: %s", fd, std::strerror(errno));
    }
}

int FlushOutput()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    // When the write that failed was an earlier one (inside a printf or an
    // earlier flush), nothing was left to write now and errno is still its
    // reason: printing makes no other system calls.
    return errno != 0 ? errno : EIO;
}

void DieOutputFailed(int error)
{
    Report("cannot write to stdout: %s", std::strerror(error));
    // Not exit(), which would try the lost output again and could block on
    // a full pipe.
    std::_Exit(kExitOutputFailed);
}

void FinishOutput()
{
    if (int error = FlushOutput(); error != 0)
        DieOutputFailed(error);
}

} // namespace tool

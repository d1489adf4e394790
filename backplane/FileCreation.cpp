#include "FileCreation.h"

#include "BackplaneImage.h"
#include "DefaultRack.h"
#include "UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

namespace backplane {

namespace {

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::byte*>(data);
    while (size > 0) {
        ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// Temporaries are named ".NAME.new-<hex>".
std::string TemporaryPrefix(const std::string& name)
{
    return "." + name + ".new-";
}

std::string TemporaryName(const std::string& name)
{
    unsigned long long random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        random =
            static_cast<unsigned long long>(::getpid()) << 32 ^ static_cast<unsigned long long>(std::time(nullptr));
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx", random);
    return TemporaryPrefix(name) + suffix;
}

// Writes the default rack into a new, empty file, with all its blocks. The
// blocks are allocated first, which reads as zeros, so where the filesystem
// can do that only the parts before and after the (empty) trace rings are
// written.
FileError FillWithDefaultRack(int fd)
{
    auto image = std::make_unique<BackplaneImage>();
    BuildDefaultImage(*image);
    if (::fchmod(fd, 0600) != 0)
        return FileError{FileProblem::CannotCreate, errno};
    int allocation = AllocateBlocks(fd);
    if (allocation > 0)
        return FileError{FileProblem::CannotCreate, allocation};
    std::size_t written = allocation == 0 ? offsetof(BackplaneImage, trace) : sizeof(BackplaneImage);
    if (!WriteAll(fd, image.get(), written))
        return FileError{FileProblem::CannotCreate, errno};
    if (allocation == 0 && ::pwrite(fd, &image->clock, sizeof image->clock, offsetof(BackplaneImage, clock)) !=
                               static_cast<ssize_t>(sizeof image->clock))
        return FileError{FileProblem::CannotCreate, errno};
    return FileError{};
}

// Gives an unnamed (O_TMPFILE) file its name. Through /proc, which any
// process may do; by descriptor alone only a privileged one may.
int LinkUnnamed(int fd, int directoryFd, const char* name)
{
    char procPath[40];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, procPath, directoryFd, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno == EEXIST)
        return EEXIST;
    return ::linkat(fd, "", directoryFd, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// How long a process waits for another that is placing a file by a
// temporary name in the same directory; it takes milliseconds.
constexpr int kDirectoryLockTries = 200;
constexpr long kDirectoryLockPauseNs = 10'000'000;

// Files placed by a temporary name are placed under this lock on the
// directory, so any temporary its holder finds was left by a process that
// died, and goes. The kernel drops the lock of a process that dies.
class DirectoryLock {
public:
    explicit DirectoryLock(int directoryFd) : fd_(directoryFd)
    {
        for (int attempt = 0; attempt < kDirectoryLockTries; ++attempt) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            struct timespec pause {
                0, kDirectoryLockPauseNs
            };
            ::nanosleep(&pause, nullptr);
        }
        failure_ = errno == EWOULDBLOCK ? EBUSY : errno;
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock()
    {
        if (held_)
            ::flock(fd_, LOCK_UN);
    }

    bool Held() const { return held_; }
    int Failure() const { return failure_; }

private:
    int fd_;
    bool held_ = false;
    int failure_ = 0;
};

void RemoveStaleTemporaries(int directoryFd, const std::string& name)
{
    int listFd = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* directory = ::fdopendir(listFd);
    if (directory == nullptr) {
        ::close(listFd);
        return;
    }
    const std::string prefix = TemporaryPrefix(name);
    while (const dirent* entry = ::readdir(directory)) {
        if (std::string_view(entry->d_name).starts_with(prefix))
            ::unlinkat(directoryFd, entry->d_name, 0);
    }
    ::closedir(directory);
}

} // namespace

int MakeDirectories(const std::string& directory)
{
    if (::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST)
        return 0;
    std::size_t slash = directory.rfind('/');
    if (errno != ENOENT || slash == std::string::npos || slash == 0)
        return errno;
    if (int failure = MakeDirectories(directory.substr(0, slash)); failure != 0)
        return failure;
    return ::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

int AllocateBlocks(int fd)
{
    while (::fallocate(fd, 0, 0, static_cast<off_t>(sizeof(BackplaneImage))) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS)
            return kCannotAllocateAhead;
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Writes the default rack to a file under a temporary name and puts it in
// place only when complete, so that no process ever sees a partial file.
FileError PlaceByTemporaryName(int directoryFd, const std::string& name, Placement placement)
{
    DirectoryLock lock(directoryFd);
    if (!lock.Held())
        return FileError{FileProblem::CannotCreate, lock.Failure()};
    RemoveStaleTemporaries(directoryFd, name);

    std::string temporary = TemporaryName(name);
    UniqueFd fd(::openat(directoryFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid())
        return FileError{FileProblem::CannotCreate, errno};
    FileError error = FillWithDefaultRack(fd.Get());
    if (error.problem == FileProblem::None && placement == Placement::ReplaceExisting) {
        if (::renameat(directoryFd, temporary.c_str(), directoryFd, name.c_str()) == 0)
            return error;
        error = FileError{FileProblem::CannotCreate, errno};
    } else if (error.problem == FileProblem::None) {
        if (::linkat(directoryFd, temporary.c_str(), directoryFd, name.c_str(), 0) != 0 && errno != EEXIST)
            error = FileError{FileProblem::CannotCreate, errno};
    }
    ::unlinkat(directoryFd, temporary.c_str(), 0);
    return error;
}

// The whole of the writing is done unnamed; only the two steps that put it
// in place, under the directory lock, have a name to leave behind, which
// the next placement removes.
FileError ReplaceWithDefaultFile(int directoryFd, const std::string& name)
{
    UniqueFd fd(::openat(directoryFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
        if (errno == EOPNOTSUPP || errno == EISDIR)
            return PlaceByTemporaryName(directoryFd, name, Placement::ReplaceExisting);
        return FileError{FileProblem::CannotCreate, errno};
    }
    FileError error = FillWithDefaultRack(fd.Get());
    if (error.problem != FileProblem::None)
        return error;
    DirectoryLock lock(directoryFd);
    if (!lock.Held())
        return FileError{FileProblem::CannotCreate, lock.Failure()};
    RemoveStaleTemporaries(directoryFd, name);
    std::string temporary = TemporaryName(name);
    if (int failure = LinkUnnamed(fd.Get(), directoryFd, temporary.c_str()); failure != 0)
        return FileError{FileProblem::CannotCreate, failure};
    if (::renameat(directoryFd, temporary.c_str(), directoryFd, name.c_str()) == 0)
        return error;
    error = FileError{FileProblem::CannotCreate, errno};
    ::unlinkat(directoryFd, temporary.c_str(), 0);
    return error;
}

// Makes the file with the default rack. It is written unnamed and linked
// into place only when complete, so no process ever sees a partial file and
// one killed meanwhile leaves nothing behind. If another process links its
// file first, that one stays and this one goes.
FileError CreateDefaultFile(int directoryFd, const std::string& name)
{
    UniqueFd fd(::openat(directoryFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
        // A filesystem without unnamed files, or a kernel that predates them.
        if (errno == EOPNOTSUPP || errno == EISDIR)
            return PlaceByTemporaryName(directoryFd, name, Placement::KeepExisting);
        return FileError{FileProblem::CannotCreate, errno};
    }
    FileError error = FillWithDefaultRack(fd.Get());
    if (error.problem != FileProblem::None)
        return error;
    if (int failure = LinkUnnamed(fd.Get(), directoryFd, name.c_str()); failure != 0 && failure != EEXIST)
        return FileError{FileProblem::CannotCreate, failure};
    return FileError{};
}

} // namespace backplane

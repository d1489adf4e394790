#include "BackplaneFile.h"

#include "BackplaneCheck.h"
#include "DefaultRack.h"
#include "RebootedBackplane.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace zelsdk {

namespace {

struct PathParts {
    std::string directory;
    std::string name;
};

std::optional<PathParts> SplitPath(const std::string& path)
{
    PathParts parts;
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        parts.directory = ".";
        parts.name = path;
    } else {
        parts.directory = slash == 0 ? "/" : path.substr(0, slash);
        parts.name = path.substr(slash + 1);
    }
    if (parts.name.empty() || parts.name == "." || parts.name == "..")
        return std::nullopt;
    return parts;
}

bool WritableByOthers(const struct stat& status)
{
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

template <typename Value>
std::optional<Value> Refuse(FileError& error, FileProblem problem, int errorNumber = 0)
{
    error = FileError{problem, errorNumber};
    return std::nullopt;
}

// What is wrong with the directory that holds the file, judged by its
// status alone.
FileError CheckDirectoryStatus(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return FileError{FileProblem::DirectoryIsSymlink};
    if (!S_ISDIR(status.st_mode))
        return FileError{FileProblem::DirectoryUnusable, ENOTDIR};
    if (status.st_uid != ::geteuid())
        return FileError{FileProblem::DirectoryNotOwned};
    if (WritableByOthers(status))
        return FileError{FileProblem::DirectoryWritableByOthers};
    return FileError{};
}

// Makes the directory, and any missing directory above it, with mode 0700.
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

// The directory that holds the file, made when missing.
std::optional<UniqueFd> OpenDirectory(const std::string& directory, FileError& error)
{
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
        if (int failure = MakeDirectories(directory); failure != 0)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, failure);
        if (::lstat(directory.c_str(), &status) != 0)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
    }
    if (S_ISLNK(status.st_mode) || !S_ISDIR(status.st_mode)) {
        error = CheckDirectoryStatus(status);
        return std::nullopt;
    }

    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        // Replaced by a symbolic link since the lstat.
        if (errno == ENOTDIR || errno == ELOOP)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryIsSymlink);
        return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
    }
    if (::fstat(fd.Get(), &status) != 0)
        return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
    error = CheckDirectoryStatus(status);
    if (error.problem != FileProblem::None)
        return std::nullopt;
    return fd;
}

// What is wrong with a file, judged by its status alone.
FileError CheckFileStatus(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return FileError{FileProblem::IsSymlink};
    if (!S_ISREG(status.st_mode))
        return FileError{FileProblem::NotRegularFile};
    if (status.st_uid != ::geteuid())
        return FileError{FileProblem::NotOwned};
    if (WritableByOthers(status))
        return FileError{FileProblem::WritableByOthers};
    if (static_cast<std::uint64_t>(status.st_size) != sizeof(BackplaneImage))
        return FileError{FileProblem::WrongSize, 0, static_cast<std::uint64_t>(status.st_size)};
    return FileError{};
}

FileProblem ProblemOf(ImageProblem problem)
{
    switch (problem) {
    case ImageProblem::None:
        return FileProblem::None;
    case ImageProblem::WrongSize:
        return FileProblem::WrongSize;
    case ImageProblem::WrongMagic:
        return FileProblem::WrongMagic;
    case ImageProblem::WrongVersion:
        return FileProblem::WrongVersion;
    case ImageProblem::CorruptTables:
        return FileProblem::CorruptTables;
    }
    return FileProblem::CorruptTables;
}

// Reads up to size bytes from the start of the file.
std::optional<std::vector<std::byte>> ReadStart(int fd, std::size_t size, FileError& error)
{
    std::vector<std::byte> start(size);
    std::size_t done = 0;
    while (done < start.size()) {
        ssize_t got = ::pread(fd, start.data() + done, start.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refuse<std::vector<std::byte>>(error, FileProblem::CannotOpen, errno);
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    start.resize(done);
    return start;
}

// Reads the start of the file and checks it.
FileError CheckFileContents(int fd, std::uint64_t size)
{
    FileError error;
    std::optional<std::vector<std::byte>> start = ReadStart(fd, CheckedPrefixSize(), error);
    if (!start)
        return error;
    FileProblem problem = ProblemOf(CheckBackplaneImage(*start, size));
    error = FileError{problem, 0, problem == FileProblem::WrongSize ? size : 0};
    // The version follows the magic, so a wrong version has the right magic.
    error.replaceable = problem == FileProblem::WrongVersion;
    return error;
}

// A file of the wrong size is one to replace when it is empty (cut short to
// nothing) or starts with the magic (a backplane of another version, or cut
// short); anything else may be someone's other file.
bool ReplaceableBySize(int fd, std::uint64_t size)
{
    FileError ignored;
    std::optional<std::vector<std::byte>> start = ReadStart(fd, sizeof kBackplaneMagic, ignored);
    if (!start)
        return false;
    return size == 0 || (start->size() == sizeof kBackplaneMagic &&
                         std::memcmp(start->data(), &kBackplaneMagic, sizeof kBackplaneMagic) == 0);
}

// Gives the file all its blocks now, so that no write to its mapping can ever
// fail for want of space: a sparse file on a full disk would raise SIGBUS at
// the first write to a hole. fallocate(2) rather than posix_fallocate, whose
// fallback on a filesystem without it rewrites the file byte by byte, which
// could undo another process's writes. Such a filesystem cannot tell, so an
// existing file is taken as it is. 0 when allocated, else errno, or
// kCannotAllocateAhead.
constexpr int kCannotAllocateAhead = -1;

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
// can do that only the part before the (empty) trace ring is written.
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

enum class Placement {
    KeepExisting, // another process's file at the name wins
    ReplaceExisting,
};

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

std::string Message(int errorNumber)
{
    return std::system_category().message(errorNumber);
}

// The variable's value when it is an absolute path; nullptr otherwise.
const char* AbsoluteDirectoryFrom(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value == '/' ? value : nullptr;
}

// The checks on a file at the name in an open, checked directory; see
// OpenBackplaneFile.
std::optional<BackplaneFile> OpenInDirectory(int directoryFd, const std::string& fileName, FileError& error)
{
    const char* name = fileName.c_str();
    struct stat status {};
    if (::fstatat(directoryFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return Refuse<BackplaneFile>(error, FileProblem::CannotOpen, errno);
        error = CreateDefaultFile(directoryFd, fileName);
        if (error.problem != FileProblem::None)
            return std::nullopt;
        if (::fstatat(directoryFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Refuse<BackplaneFile>(error, FileProblem::CannotOpen, errno);
    }
    // Judged before opening, so that nothing but a plain file of ours is
    // ever opened, and again on what was opened, in case it was replaced. A
    // file of the wrong size is opened only to read whether it is a
    // backplane at all.
    error = CheckFileStatus(status);
    if (error.problem != FileProblem::None && error.problem != FileProblem::WrongSize)
        return std::nullopt;

    UniqueFd fd(::openat(directoryFd, name, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid())
        return Refuse<BackplaneFile>(error, errno == ELOOP ? FileProblem::IsSymlink : FileProblem::CannotOpen, errno);
    if (::fstat(fd.Get(), &status) != 0)
        return Refuse<BackplaneFile>(error, FileProblem::CannotOpen, errno);
    error = CheckFileStatus(status);
    if (error.problem == FileProblem::WrongSize)
        error.replaceable = ReplaceableBySize(fd.Get(), error.size);
    if (error.problem == FileProblem::None)
        error = CheckFileContents(fd.Get(), static_cast<std::uint64_t>(status.st_size));
    if (error.problem == FileProblem::None) {
        if (int failure = AllocateBlocks(fd.Get()); failure > 0)
            error = FileError{FileProblem::CannotAllocate, failure};
    }
    if (error.problem != FileProblem::None)
        return std::nullopt;
    return BackplaneFile{std::move(fd), FileIdentity{status.st_dev, status.st_ino}};
}

} // namespace

std::string BackplanePath()
{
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

std::string DescribeFileError(const FileError& error)
{
    const std::string resetHint = error.replaceable ? "; run 'zelsim reset' to replace it with the default rack" : "";
    switch (error.problem) {
    case FileProblem::None:
        return "is usable";
    case FileProblem::NoFileName:
        return "names no file";
    case FileProblem::DirectoryUnusable:
        return "is in a directory that cannot be used: " + Message(error.error);
    case FileProblem::DirectoryIsSymlink:
        return "is in a directory that is a symbolic link";
    case FileProblem::DirectoryNotOwned:
        return "is in a directory that is not owned by you";
    case FileProblem::DirectoryWritableByOthers:
        return "is in a directory that others can write";
    case FileProblem::CannotCreate:
        return "cannot be created: " + Message(error.error);
    case FileProblem::CannotOpen:
        return "cannot be opened: " + Message(error.error);
    case FileProblem::IsSymlink:
        return "is a symbolic link";
    case FileProblem::NotRegularFile:
        return "is not a regular file";
    case FileProblem::NotOwned:
        return "is not owned by you";
    case FileProblem::WritableByOthers:
        return "is writable by others";
    case FileProblem::WrongSize:
        return "has the wrong size (" + std::to_string(error.size) + " bytes, expected " +
               std::to_string(sizeof(BackplaneImage)) + ")" + resetHint;
    case FileProblem::WrongMagic:
        return "is not a backplane file (wrong magic)";
    case FileProblem::WrongVersion:
        return "has a backplane version this zelsdk does not know" + resetHint;
    case FileProblem::CorruptTables:
        return "has a corrupt header or slot table";
    case FileProblem::CannotAllocate:
        return "has blocks that cannot be allocated: " + Message(error.error);
    case FileProblem::CannotMap:
        return "cannot be mapped: " + Message(error.error);
    }
    return "cannot be used";
}

std::optional<BackplaneFile> OpenBackplaneFile(const std::string& path, FileError& error)
{
    std::optional<PathParts> parts = SplitPath(path);
    if (!parts)
        return Refuse<BackplaneFile>(error, FileProblem::NoFileName);
    std::optional<UniqueFd> directory = OpenDirectory(parts->directory, error);
    if (!directory)
        return std::nullopt;
    return OpenInDirectory(directory->Get(), parts->name, error);
}

std::optional<FileIdentity> StatBackplaneFile(const std::string& path, FileError& error)
{
    std::optional<PathParts> parts = SplitPath(path);
    if (!parts)
        return Refuse<FileIdentity>(error, FileProblem::NoFileName);
    struct stat status {};
    if (::lstat(parts->directory.c_str(), &status) != 0)
        return Refuse<FileIdentity>(error, FileProblem::DirectoryUnusable, errno);
    error = CheckDirectoryStatus(status);
    if (error.problem != FileProblem::None)
        return std::nullopt;
    if (::lstat(path.c_str(), &status) != 0)
        return Refuse<FileIdentity>(error, FileProblem::CannotOpen, errno);
    error = CheckFileStatus(status);
    if (error.problem != FileProblem::None)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

FileError ReplaceOutdatedBackplaneFile(const std::string& path)
{
    FileError error;
    std::optional<PathParts> parts = SplitPath(path);
    if (!parts)
        return FileError{FileProblem::NoFileName};
    std::optional<UniqueFd> directory = OpenDirectory(parts->directory, error);
    if (!directory || OpenInDirectory(directory->Get(), parts->name, error) || !error.replaceable)
        return error;
    return PlaceByTemporaryName(directory->Get(), parts->name, Placement::ReplaceExisting);
}

BackplaneImage* MapBackplaneFile(const BackplaneFile& file, BackplaneImage* at, FileError& error)
{
    void* mapping = ::mmap(at, sizeof(BackplaneImage), PROT_READ | PROT_WRITE,
                           MAP_SHARED | (at != nullptr ? MAP_FIXED : 0), file.fd.Get(), 0);
    if (mapping == MAP_FAILED) {
        error = FileError{FileProblem::CannotMap, errno};
        return nullptr;
    }
    error = FileError{};
    return static_cast<BackplaneImage*>(mapping);
}

std::optional<MappedBackplane> MappedBackplane::Map(const BackplaneFile& file, FileError& error)
{
    BackplaneImage* image = MapBackplaneFile(file, nullptr, error);
    if (image == nullptr)
        return std::nullopt;
    WatchedMapping* watched = WatchMapping(image);
    if (watched == nullptr) {
        ::munmap(image, sizeof(BackplaneImage));
        return Refuse<MappedBackplane>(error, FileProblem::CannotMap, EMFILE);
    }
    RestartClockOfEarlierBoot(file.fd.Get(), *image);
    return MappedBackplane(image, watched);
}

MappedBackplane::MappedBackplane(MappedBackplane&& other) noexcept
    : image_(std::exchange(other.image_, nullptr)), watched_(std::exchange(other.watched_, nullptr))
{
}

MappedBackplane& MappedBackplane::operator=(MappedBackplane&& other) noexcept
{
    if (this != &other) {
        Unmap();
        image_ = std::exchange(other.image_, nullptr);
        watched_ = std::exchange(other.watched_, nullptr);
    }
    return *this;
}

MappedBackplane::~MappedBackplane()
{
    Unmap();
}

void MappedBackplane::Unmap()
{
    if (image_ == nullptr)
        return;
    UnwatchMapping(*watched_);
    ::munmap(image_, sizeof(BackplaneImage));
    image_ = nullptr;
}

} // namespace zelsdk

#include "BackplaneFile.h"

#include "BackplaneCheck.h"
#include "DefaultRack.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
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
    error = FileError{problem, errorNumber, 0};
    return std::nullopt;
}

// The directory that holds the file, made with mode 0700 when missing.
std::optional<UniqueFd> OpenDirectory(const std::string& directory, FileError& error)
{
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
        if (::lstat(directory.c_str(), &status) != 0)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
    }
    if (S_ISLNK(status.st_mode))
        return Refuse<UniqueFd>(error, FileProblem::DirectoryIsSymlink);
    if (!S_ISDIR(status.st_mode))
        return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, ENOTDIR);

    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        // Replaced by a symbolic link since the lstat.
        if (errno == ENOTDIR || errno == ELOOP)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryIsSymlink);
        return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
    }
    if (::fstat(fd.Get(), &status) != 0)
        return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
    if (status.st_uid != ::geteuid())
        return Refuse<UniqueFd>(error, FileProblem::DirectoryNotOwned);
    if (WritableByOthers(status))
        return Refuse<UniqueFd>(error, FileProblem::DirectoryWritableByOthers);
    return fd;
}

// What is wrong with a file, judged by its status alone.
FileError CheckFileStatus(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return FileError{FileProblem::IsSymlink, 0, 0};
    if (!S_ISREG(status.st_mode))
        return FileError{FileProblem::NotRegularFile, 0, 0};
    if (status.st_uid != ::geteuid())
        return FileError{FileProblem::NotOwned, 0, 0};
    if (WritableByOthers(status))
        return FileError{FileProblem::WritableByOthers, 0, 0};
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

// Reads the start of the file and checks it.
FileError CheckFileContents(int fd, std::uint64_t size)
{
    std::vector<std::byte> start(CheckedPrefixSize());
    std::size_t done = 0;
    while (done < start.size()) {
        ssize_t got = ::pread(fd, start.data() + done, start.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FileError{FileProblem::CannotOpen, errno, 0};
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    start.resize(done);
    FileProblem problem = ProblemOf(CheckBackplaneImage(start, size));
    return FileError{problem, 0, problem == FileProblem::WrongSize ? size : 0};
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

std::string TemporaryName(const std::string& name)
{
    unsigned long long random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        random =
            static_cast<unsigned long long>(::getpid()) << 32 ^ static_cast<unsigned long long>(std::time(nullptr));
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".new-%016llx", random);
    return "." + name + suffix;
}

// Writes the default rack to a new file under a temporary name and links it
// into place only when complete, so no process ever sees a partial file. If
// another process links its file first, that one stays and this one goes.
FileError CreateDefaultFile(int directoryFd, const std::string& name)
{
    auto image = std::make_unique<BackplaneImage>();
    BuildDefaultImage(*image);

    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 8 && !fd.Valid(); ++attempt) {
        temporary = TemporaryName(name);
        fd = UniqueFd(
            ::openat(directoryFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.Valid() && errno != EEXIST)
            break;
    }
    if (!fd.Valid())
        return FileError{FileProblem::CannotCreate, errno, 0};

    int failure = 0;
    if (::fchmod(fd.Get(), 0600) != 0 || !WriteAll(fd.Get(), image.get(), sizeof(BackplaneImage)))
        failure = errno;
    else if (::linkat(directoryFd, temporary.c_str(), directoryFd, name.c_str(), 0) != 0 && errno != EEXIST)
        failure = errno;
    ::unlinkat(directoryFd, temporary.c_str(), 0);
    if (failure != 0)
        return FileError{FileProblem::CannotCreate, failure, 0};
    return FileError{};
}

std::string Message(int errorNumber)
{
    return std::system_category().message(errorNumber);
}

} // namespace

std::string BackplanePath()
{
    if (const char* path = std::getenv("ZELSDK_BACKPLANE"); path != nullptr && *path != '\0')
        return path;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
        return std::string(runtime) + "/zelsdk/backplane";
    return "/tmp/zelsdk-" + std::to_string(::geteuid()) + "/backplane";
}

std::string DescribeFileError(const FileError& error)
{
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
               std::to_string(sizeof(BackplaneImage)) + ")";
    case FileProblem::WrongMagic:
        return "is not a backplane file (wrong magic)";
    case FileProblem::WrongVersion:
        return "has a backplane version this zelsdk does not know";
    case FileProblem::CorruptTables:
        return "has a corrupt header or slot table";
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
    const char* name = parts->name.c_str();

    struct stat status {};
    if (::fstatat(directory->Get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return Refuse<BackplaneFile>(error, FileProblem::CannotOpen, errno);
        error = CreateDefaultFile(directory->Get(), parts->name);
        if (error.problem != FileProblem::None)
            return std::nullopt;
        if (::fstatat(directory->Get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Refuse<BackplaneFile>(error, FileProblem::CannotOpen, errno);
    }
    // Judged before opening, so that nothing but a plain file of ours is
    // ever opened, and again on what was opened, in case it was replaced.
    error = CheckFileStatus(status);
    if (error.problem != FileProblem::None)
        return std::nullopt;

    UniqueFd fd(::openat(directory->Get(), name, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid())
        return Refuse<BackplaneFile>(error, errno == ELOOP ? FileProblem::IsSymlink : FileProblem::CannotOpen, errno);
    if (::fstat(fd.Get(), &status) != 0)
        return Refuse<BackplaneFile>(error, FileProblem::CannotOpen, errno);
    error = CheckFileStatus(status);
    if (error.problem == FileProblem::None)
        error = CheckFileContents(fd.Get(), static_cast<std::uint64_t>(status.st_size));
    if (error.problem != FileProblem::None)
        return std::nullopt;
    return BackplaneFile{std::move(fd), status.st_dev, status.st_ino};
}

std::optional<MappedBackplane> MappedBackplane::Map(const BackplaneFile& file, FileError& error)
{
    void* mapping = ::mmap(nullptr, sizeof(BackplaneImage), PROT_READ | PROT_WRITE, MAP_SHARED, file.fd.Get(), 0);
    if (mapping == MAP_FAILED)
        return Refuse<MappedBackplane>(error, FileProblem::CannotMap, errno);
    error = FileError{};
    return MappedBackplane(static_cast<BackplaneImage*>(mapping));
}

MappedBackplane::MappedBackplane(MappedBackplane&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}

MappedBackplane& MappedBackplane::operator=(MappedBackplane&& other) noexcept
{
    if (this != &other) {
        if (image_ != nullptr)
            ::munmap(image_, sizeof(BackplaneImage));
        image_ = std::exchange(other.image_, nullptr);
    }
    return *this;
}

MappedBackplane::~MappedBackplane()
{
    if (image_ != nullptr)
        ::munmap(image_, sizeof(BackplaneImage));
}

BackplaneImage* MappedBackplane::Release()
{
    return std::exchange(image_, nullptr);
}

} // namespace zelsdk

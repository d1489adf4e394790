/*
 * Opens the backplane file and checks it, or replaces it when asked, working through a descriptor
 * of its directory so that the later steps stay in the directory that was checked even if the path
 * changes. A path is split, its directory opened and judged, and the file then looked up by name
 * inside it, created if missing, judged, opened and judged again. StatBackplaneFile works by path
 * alone and creates nothing. A refusal leaves its reason in the caller's FileError.
 */
#include "BackplaneFile.h"

#include "BackplanePath.h"
#include "FileChecks.h"
#include "FileCreation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace backplane {

namespace {

// The directory that holds the file, made when missing.
std::optional<UniqueFd> OpenDirectory(const std::string& directory, FileError& error)
{
    struct stat status {};
    // lstat looks at the last component itself, so a symbolic link there shows up as a link and is
    // refused below. Only a missing directory is made; another failure, such as EACCES, ends here.
    if (::lstat(directory.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
        if (int failure = MakeDirectories(directory); failure != 0)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, failure);
        // The first lstat failed, so status holds nothing usable until the new directory is looked
        // at.
        if (::lstat(directory.c_str(), &status) != 0)
            return Refuse<UniqueFd>(error, FileProblem::DirectoryUnusable, errno);
    }
    // Only the type decides here; the full check waits for the opened descriptor.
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
    // Judges the directory behind the descriptor, the one the file is then looked up in, whatever
    // the path names by now.
    error = CheckDirectoryStatus(status);
    if (error.problem != FileProblem::None)
        return std::nullopt;
    return fd;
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
        // Fills status for the file now at the name; if it has vanished again, ENOENT is reported
        // as CannotOpen and creation is not retried.
        if (::fstatat(directoryFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Refuse<BackplaneFile>(error, FileProblem::CannotOpen, errno);
    }
    // Judged before opening, so that nothing but a plain file of ours is
    // ever opened, and again on what was opened, in case it was replaced. A
    // file of the wrong size is opened only to read whether it is a
    // backplane at all.
    error = CheckFileStatus(status, ::geteuid());
    if (error.problem != FileProblem::None && error.problem != FileProblem::WrongSize)
        return std::nullopt;

    // If the name was swapped after the check, O_NONBLOCK keeps the open from waiting on a FIFO
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    UniqueFd fd(::openat(directoryFd, name, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid())
        return Refuse<BackplaneFile>(error, errno == ELOOP ? FileProblem::IsSymlink : FileProblem::CannotOpen, errno);
    if (::fstat(fd.Get(), &status) != 0)
        return Refuse<BackplaneFile>(error, FileProblem::CannotOpen, errno);
    // Replaces the first verdict, so a WrongSize found before opening counts only if the opened
    // file has it too.
    error = CheckFileStatus(status, ::geteuid());
    // The problem stays WrongSize, so the open still fails below; the flag only tells
    // ReplaceOutdatedBackplaneFile whether it may act.
    if (error.problem == FileProblem::WrongSize)
        error.replaceable = ReplaceableBySize(fd.Get(), error.size);
    if (error.problem == FileProblem::None)
        error = CheckFileContents(fd.Get(), static_cast<std::uint64_t>(status.st_size));
    if (error.problem == FileProblem::None) {
        // Only a positive result is a failure; zero or a negative one lets the open succeed.
        if (int failure = AllocateBlocks(fd.Get()); failure > 0)
            error = FileError{FileProblem::CannotAllocate, failure};
    }
    if (error.problem != FileProblem::None)
        return std::nullopt;
    // status comes from the fstat, so the identity is that of the open file even if the name now
    // leads to another.
    return BackplaneFile{std::move(fd), FileIdentity{status.st_dev, status.st_ino}, status.st_uid};
}

// The path's folder and name; refused when it names no file or is relative.
std::optional<PathParts> SplitBackplanePath(const std::string& path, FileError& error)
{
    if (!path.starts_with('/'))
        return Refuse<PathParts>(error, FileProblem::RelativePath);
    std::optional<PathParts> parts = SplitPath(path);
    if (!parts)
        return Refuse<PathParts>(error, FileProblem::NoFileName);
    return parts;
}

} // namespace

std::optional<BackplaneFile> OpenBackplaneFile(const std::string& path, FileError& error)
{
    std::optional<PathParts> parts = SplitBackplanePath(path, error);
    if (!parts)
        return std::nullopt;
    std::optional<UniqueFd> directory = OpenDirectory(parts->directory, error);
    if (!directory)
        return std::nullopt;
    // The directory's descriptor closes on return; the file's own descriptor does not depend on
    // it.
    return OpenInDirectory(directory->Get(), parts->name, error);
}

std::optional<FileIdentity> StatBackplaneFile(const std::string& path, FileError& error)
{
    std::optional<PathParts> parts = SplitBackplanePath(path, error);
    if (!parts)
        return std::nullopt;
    struct stat status {};
    if (::lstat(parts->directory.c_str(), &status) != 0)
        return Refuse<FileIdentity>(error, FileProblem::DirectoryUnusable, errno);
    error = CheckDirectoryStatus(status);
    if (error.problem != FileProblem::None)
        return std::nullopt;
    if (::lstat(path.c_str(), &status) != 0)
        return Refuse<FileIdentity>(error, FileProblem::CannotOpen, errno);
    // Unlike in OpenInDirectory, WrongSize is a plain refusal here, and the contents are not read.
    error = CheckFileStatus(status, ::geteuid());
    if (error.problem != FileProblem::None)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

FileError ReplaceOutdatedBackplaneFile(const std::string& path)
{
    FileError error;
    std::optional<PathParts> parts = SplitBackplanePath(path, error);
    if (!parts)
        return error;
    std::optional<UniqueFd> directory = OpenDirectory(parts->directory, error);
    // The order matters: replaceable is read only after OpenInDirectory has set error. A file that
    // opens, including one just created, is left alone and the returned problem is None.
    if (!directory || OpenInDirectory(directory->Get(), parts->name, error) || !error.replaceable)
        return error;
    return ReplaceWithDefaultFile(directory->Get(), parts->name);
}

} // namespace backplane

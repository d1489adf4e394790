/*
 * Judges a backplane file in stages: its path, the status of its directory, its own status, then
 * the header prefix and trace clock read from the open descriptor. The status checks return the
 * first problem found, so the order of their tests decides what is reported. Reads use pread,
 * which leaves the descriptor's file offset where it was.
 */
#include "FileChecks.h"

#include "BackplaneCheck.h"
#include "BackplaneImage.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace backplane {

namespace {

bool WritableByOthers(const struct stat& status)
{
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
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
    // Reached by a value outside the enum, which is reported as a corrupt file rather than a
    // usable one.
    return FileProblem::CorruptTables;
}

// Reads up to size bytes of the file from offset on.
std::optional<std::vector<std::byte>> ReadAt(int fd, std::size_t offset, std::size_t size, FileError& error)
{
    std::vector<std::byte> start(size);
    std::size_t done = 0;
    // pread may return fewer bytes than asked. If 100 of 4096 arrive, the next turn asks for 3996
    // at offset + 100.
    while (done < start.size()) {
        ssize_t got = ::pread(fd, start.data() + done, start.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refuse<std::vector<std::byte>>(error, FileProblem::CannotOpen, errno);
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    // A file that ends early gives a shorter vector and no error, so the caller has to look at its
    // size.
    start.resize(done);
    return start;
}

} // namespace

std::optional<PathParts> SplitPath(const std::string& path)
{
    PathParts parts;
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        parts.directory = ".";
        parts.name = path;
    } else {
        // A slash at index 0 is the root, where substr would give an empty directory: "/rack"
        // splits into "/" and "rack", "/run/rack" into "/run" and "rack".
        parts.directory = slash == 0 ? "/" : path.substr(0, slash);
        parts.name = path.substr(slash + 1);
    }
    if (parts.name.empty() || parts.name == "." || parts.name == "..")
        return std::nullopt;
    return parts;
}

FileError CheckDirectoryStatus(const struct stat& status)
{
    // This can match only a status taken without following links, as lstat does; stat would
    // describe the link's target.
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

FileError CheckFileStatus(const struct stat& status, uid_t user)
{
    if (S_ISLNK(status.st_mode))
        return FileError{FileProblem::IsSymlink};
    if (!S_ISREG(status.st_mode))
        return FileError{FileProblem::NotRegularFile};
    if (status.st_uid != user)
        return FileError{FileProblem::NotOwned};
    if (WritableByOthers(status))
        return FileError{FileProblem::WritableByOthers};
    if (static_cast<std::uint64_t>(status.st_size) != sizeof(BackplaneImage))
        return FileError{FileProblem::WrongSize, 0, static_cast<std::uint64_t>(status.st_size)};
    return FileError{};
}

FileError CheckFileContents(int fd, std::uint64_t size)
{
    FileError error;
    std::optional<std::vector<std::byte>> start = ReadAt(fd, 0, CheckedPrefixSize(), error);
    if (!start)
        return error;
    std::optional<std::vector<std::byte>> clock = ReadAt(fd, TraceClockOffset(), sizeof(TraceClock), error);
    if (!clock)
        return error;
    FileProblem problem = ProblemOf(CheckBackplaneImage(*start, *clock, size));
    // The size goes into the error only for WrongSize, the one problem whose text quotes it.
    error = FileError{problem, 0, problem == FileProblem::WrongSize ? size : 0};
    // The version follows the magic, so a wrong version has the right magic.
    error.replaceable = problem == FileProblem::WrongVersion;
    return error;
}

bool ReplaceableBySize(int fd, std::uint64_t size)
{
    FileError ignored;
    std::optional<std::vector<std::byte>> start = ReadAt(fd, 0, sizeof kBackplaneMagic, ignored);
    if (!start)
        return false;
    // The length is tested before memcmp, which would otherwise read past the end of a vector
    // shorter than the magic.
    return size == 0 || (start->size() == sizeof kBackplaneMagic &&
                         std::memcmp(start->data(), &kBackplaneMagic, sizeof kBackplaneMagic) == 0);
}

} // namespace backplane

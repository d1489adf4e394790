#pragma once

// Why a backplane file was refused, and which file a path named. A file or
// directory that is not the user's own, that others can write, that is a
// symbolic link, or whose size, magic, version or tables are wrong, or whose
// blocks cannot be allocated, is refused and left exactly as it is.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace backplane {

enum class FileProblem {
    None,
    NoFileName,
    // Every program on the rack must name the same file wherever it was
    // started, so a path relative to the current folder is refused.
    RelativePath,
    DirectoryUnusable,
    DirectoryIsSymlink,
    DirectoryNotOwned,
    DirectoryWritableByOthers,
    CannotCreate,
    CannotOpen,
    IsSymlink,
    NotRegularFile,
    NotOwned,
    WritableByOthers,
    WrongSize,
    WrongMagic,
    WrongVersion,
    CorruptTables,
    CannotAllocate,
    CannotMap,
};

struct FileError {
    FileProblem problem = FileProblem::None;
    int error = 0;          // errno, where a system call failed
    std::uint64_t size = 0; // the file's size, for WrongSize
    // A backplane of another version or cut short (it starts with the magic,
    // or is empty): `zelsim reset` replaces it.
    bool replaceable = false;
};

// What is wrong, as the end of a sentence that starts with the path:
// "is writable by others".
std::string DescribeFileError(const FileError& error);

// Which file a path named when it was checked.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

} // namespace backplane

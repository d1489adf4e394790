#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The checks of the backplane file's directory and of the file itself, by
// their status and, for an open file, by what it holds; and where the path
// puts the file. Nothing here changes a file.

#include "FileError.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace backplane {

struct PathParts {
    std::string directory;
    std::string name;
};

// The directory and the name of the file at path; nullopt when the path
// names no file (it ends in a slash, "." or "..").
std::optional<PathParts> SplitPath(const std::string& path);

template <typename Value>
std::optional<Value> Refuse(FileError& error, FileProblem problem, int errorNumber = 0)
{
    error = FileError{problem, errorNumber};
    return std::nullopt;
}

// What is wrong with the directory that holds the file, judged by its
// status alone.
FileError CheckDirectoryStatus(const struct stat& status);
// What is wrong with a file, judged by its status alone, for the user who
// is to use it: the effective user, or for a file opened already the one it
// was opened for.
FileError CheckFileStatus(const struct stat& status, uid_t user);
// Reads the start of the open file of that size and checks it.
FileError CheckFileContents(int fd, std::uint64_t size);
// A file of the wrong size is one to replace when it is empty (cut short to
// nothing) or starts with the magic (a backplane of another version, or cut
// short); anything else may be someone's other file.
bool ReplaceableBySize(int fd, std::uint64_t size);

} // namespace backplane

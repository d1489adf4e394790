#pragma once

// A file of the user's settings (zelbridge's rack file), read only when the
// user alone can have written it: not a symbolic link, a regular file, owned
// by the user and not writable by group or others, and of a size a settings
// file has. The checks are made on the opened file, so that it cannot be
// swapped between check and read; it is opened without blocking, so that a
// FIFO at the path is refused rather than waited on for ever.

#include <optional>
#include <string>

namespace tool {

// Far more than any settings file needs; a larger one is a mistake (the
// wrong file named), not a file to read into memory.
inline constexpr long kMaxOwnFileBytes = 1024 * 1024;

// The whole text; nullopt when the file is refused or cannot be read, with
// problem the end of a sentence that starts with the path: "is a symbolic
// link", "cannot be opened: REASON", "cannot be checked: REASON", "is not a
// regular file", "is not owned by you", "is writable by others", "is larger
// than 1 MiB", "cannot be read: REASON".
std::optional<std::string> ReadOwnFile(const std::string& path, std::string& problem);

} // namespace tool

#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Opening the backplane file: finding its directory (made when missing),
// making the file when missing, and checking both (FileChecks.h). Only
// ReplaceOutdatedBackplaneFile, for `zelsim reset`, ever replaces a file.

#include "FileError.h"
#include "UniqueFd.h"

#include <sys/types.h>

#include <optional>
#include <string>

namespace backplane {

// An open backplane file that passed every check.
struct BackplaneFile {
    UniqueFd fd;
    FileIdentity identity;
    uid_t owner; // the user it was checked for
};

// Opens the backplane file at path. When it does not exist, it is first
// created with the default rack and its blocks allocated, mode 0600, in its
// directory (made with mode 0700 when missing, as are missing directories
// above it); creation is safe against other processes doing the same, and a
// process killed while creating leaves nothing behind.
std::optional<BackplaneFile> OpenBackplaneFile(const std::string& path, FileError& error);

} // namespace backplane

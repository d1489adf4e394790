#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Making the backplane file and its directories. A new file is written
// whole, with the default rack and all its blocks, before any other process
// can see it under its name, so no process ever sees a partial file and one
// killed while making it leaves nothing behind.

#include "FileError.h"

#include <string>

namespace backplane {

// Makes the directory, and any missing directory above it, with mode 0700;
// 0 when made or already there, else errno.
int MakeDirectories(const std::string& directory);

// Gives the file all its blocks now, so that no write to its mapping can ever
// fail for want of space: a sparse file on a full disk would raise SIGBUS at
// the first write to a hole. fallocate(2) rather than posix_fallocate, whose
// fallback on a filesystem without it rewrites the file byte by byte, which
// could undo another process's writes. Such a filesystem cannot tell, so an
// existing file is taken as it is. 0 when allocated, else errno, or
// kCannotAllocateAhead.
int AllocateBlocks(int fd);
inline constexpr int kCannotAllocateAhead = -1;

enum class Placement {
    KeepExisting, // another process's file at the name wins
    ReplaceExisting,
};

// Writes the default rack to a file under a temporary name and puts it in
// place only when complete; under a lock on the directory, so that the
// temporaries of processes that died are cleaned up.
FileError PlaceByTemporaryName(int directoryFd, const std::string& name, Placement placement);

// Puts a new file with the default rack in the place of the one at the
// name, written unnamed where the filesystem can, so that a process killed
// while writing it leaves nothing behind.
FileError ReplaceWithDefaultFile(int directoryFd, const std::string& name);

// Makes the file with the default rack in the open directory. If another
// process makes its file first, that one stays.
FileError CreateDefaultFile(int directoryFd, const std::string& name);

} // namespace backplane

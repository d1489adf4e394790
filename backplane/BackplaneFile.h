#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Finding, creating, checking and mapping the backplane file. A file or
// directory that is not the user's own, that others can write, that is a
// symbolic link, or whose size, magic, version or tables are wrong, or whose
// blocks cannot be allocated, is refused and left exactly as it is. Only
// ReplaceOutdatedBackplaneFile, for `zelsim reset`, ever replaces a file.

#include "BackplaneImage.h"
#include "MappingGuard.h"
#include "UniqueFd.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zelsdk {

// $ZELSDK_BACKPLANE when set, else $XDG_RUNTIME_DIR/zelsdk/backplane, else
// $XDG_STATE_HOME/zelsdk/backplane (by default $HOME/.local/state), else
// /tmp/zelsdk-<uid>/backplane. The directories must be absolute; /tmp is the
// last resort because another user can take its name first.
std::string BackplanePath();

enum class FileProblem {
    None,
    NoFileName,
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

// An open backplane file that passed every check.
struct BackplaneFile {
    UniqueFd fd;
    FileIdentity identity;
};

// Opens the backplane file at path. When it does not exist, it is first
// created with the default rack and its blocks allocated, mode 0600, in its
// directory (made with mode 0700 when missing, as are missing directories
// above it); creation is safe against other processes doing the same, and a
// process killed while creating leaves nothing behind.
std::optional<BackplaneFile> OpenBackplaneFile(const std::string& path, FileError& error);

// The file at path as far as its status and its directory's tell, without
// opening or making anything: enough for a process that has a checked file
// mapped to know that the path still names that file and that it is still
// safe to use. A missing file or directory is an error with ENOENT.
std::optional<FileIdentity> StatBackplaneFile(const std::string& path, FileError& error);

// For `zelsim reset`: a file at path that is refused only because it is
// replaceable (see FileError) is replaced, in one step, by a new file with
// the default rack; a usable file is left as it is, a missing one created.
// Any other refused file is left alone and its error returned.
FileError ReplaceOutdatedBackplaneFile(const std::string& path);

// Maps a checked backplane file shared, over the pages at `at` or, for
// nullptr, where the system chooses; nullptr when it cannot be mapped.
BackplaneImage* MapBackplaneFile(const BackplaneFile& file, BackplaneImage* at, FileError& error);

// A shared mapping of a checked backplane file, watched by the guard (see
// MappingGuard.h) and unmapped with its owner.
class MappedBackplane {
public:
    static std::optional<MappedBackplane> Map(const BackplaneFile& file, FileError& error);

    MappedBackplane(MappedBackplane&& other) noexcept;
    MappedBackplane& operator=(MappedBackplane&& other) noexcept;
    MappedBackplane(const MappedBackplane&) = delete;
    MappedBackplane& operator=(const MappedBackplane&) = delete;
    ~MappedBackplane();

    BackplaneImage& Image() const { return *image_; }
    // True once the file was shrunk under the mapping: the image then reads
    // as zeros, and nothing read from it since the loss means anything.
    bool Lost() const { return watched_->Lost(); }

private:
    MappedBackplane(BackplaneImage* image, WatchedMapping* watched) : image_(image), watched_(watched) {}
    void Unmap();

    BackplaneImage* image_ = nullptr;
    WatchedMapping* watched_ = nullptr;
};

} // namespace zelsdk

#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Finding, creating, checking and mapping the backplane file. A file or
// directory that is not the user's own, that others can write, that is a
// symbolic link, or whose size, magic, version or tables are wrong is
// refused and left exactly as it is; nothing here ever repairs a file.

#include "BackplaneImage.h"
#include "UniqueFd.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zelsdk {

// $ZELSDK_BACKPLANE when set, else $XDG_RUNTIME_DIR/zelsdk/backplane, else
// /tmp/zelsdk-<uid>/backplane.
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
    CannotMap,
};

struct FileError {
    FileProblem problem = FileProblem::None;
    int error = 0;          // errno, where a system call failed
    std::uint64_t size = 0; // the file's size, for WrongSize
};

// What is wrong, as the end of a sentence that starts with the path:
// "is writable by others".
std::string DescribeFileError(const FileError& error);

// An open backplane file that passed every check.
struct BackplaneFile {
    UniqueFd fd;
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens the backplane file at path. When it does not exist, it is first
// created with the default rack, mode 0600, in its directory (made with mode
// 0700 when missing); creation is safe against other processes doing the same.
std::optional<BackplaneFile> OpenBackplaneFile(const std::string& path, FileError& error);

// A shared mapping of a checked backplane file, unmapped with its owner.
class MappedBackplane {
public:
    static std::optional<MappedBackplane> Map(const BackplaneFile& file, FileError& error);

    MappedBackplane(MappedBackplane&& other) noexcept;
    MappedBackplane& operator=(MappedBackplane&& other) noexcept;
    MappedBackplane(const MappedBackplane&) = delete;
    MappedBackplane& operator=(const MappedBackplane&) = delete;
    ~MappedBackplane();

    BackplaneImage& Image() const { return *image_; }
    // Gives up ownership: the mapping stays for the rest of the process.
    BackplaneImage* Release();

private:
    explicit MappedBackplane(BackplaneImage* image) : image_(image) {}

    BackplaneImage* image_ = nullptr;
};

} // namespace zelsdk

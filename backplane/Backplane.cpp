#include "Backplane.h"

#include "BackplaneFile.h"
#include "BackplaneImage.h"
#include "FileChecks.h"
#include "MappingGuard.h"
#include "RebootedBackplane.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace backplane {

namespace {

// Maps a checked backplane file shared, over the pages at `at` or, for
// nullptr, where the system chooses; nullptr when it cannot be mapped.
BackplaneImage* MapFile(const BackplaneFile& file, BackplaneImage* at, FileError& error)
{
    // MAP_FIXED replaces the old pages in one step, so the range is never free for another mapping
    // to take. Without it the address would be a mere hint.
    void* mapping = ::mmap(at, sizeof(BackplaneImage), PROT_READ | PROT_WRITE,
                           MAP_SHARED | (at != nullptr ? MAP_FIXED : 0), file.fd.Get(), 0);
    if (mapping == MAP_FAILED) {
        error = FileError{FileProblem::CannotMap, errno};
        return nullptr;
    }
    error = FileError{};
    return static_cast<BackplaneImage*>(mapping);
}

} // namespace

std::optional<Backplane> Backplane::Open(const std::string& path, FileError& error)
{
    std::optional<BackplaneFile> file = OpenBackplaneFile(path, error);
    if (!file)
        return std::nullopt;
    BackplaneImage* image = MapFile(*file, nullptr, error);
    if (image == nullptr)
        return std::nullopt;
    WatchedMapping* watched = WatchMapping(image);
    if (watched == nullptr) {
        ::munmap(image, sizeof(BackplaneImage));
        return Refuse<Backplane>(error, FileProblem::CannotMap, EMFILE);
    }
    RestartClockOfEarlierBoot(file->fd.Get(), *image);
    return Backplane(path, std::move(file->fd), file->identity, file->owner, image, watched);
}

Backplane::Backplane(std::string path, UniqueFd fd, FileIdentity identity, uid_t owner, BackplaneImage* image,
                     WatchedMapping* watched)
    : path_(std::move(path)), fd_(std::move(fd)), identity_(identity), owner_(owner), image_(image), watched_(watched)
{
}

Backplane::Backplane(Backplane&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), identity_(other.identity_), owner_(other.owner_),
      image_(std::exchange(other.image_, nullptr)), watched_(std::exchange(other.watched_, nullptr))
{
}

Backplane& Backplane::operator=(Backplane&& other) noexcept
{
    if (this != &other) {
        Unmap();
        path_ = std::move(other.path_);
        fd_ = std::move(other.fd_);
        identity_ = other.identity_;
        owner_ = other.owner_;
        image_ = std::exchange(other.image_, nullptr);
        watched_ = std::exchange(other.watched_, nullptr);
    }
    return *this;
}

Backplane::~Backplane()
{
    Unmap();
}

void Backplane::Unmap()
{
    if (image_ == nullptr)
        return;
    // The watch ends first, so it never covers addresses that the system may have handed to
    // something else.
    UnwatchMapping(*watched_);
    ::munmap(image_, sizeof(BackplaneImage));
    image_ = nullptr;
}

bool Backplane::Lost() const
{
    return watched_->Lost();
}

// The header's words read through the mapping: three loads, cheap enough
// for every open of a port.
FileError Backplane::CheckHeaderAgain() const
{
    // Tested first, because after Release the pages no longer hold the file's header and would be
    // reported as a wrong one.
    if (Lost())
        return FileError{FileProblem::CannotOpen, ENOENT};
    BackplaneHeader& header = image_->header;
    if (Shared(header.magic).load() != kBackplaneMagic)
        return FileError{FileProblem::WrongMagic};
    if (Shared(header.version).load() != kBackplaneVersion)
        return FileError{FileProblem::WrongVersion, 0, 0, true};
    if (Shared(header.imageSize).load() != sizeof(BackplaneImage))
        return FileError{FileProblem::CorruptTables};
    return FileError{};
}

// Returns nullopt while the path still names the opened file, judged by device and inode. As long
// as fd_ holds that file open its inode cannot be reused, so a file deleted and created anew
// counts as replaced. lstat does not follow a symbolic link, so a link put at the path counts as
// replaced too.
std::optional<PathChange> Backplane::ChangeAtPath() const
{
    struct stat named {};
    if (::lstat(path_.c_str(), &named) != 0) {
        if (errno == ENOENT)
            return PathChange{PathChange::Kind::Removed};
        return PathChange{PathChange::Kind::CannotLook, errno};
    }
    if (!(FileIdentity{named.st_dev, named.st_ino} == identity_))
        return PathChange{PathChange::Kind::Replaced};
    return std::nullopt;
}

// The directory's checks (its owner and mode, not a symbolic link) keep
// others from putting a file of theirs at the path. The file the path names
// now is the one checked when it was opened, and its status says it is
// still the user's it was opened for and writable by nobody else, whatever
// became of the directory since; should someone put another file at the
// path, the next open checks that one in full, its directory first. The
// user is the one of the open, not asked again: a process that changes its
// effective user goes on with the file, as its open ports do, until the
// path names another.
bool Backplane::SoundAtPath() const
{
    struct stat named {};
    if (::lstat(path_.c_str(), &named) != 0 || !(FileIdentity{named.st_dev, named.st_ino} == identity_))
        return false;
    return CheckFileStatus(named, owner_).problem == FileProblem::None &&
           CheckHeaderAgain().problem == FileProblem::None;
}

bool Backplane::CutShort() const
{
    struct stat opened {};
    return ::fstat(fd_.Get(), &opened) == 0 && static_cast<std::uint64_t>(opened.st_size) < sizeof(BackplaneImage);
}

TraceCursor Backplane::Trace() const
{
    return TraceCursor(*image_);
}

TraceBatch Backplane::WholeTrace() const
{
    return ReadWholeTrace(*image_);
}

// The lock keeps only the descriptor's number, so it must end before Release, Reopen or the
// destructor closes fd_.
std::optional<AdminLock> Backplane::LockAdmin() const
{
    return AdminLock::Acquire(fd_.Get());
}

std::optional<AdminLock> Backplane::LockAdminWithin(std::chrono::milliseconds limit) const
{
    return AdminLock::AcquireWithin(fd_.Get(), limit);
}

std::optional<ServiceClaim> Backplane::ClaimService(ServiceKind kind, std::uint32_t pid) const
{
    return ServiceClaim::Take(fd_.Get(), *image_, kind, pid);
}

std::optional<RunningService> Backplane::RunningServiceOf(ServiceKind kind) const
{
    return FindRunningService(fd_.Get(), *image_, kind);
}

std::optional<RunClaim> Backplane::ClaimSlotsForRun(const std::vector<int>& slots, std::uint32_t pid,
                                                    ClaimedSlot& held) const
{
    return RunClaim::Take(fd_.Get(), slots, pid, held);
}

void Backplane::Release()
{
    // Marked before the pages go, so that a racing call fails. Should the
    // system refuse the zero pages, the file stays mapped until Reopen.
    watched_->lost.store(1);
    ZeroMapping(image_);
    fd_ = UniqueFd();
}

bool Backplane::Reopen(const std::string& path, FileError& error)
{
    std::optional<BackplaneFile> file = OpenBackplaneFile(path, error);
    if (!file)
        return false;
    if (MapFile(*file, image_, error) == nullptr) {
        // The addresses must still hold something a racing call can touch.
        ZeroMapping(image_);
        return false;
    }
    RestartClockOfEarlierBoot(file->fd.Get(), *image_);
    path_ = path;
    fd_ = std::move(file->fd);
    identity_ = file->identity;
    owner_ = file->owner;
    watched_->lost.store(0);
    return true;
}

} // namespace backplane

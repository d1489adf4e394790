#include "BackplaneMappings.h"

#include "RebootedBackplane.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

namespace zelsdk {

namespace {

constinit std::mutex mappingsLock;

void LockForFork()
{
    mappingsLock.lock();
}

void UnlockAfterFork()
{
    mappingsLock.unlock();
}

[[maybe_unused]] const bool heldAcrossFork = ::pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork) == 0;

} // namespace

std::optional<int> BackplaneMappings::Use(const std::string& path)
{
    // One stat tells whether the path still names a file mapped already; a
    // mapped file is kept open by its mapping, so its inode number cannot
    // have passed to another file. A path refused by its status alone would
    // be refused by the full check too.
    FileError error;
    if (std::optional<FileIdentity> identity = StatBackplaneFile(path, error)) {
        if (std::optional<int> index = UseMapped(*identity))
            return index;
    } else if (error.error != ENOENT) {
        // Only a missing file or directory is made by the full open.
        return std::nullopt;
    }

    std::optional<BackplaneFile> file = OpenBackplaneFile(path, error);
    if (!file)
        return std::nullopt;
    return UseNew(path, *file);
}

std::optional<int> BackplaneMappings::UseMapped(const FileIdentity& identity)
{
    std::lock_guard hold(mappingsLock);
    ReleaseIdleOtherThan(identity);
    for (std::size_t index = 0; index < kCapacity; ++index) {
        Mapping& entry = entries_[index];
        if (entry.mapped_ && entry.identity_ == identity && !entry.Lost()) {
            ++entry.users_;
            return static_cast<int>(index);
        }
    }
    return std::nullopt;
}

void BackplaneMappings::ReleaseIdleOtherThan(const FileIdentity& current)
{
    for (Mapping& entry : entries_) {
        if (entry.mapped_ && entry.users_ == 0 && !(entry.identity_ == current))
            Release(entry);
    }
}

void BackplaneMappings::Release(Mapping& entry)
{
    entry.mapped_ = false;
    entry.releasedAt_ = ++releases_;
    // Marked before the pages go; see the header. Should the system refuse
    // the zero pages, the file stays mapped until the entry is reused.
    entry.watched_->lost.store(1);
    ZeroMapping(entry.image_);
}

std::optional<int> BackplaneMappings::UseNew(const std::string& path, const BackplaneFile& file)
{
    std::lock_guard hold(mappingsLock);
    ReleaseIdleOtherThan(file.identity);
    Mapping* chosen = nullptr;
    for (Mapping& entry : entries_) {
        // Another thread may have mapped the same file meanwhile.
        if (entry.mapped_ && entry.identity_ == file.identity && !entry.Lost()) {
            ++entry.users_;
            return static_cast<int>(&entry - entries_);
        }
        if (!entry.mapped_ && (chosen == nullptr || entry.releasedAt_ < chosen->releasedAt_))
            chosen = &entry;
    }
    // Every entry is in use, or idle on a file the path names still but
    // that failed the checks since (lost): the idle one goes.
    for (Mapping& entry : entries_) {
        if (chosen == nullptr && entry.mapped_ && entry.users_ == 0) {
            Release(entry);
            chosen = &entry;
        }
    }
    if (chosen == nullptr)
        return std::nullopt;

    FileError error;
    if (chosen->image_ == nullptr) {
        BackplaneImage* image = MapBackplaneFile(file, nullptr, error);
        WatchedMapping* watched = image != nullptr ? WatchMapping(image) : nullptr;
        if (watched == nullptr) {
            if (image != nullptr)
                ::munmap(image, sizeof(BackplaneImage));
            return std::nullopt;
        }
        chosen->image_ = image;
        chosen->watched_ = watched;
    } else {
        // Over the zero pages the entry was left with when released; should
        // that fail, the addresses must still hold something a racing call
        // can touch.
        if (MapBackplaneFile(file, chosen->image_, error) == nullptr) {
            ZeroMapping(chosen->image_);
            return std::nullopt;
        }
        chosen->watched_->lost.store(0);
    }
    RestartClockOfEarlierBoot(file.fd.Get(), *chosen->image_);
    chosen->identity_ = file.identity;
    chosen->users_ = 1;
    chosen->mapped_ = true;
    chosen->path_ = std::make_unique<std::string>(path);
    return static_cast<int>(chosen - entries_);
}

void BackplaneMappings::Unuse(int index)
{
    std::lock_guard hold(mappingsLock);
    Mapping& entry = entries_[index];
    if (--entry.users_ > 0)
        return;
    // Kept idle only for the file the path names now, and not once lost.
    struct stat named {};
    bool stillNamed =
        ::lstat(entry.path_->c_str(), &named) == 0 && FileIdentity{named.st_dev, named.st_ino} == entry.identity_;
    if (!stillNamed || entry.Lost())
        Release(entry);
}

} // namespace zelsdk

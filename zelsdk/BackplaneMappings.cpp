#include "BackplaneMappings.h"

#include "BackplanePath.h"
#include "RefusalReport.h"

#include <pthread.h>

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
    std::lock_guard hold(mappingsLock);
    if (std::optional<int> index = UseCurrent(path))
        return index;
    // The path names another file now, or none, or the current one turned
    // unusable: an idle current backplane goes.
    if (current_ != kNoEntry && entries_[current_].open && entries_[current_].users == 0)
        Release(entries_[current_]);
    backplane::FileError error;
    std::optional<int> index = UseAt(path, error);
    if (index)
        current_ = *index;
    else if (error.problem != backplane::FileProblem::None)
        ReportFirstRefusal(path, error);
    return index;
}

std::optional<int> BackplaneMappings::UseCurrent(const std::string& path)
{
    if (current_ == kNoEntry)
        return std::nullopt;
    Entry& entry = entries_[current_];
    if (!entry.open || entry.backplane->Path() != path || !entry.backplane->SoundAtPath())
        return std::nullopt;
    ++entry.users;
    return current_;
}

std::optional<int> BackplaneMappings::UseAt(const std::string& path, backplane::FileError& error)
{
    // One stat tells whether the path still names a file open already; an
    // open file's inode number cannot have passed to another file. A path
    // refused by its status alone would be refused by the full check too.
    if (std::optional<backplane::FileIdentity> identity = backplane::StatBackplaneFile(path, error)) {
        if (std::optional<int> index = UseOpen(*identity))
            return index;
    } else if (error.problem == backplane::FileProblem::WrongSize) {
        ReleaseCutShort();
        return std::nullopt;
    } else if (error.error != ENOENT) {
        // Only a missing file or directory is made by the full open.
        return std::nullopt;
    }
    // Only what the full open finds is the reason now.
    error = backplane::FileError{};
    return UseNew(path, error);
}

// A backplane in use of the file the path names, as after the path was
// given back a file it named before. Another process may have written over
// the file in place since it was opened; such a file is refused as a new
// open would refuse it.
std::optional<int> BackplaneMappings::UseOpen(const backplane::FileIdentity& identity)
{
    for (std::size_t index = 0; index < kCapacity; ++index) {
        Entry& entry = entries_[index];
        if (!entry.open || !(entry.backplane->Identity() == identity) || entry.backplane->Lost())
            continue;
        if (entry.backplane->CheckHeaderAgain().problem != backplane::FileProblem::None)
            return std::nullopt;
        ++entry.users;
        return static_cast<int>(index);
    }
    return std::nullopt;
}

// A cut that takes the file's last page fails every call at once, on the
// trace clock there (BackplaneImage.h); one within that page is met by no
// call, and is found here. Every entry open here is in use (an idle one
// went before): it stays open for its ports, which fail, until the last is
// closed.
void BackplaneMappings::ReleaseCutShort()
{
    for (Entry& entry : entries_) {
        if (entry.open && !entry.backplane->Lost() && entry.backplane->CutShort())
            entry.backplane->Release();
    }
}

void BackplaneMappings::Release(Entry& entry)
{
    entry.open = false;
    entry.releasedAt = ++releases_;
    entry.backplane->Release();
}

// The free entry released longest ago.
BackplaneMappings::Entry* BackplaneMappings::ChooseFree()
{
    Entry* chosen = nullptr;
    for (Entry& entry : entries_) {
        if (!entry.open && (chosen == nullptr || entry.releasedAt < chosen->releasedAt))
            chosen = &entry;
    }
    return chosen;
}

std::optional<int> BackplaneMappings::UseNew(const std::string& path, backplane::FileError& error)
{
    Entry* chosen = ChooseFree();
    if (chosen == nullptr)
        return std::nullopt;
    if (chosen->backplane == nullptr) {
        std::optional<backplane::Backplane> opened = backplane::Backplane::Open(path, error);
        if (!opened)
            return std::nullopt;
        chosen->backplane = new backplane::Backplane(std::move(*opened));
        chosen->calls = chosen->backplane->Calls();
    } else if (!chosen->backplane->Reopen(path, error)) {
        return std::nullopt;
    }
    chosen->users = 1;
    chosen->open = true;
    return static_cast<int>(chosen - entries_);
}

void BackplaneMappings::Unuse(int index)
{
    std::lock_guard hold(mappingsLock);
    Entry& entry = entries_[index];
    if (--entry.users > 0)
        return;
    // Kept idle only as the current backplane, and not once lost; whether
    // the path names it still is the next open's to find.
    if (index != current_ || entry.backplane->Lost())
        Release(entry);
}

} // namespace zelsdk

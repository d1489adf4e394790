/*
 * Opens the backplane file at a path, claims it for this process, and later swaps in a fresh one
 * when the path comes to name another file. Construction and Follow go through the same
 * open-and-claim step, which ends the process rather than hand back a rack without a claim. The
 * mutex guards just the copying and replacing of the shared pointer, so a caller of Current keeps
 * working on its own reference while Follow replaces the rack.
 */
#include "ClaimedRack.h"

#include "Die.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mqtt {

namespace {

std::shared_ptr<RackFile> OpenAndClaim(const std::string& path)
{
    backplane::FileError error;
    std::optional<backplane::Backplane> backplane = backplane::Backplane::Open(path, error);
    if (!backplane)
        tool::DieFailure("backplane %s %s", path.c_str(), backplane::DescribeFileError(error).c_str());
    // The backplane is moved into the shared object first, so that the claim is taken on the
    // object it will live beside and not on a local about to go.
    auto rack = std::make_shared<RackFile>(RackFile{std::move(*backplane), nullptr});
    std::optional<backplane::ServiceClaim> claim =
        rack->backplane.ClaimService(backplane::ServiceKind::Mqtt, static_cast<std::uint32_t>(::getpid()));
    if (!claim && errno == EAGAIN) {
        std::optional<backplane::RunningService> running =
            rack->backplane.RunningServiceOf(backplane::ServiceKind::Mqtt);
        tool::DieFailure("backplane %s is already published by zelmqtt pid %u", path.c_str(),
                         running ? running->pid : 0u);
    }
    if (!claim)
        tool::DieFailure("backplane %s cannot be locked for publishing: %s", path.c_str(), std::strerror(errno));
    rack->claim = std::make_unique<backplane::ServiceClaim>(std::move(*claim));
    return rack;
}

const char* ChangeText(const backplane::PathChange& change)
{
    switch (change.kind) {
    case backplane::PathChange::Kind::Removed:
        return "was removed";
    case backplane::PathChange::Kind::Replaced:
        return "was replaced";
    case backplane::PathChange::Kind::CannotLook:
        return "cannot be looked at";
    }
    return "changed";
}

} // namespace

ClaimedRack::ClaimedRack(const std::string& path) : path_(path), current_(OpenAndClaim(path)) {}

std::shared_ptr<RackFile> ClaimedRack::Current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

bool ClaimedRack::Follow()
{
    std::optional<backplane::PathChange> change = Current()->backplane.ChangeAtPath();
    if (!change)
        return false;
    tool::Report("backplane %s %s; publishing the one it names now", path_.c_str(), ChangeText(*change));
    // Opened before the lock is taken, so that Current does not wait on the file work.
    std::shared_ptr<RackFile> next = OpenAndClaim(path_);
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = std::move(next);
    return true;
}

} // namespace mqtt

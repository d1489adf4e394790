/*
 * Opens a backplane file and claims it for one kind of service, or ends the program with a
 * message. A caller opens first, then passes the open backplane to ClaimOrDie, whose messages take
 * their wording from WordsOf.
 */
#include "OpenAndClaim.h"

#include "Die.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace service {

namespace {

// What a program of the kind does to a backplane, in the words of its
// messages.
struct ServiceWords {
    const char* heldBy; // "backplane PATH is already HELD_BY pid N"
    const char* doing;  // "backplane PATH cannot be locked for DOING: ..."
};

ServiceWords WordsOf(backplane::ServiceKind kind)
{
    switch (kind) {
    case backplane::ServiceKind::ModbusServer:
        return {"served by", "serving"};
    case backplane::ServiceKind::Bridge:
        return {"bridged by", "bridging"};
    case backplane::ServiceKind::Mqtt:
        return {"published by zelmqtt", "publishing"};
    case backplane::ServiceKind::Web:
        return {"shown by zelweb", "showing"};
    }
    // Reached by a kind without a case above, so that its messages still read as sentences.
    return {"claimed by", "claiming"};
}

} // namespace

backplane::Backplane OpenBackplaneOrDie(const std::string& path)
{
    backplane::FileError error;
    std::optional<backplane::Backplane> backplane = backplane::Backplane::Open(path, error);
    if (!backplane)
        tool::DieFailure("backplane %s %s", path.c_str(), backplane::DescribeFileError(error).c_str());
    return std::move(*backplane);
}

backplane::ServiceClaim ClaimOrDie(const backplane::Backplane& backplane, backplane::ServiceKind kind)
{
    std::optional<backplane::ServiceClaim> claim = backplane.ClaimService(kind, static_cast<std::uint32_t>(::getpid()));
    if (claim)
        return std::move(*claim);
    ServiceWords words = WordsOf(kind);
    // errno is still the one ClaimService left, as WordsOf makes no call that could change it.
    // EAGAIN means that the claim is held already; any other value is reported as a failure to
    // lock.
    if (errno != EAGAIN)
        tool::DieFailure("backplane %s cannot be locked for %s: %s", backplane.Path().c_str(), words.doing,
                         std::strerror(errno));
    // This second lookup is separate from the failed claim and may find no service, for instance
    // when the holder has just ended; the message then says pid 0.
    std::optional<backplane::RunningService> running = backplane.RunningServiceOf(kind);
    tool::DieFailure("backplane %s is already %s pid %u", backplane.Path().c_str(), words.heldBy,
                     running ? running->pid : 0u);
}

} // namespace service

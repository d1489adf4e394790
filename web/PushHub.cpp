#include "PushHub.h"

#include <vector>

namespace web {

void PushHub::Broadcast(const std::shared_ptr<const std::string>& message)
{
    // A page let go while sending leaves the set, so send from a copy.
    std::vector<PushTarget*> targets(targets_.begin(), targets_.end());
    for (PushTarget* target : targets)
        if (targets_.count(target) != 0)
            target->Send(message);
}

} // namespace web

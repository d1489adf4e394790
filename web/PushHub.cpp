#include "PushHub.h"

#include <vector>

namespace web {

// A page let go while it is told leaves the set, so each goes through a
// copy of it; a page only ever lets itself go, and lives on until its
// work under way has ended, so every one in the copy is still there.
void PushHub::Broadcast(const std::shared_ptr<const std::string>& message)
{
    std::vector<PushTarget*> targets(targets_.begin(), targets_.end());
    for (PushTarget* target : targets)
        target->Send(message);
}

void PushHub::Sweep(std::chrono::steady_clock::time_point now)
{
    std::vector<PushTarget*> targets(targets_.begin(), targets_.end());
    for (PushTarget* target : targets)
        target->LetGoIfStalled(now);
}

} // namespace web

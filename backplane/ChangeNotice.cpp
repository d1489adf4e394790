#include "ChangeNotice.h"

#include "ChangeAnnouncement.h"
#include "Futex.h"
#include "MonotonicClock.h"

namespace zelsdk {

void WakeChangeWaiters(BackplaneImage& image)
{
    Shared(image.changes.count).fetch_add(1);
    FutexWakeAll(image.changes.count);
}

// Counted in before the count is read: a change that reads waiters as 0 was
// made before this, and the program's look at the slots that follows sees it.
ChangeWait::ChangeWait(ChangeNotice notice) : image_(notice.image_)
{
    Shared(image_->changes.waiters).fetch_add(1);
    seen_ = Shared(image_->changes.count).load();
}

ChangeWait::~ChangeWait()
{
    Shared(image_->changes.waiters).fetch_sub(1);
}

bool ChangeWait::Sleep(std::chrono::nanoseconds limit)
{
    std::int64_t deadline = MonotonicNs() + limit.count();
    for (;;) {
        if (Shared(image_->changes.count).load() != seen_)
            return true;
        std::int64_t left = deadline - MonotonicNs();
        if (left <= 0)
            return false;
        FutexWait(image_->changes.count, seen_, std::chrono::nanoseconds(left));
    }
}

} // namespace zelsdk

#include "ChangeNotice.h"

#include "ChangeAnnouncement.h"
#include "Futex.h"
#include "MonotonicClock.h"
#include "SlotRig.h"

namespace backplane {

void WakeChangeWaiters(BackplaneImage& image)
{
    // Of many changes that find it armed, one wakes.
    if (Shared(image.changes.armed).exchange(0) == 0)
        return;
    Shared(image.changes.count).fetch_add(1);
    FutexWakeAll(image.changes.count);
}

// The count is read before the notice is armed: a change that finds it armed
// bumps the count past what was read, and one that finds it disarmed was
// made before the arming (the program's look at the slots that follows sees
// it) or disarmed it after, bumping the count past what was read.
ChangeWait::ChangeWait(ChangeNotice notice) : image_(notice.image_), seen_(Shared(image_->changes.count).load())
{
    Shared(image_->changes.armed).store(1);
}

// A watchdog whose deadline comes first cuts the sleep short: the trip is
// a change that nobody makes until someone looks (SlotRig.h), so the waiter
// wakes then, as for a change, and its look settles it.
bool ChangeWait::Sleep(std::chrono::nanoseconds limit)
{
    std::int64_t deadline = MonotonicNs() + limit.count();
    std::optional<std::int64_t> trip = NextWatchdogDeadline(*image_);
    bool tripFirst = trip && *trip < deadline;
    if (tripFirst)
        deadline = *trip;
    for (;;) {
        if (Shared(image_->changes.count).load() != seen_)
            return true;
        std::int64_t left = deadline - MonotonicNs();
        if (left <= 0)
            return tripFirst;
        FutexWait(image_->changes.count, seen_, std::chrono::nanoseconds(left));
    }
}

} // namespace backplane

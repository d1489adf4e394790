/*
 * Gives an image kept from an earlier boot an empty trace and a new clock.
 */
#include "RebootedBackplane.h"

#include "AdminLock.h"
#include "CallTrace.h"
#include "TraceClock.h"

#include <optional>

namespace backplane {

void RestartClockOfEarlierBoot(int fd, BackplaneImage& image)
{
    if (!StartedInAnotherBoot(image.clock))
        return;
    std::optional<AdminLock> lock = AdminLock::Acquire(fd);
    if (!lock || !StartedInAnotherBoot(image.clock))
        return;
    // The trace goes first: if the program dies before the clock restarts, the next mapping still
    // finds the old clock and does both.
    CallTrace(image).Clear();
    StartTraceClock(image.clock);
}

} // namespace backplane

#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// A backplane file kept over a reboot (one not on a tmpfs, as under
// $XDG_STATE_HOME) still holds the trace clock of the earlier boot, whose
// time-stamp counter and monotonic clock both started again from zero since:
// every time the trace showed from it would be wrong. So the first program
// to map such a file in a new boot starts its clock again and empties the
// trace, whose records belong to the earlier boot. It does so under the
// admin lock, so that of two programs starting at once one does it and the
// other then finds the clock of this boot.

#include "BackplaneImage.h"

namespace backplane {

// For a file mapped at image and open as fd. When the admin lock cannot be
// had in time, the clock stays as it is and the next mapping tries again.
void RestartClockOfEarlierBoot(int fd, BackplaneImage& image);

} // namespace backplane

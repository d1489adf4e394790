#pragma once

// What the scenario runner's views of the backplane record their changes as
// in the trace (ChangeEvent.h): each step's, and the rack set up before a
// case and put back after it, are zelsim run's.

#include "ChangeEvent.h"

namespace scenario {

inline constexpr backplane::ChangeOrigin kRunOrigin{backplane::ChangeSource::Run, {}};

} // namespace scenario

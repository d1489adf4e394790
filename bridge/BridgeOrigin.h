#pragma once

// What zelbridge's own views of the backplane record their changes as in
// the trace (ChangeEvent.h), as BridgedSlots records the slots it keeps.

#include "ChangeEvent.h"

namespace bridge {

inline constexpr backplane::ChangeOrigin kBridgeOrigin{backplane::ChangeSource::Bridge, {}};

} // namespace bridge

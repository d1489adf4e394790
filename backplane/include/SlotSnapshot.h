#pragma once

// What one slot holds at one instant, as the simulator side gives it
// (SimulatorSide.h). Apart from that view, so that the operations behind it
// (SlotOperations.h) make one without reaching up to the face.

#include "Rack.h"
#include "Rig.h"
#include "SlotConfig.h"

namespace backplane {

// Everything a slot holds, the levels and each kind of latches as they stood
// at one instant, and cut to the module's channels (all 0 for an empty slot).
struct SlotSnapshot {
    SlotConfig config;
    WordPair levels;
    WordPair highLatches;
    WordPair lowLatches;
    ModuleFaults moduleFaults;
};

} // namespace backplane

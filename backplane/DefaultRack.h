#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The rack a new backplane starts with, and that a reset brings back: slot 1
// holds a 16 DI / 16 DO module, slot 2 a 32 DI / 32 DO module wired in
// loopback, slots 3 to 7 are empty; no faults.

#include "BackplaneImage.h"
#include "ConfigWord.h"

namespace backplane {

// The default config of a slot, 1 to kSlotCount.
SlotConfig DefaultSlotConfig(int slot);

// Fills a zeroed image in private memory with a valid header, a started
// trace clock and the default rack, ready to be written to a new file.
void BuildDefaultImage(BackplaneImage& image);

} // namespace backplane

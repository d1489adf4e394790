#pragma once

// The texts of the rack's wires and its modules' faults (backplane Rig.h):
// the lines zelsim status adds below the table and the pairs zelsim get adds
// to a slot's line.

#include "ToolCommon.h"

#include "Rig.h"
#include "SlotSnapshot.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zelsim {

// "DI4:high,DO2:low", "-" for none.
std::string StuckText(const backplane::StuckChannels& stuck);

// " wires=2:DO1-8>5:DI9-16 stuck=DI4:high watchdog=tripped power=off", each
// only where the slot has it, for zelsim get.
std::string RigPairs(int slot, const backplane::SlotSnapshot& snapshot, const std::vector<backplane::Wire>& wires);

// A line for each wire and each faulted module, below the status table;
// nothing for a rack with neither.
void PrintRig(std::FILE* out, ToolBackplane& backplane);

} // namespace zelsim

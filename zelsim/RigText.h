#pragma once

// The texts of the rack's wires and its modules' faults (backplane Rig.h):
// the lines zelsim status adds below the table, the pairs zelsim get adds to
// a slot's line, and the wire ends as they are typed.

#include "ToolCommon.h"

#include "Rig.h"
#include "SlotSnapshot.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zelsim {

// "2:DO1-8" and "5:DI9-16", the ends as zelsim wire takes them.
std::string DrivingEndText(const backplane::Wire& wire);
std::string DrivenEndText(const backplane::Wire& wire);

// "2:DO1-8 5:DI9-16", with " inverted" after an inverting wire.
std::string WireText(const backplane::Wire& wire);

// Why the wire was refused, naming the clash.
std::string ClashText(const backplane::WireCheck& check, const backplane::Wire& wire);

// "DI4:high,DO2:low", "-" for none.
std::string StuckText(const backplane::StuckChannels& stuck);

// " wires=2:DO1-8>5:DI9-16 stuck=DI4:high watchdog=tripped power=off", each
// only where the slot has it, for zelsim get.
std::string RigPairs(int slot, const backplane::SlotSnapshot& snapshot, const std::vector<backplane::Wire>& wires);

// A line for each wire and each faulted module, below the status table;
// nothing for a rack with neither.
void PrintRig(std::FILE* out, ToolBackplane& backplane);

} // namespace zelsim

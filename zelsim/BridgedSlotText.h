#pragma once

// What zelsim says of bridged slots, the real modules that zelbridge keeps
// in step: how status and get show them, and the refusal of the commands
// that would change what belongs to the device.

#include "Subcommand.h"
#include "ToolCommon.h"

#include <cstdio>
#include <string>

namespace zelsim {

// One line per bridged slot, after the status table: its endpoint, link
// state, time since the last good poll and last error.
void PrintBridgedSlots(std::FILE* out, ToolBackplane& backplane);

// " bridged=on link=up since_poll_ms=N endpoint=\"...\" last_error=\"...\""
// for a bridged slot, "" for any other.
std::string BridgedPairs(ToolBackplane& backplane, int slot);

// Dies with kExitBadInput, naming the bridge, when the slot is bridged.
void RefuseBridgedSlot(const Subcommand& command, ToolBackplane& backplane, int slot);

} // namespace zelsim

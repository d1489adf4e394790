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
// state, time since the last good poll and last error. The link is up
// exactly while the library's calls may use the slot; when it is down, the
// line says which part of their rule fails: the bridge does not run or
// does not beat, the device does not answer, or its last good poll is too
// old.
void PrintBridgedSlots(std::FILE* out, ToolBackplane& backplane);

// " bridged=on link=up since_poll_ms=N endpoint=\"...\" last_error=\"...\"
// down_reason=\"...\"" for a bridged slot, "" for any other; the reason is
// empty while the link is up.
std::string BridgedPairs(ToolBackplane& backplane, int slot);

// Dies with kExitBadInput, naming the bridge, when the slot is bridged.
void RefuseBridgedSlot(const Subcommand& command, ToolBackplane& backplane, int slot);

} // namespace zelsim

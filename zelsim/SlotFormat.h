#pragma once

// The texts zelsim prints: the status table, the key=value line of one slot,
// of one recorded call and of one recorded change. Words show as lowercase
// 0x hex.

#include "ToolCommon.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zelsim {

std::string FormatWord(std::uint32_t word);

// "slot=1 di_channels=16 ... loopback=off", or "slot=3 empty".
std::string SlotLine(int slot, const backplane::SlotSnapshot& snapshot);

// Seconds since the trace clock was started, to the microsecond: "12.000345".
std::string TraceTime(std::uint64_t nanoseconds);

// "time=0.120004 pid=77 tid=78 call=zel_WriteDO handle=0x101 slot=1 do_total=16 do_word=0x3 result=1"
std::string TraceLine(const backplane::CallEvent& event);

// "time=0.130002 pid=77 tid=77 event=set_di source=zelsim slot=1 di=0x5": the
// kind's own keys follow the slot (none for the rack as a whole), and a
// change made for a network client ends with client=ADDR:PORT.
std::string ChangeLine(const backplane::ChangeEvent& change);

// "dropped=12": records a full ring lost before they could be shown.
std::string DroppedLine(std::uint64_t dropped);

// The backplane's path, one row per slot and the state of the open fault.
void PrintStatus(std::FILE* out, ToolBackplane& backplane);

} // namespace zelsim

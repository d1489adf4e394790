#pragma once

// The face of the room: a window of the trace drawn as a value change dump
// (IEEE 1364 VCD, four-state), for zelsim trace --vcd and the failing cases
// of zelsim run.
//
// The file has a 1 µs timescale, time 0 at the window's start, and one
// one-bit wire per channel of each slot shown, named slot1_di3, slot1_do1
// (sigrok's reader drops scopes and GTKWave escapes a dot, so a flat name
// is the one both show alike). A wire starts at the level the slot had at
// the start and changes where the records moved it; a pulse that the levels
// never showed (pulse_di) is drawn 1 µs wide. A channel that no module has
// at a moment (taken out, or not yet put in) is x. Each program that wrote
// to a slot shown has a wire of its own, named after it and its pid
// (pumpctl_4711; see ProgramName.h), pulsed 1 µs at each write. Changes of one wire less than
// 1 µs apart show as the last of them.

#include "Rack.h"
#include "SimulatorSide.h"
#include "SlotSnapshot.h"
#include "TraceCursor.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace timeline {

// The slots as they stand when the diagram is made: the levels a slot that
// no record moved had all along.
using RackNow = std::array<backplane::SlotSnapshot, backplane::kSlotCount>;

struct DiagramWindow {
    std::uint64_t start = 0; // on the trace's clock, nanoseconds
    std::uint64_t end = 0;
    // The slots shown, 1 to 7; empty for every slot that holds a module now
    // or has a record in the window.
    std::vector<int> slots;
    // Names the caller knows for the pids of programs gone by now, before
    // any other: a scenario's program under test, "pumpctl".
    std::map<std::uint32_t, std::string> programNames;
};

// Every slot's snapshot, as SimulatorSide gives it.
RackNow SnapshotOfRack(const backplane::SimulatorSide& simulator);

// The VCD text of the window.
std::string DiagramVcd(const backplane::TraceBatch& trace, const RackNow& now, const DiagramWindow& window);

} // namespace timeline

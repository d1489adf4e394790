#pragma once

// How a slot stood at the start of a diagram's window, and how many wires
// it gets: what the records before and in the window tell, and what the
// slot holds now when they tell nothing.

#include "Diagram.h"
#include "DiagramRecords.h"

#include <cstdint>
#include <vector>

namespace timeline {

struct SlotStart {
    // The module in the slot at the start, if any, and its channels.
    bool present = false;
    int diChannels = 0;
    int doChannels = 0;
    std::uint64_t levels = 0; // packed as LevelChange's
    // The wires: as many as the most channels of a module it held in the
    // window, and never fewer than the highest channel a record shows high.
    int diWires = 0;
    int doWires = 0;
};

SlotStart SlotStartOf(int slot, const std::vector<DiagramRecord>& records, const backplane::SlotSnapshot& now,
                      const DiagramWindow& window);

} // namespace timeline

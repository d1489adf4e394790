/*
 * Copies every slot's snapshot into an array, and turns a window of the trace into VCD text by way
 * of TimelineOf and VcdText.
 */
#include "Diagram.h"

#include "SimulatorSide.h"
#include "Timeline.h"
#include "VcdText.h"

#include <cstdio>

namespace timeline {

RackNow SnapshotOfRack(const backplane::SimulatorSide& simulator)
{
    RackNow now;
    // Slots count from 1, the array from 0: slot 1 lands in now[0].
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot)
        now[slot - 1] = simulator.Snapshot(slot);
    return now;
}

std::string DiagramVcd(const backplane::TraceBatch& trace, const RackNow& now, const DiagramWindow& window)
{
    char comment[96];
    std::snprintf(comment, sizeof comment, "time 0 is %.6f s of the backplane's trace clock (zelsim trace time=)",
                  static_cast<double>(window.start) / 1e9);
    return VcdText(TimelineOf(trace, now, window), comment);
}

} // namespace timeline

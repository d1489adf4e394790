/*
 * Searches the call trace for successful writes and latch clears on slots that the scenario's rack
 * does not declare. StrayWrites returns one entry for each such slot, with a text that names the
 * process and what it did.
 */
#include "StrayWrites.h"

#include "WordText.h"

#include <algorithm>

namespace scenario {

namespace {

bool Changes(const backplane::CallEvent& event)
{
    // A call that failed is no change, and reads are passed over.
    return event.result &&
           (event.call == backplane::TracedCall::WriteDo || event.call == backplane::TracedCall::ClearDioLatch);
}

std::string ChangeText(const backplane::CallEvent& event)
{
    std::string text = "slot " + std::to_string(event.slot) + " is not in [rack], and pid " + std::to_string(event.pid);
    if (event.call == backplane::TracedCall::WriteDo)
        return text + " wrote " + HexWord(event.doWord) + " to it with zel_WriteDO";
    return text + " cleared its latches with zel_ClearDIOLatch";
}

} // namespace

std::vector<StrayWrite> StrayWrites(const backplane::Backplane& backplane, const Scenario& scenario,
                                    std::uint64_t since)
{
    std::vector<StrayWrite> strays;
    for (const backplane::CallEvent& event : backplane.WholeTrace().events) {
        // An event at exactly since still counts.
        if (event.time < since || !Changes(event) || scenario.Slot(event.slot) != nullptr)
            continue;
        // Only a slot's first stray is kept: if two processes write to slot 5, the earlier in the
        // trace is told.
        bool seen = std::any_of(strays.begin(), strays.end(),
                                [&](const StrayWrite& stray) { return stray.slot == event.slot; });
        if (!seen)
            strays.push_back(StrayWrite{event.slot, ChangeText(event)});
    }
    return strays;
}

} // namespace scenario

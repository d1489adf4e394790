/*
 * Writes out the wires, stuck channels, watchdog and power state of modules. RigPairs makes pairs
 * for one slot from data the caller has read, while PrintRig reads the backplane itself and prints
 * lines for all slots. Both leave out what is not set, and share StuckText for the channel list.
 */
#include "RigText.h"

#include "SlotFormat.h"

namespace zelsim {

namespace {

// Bit 0 is channel 1, so a high mask of 0x8 on side "DI" adds "DI4:high". The comma depends on the
// text so far, which lets a second call for "DO" carry on the same list.
void AppendStuck(std::string& text, const char* side, std::uint32_t high, std::uint32_t low)
{
    for (int channel = 1; channel <= backplane::kMaxChannels; ++channel) {
        std::uint32_t bit = 1u << (channel - 1);
        if (((high | low) & bit) == 0)
            continue;
        if (!text.empty())
            text += ',';
        // A channel set in both masks is listed once, as high.
        text += side + std::to_string(channel) + ((high & bit) != 0 ? ":high" : ":low");
    }
}

std::string WatchdogText(const backplane::ModuleFaults& faults)
{
    return std::string("watchdog ") + std::to_string(faults.watchdogTimeoutMs) + " ms safe " +
           FormatWord(faults.watchdogSafe) + " " + backplane::WatchdogStateName(faults.watchdog);
}

} // namespace

std::string StuckText(const backplane::StuckChannels& stuck)
{
    std::string text;
    AppendStuck(text, "DI", stuck.diHigh, stuck.diLow);
    AppendStuck(text, "DO", stuck.doHigh, stuck.doLow);
    return text.empty() ? "-" : text;
}

std::string RigPairs(int slot, const backplane::SlotSnapshot& snapshot, const std::vector<backplane::Wire>& wires)
{
    std::string pairs;
    std::string wireList;
    for (const backplane::Wire& wire : wires) {
        // A wire counts at either end: one from slot 2 to slot 5 shows up for both slots, and one
        // from a slot to itself shows up once.
        if (wire.fromSlot != slot && wire.toSlot != slot)
            continue;
        if (!wireList.empty())
            wireList += ',';
        wireList +=
            backplane::DrivingEndText(wire) + ">" + backplane::DrivenEndText(wire) + (wire.inverted ? ":inverted" : "");
    }
    if (!wireList.empty())
        pairs += " wires=" + wireList;
    const backplane::ModuleFaults& faults = snapshot.moduleFaults;
    if (faults.stuck.Any())
        pairs += " stuck=" + StuckText(faults.stuck);
    // Armed and tripped both show; only a watchdog that is off is left out.
    if (faults.watchdog != backplane::WatchdogState::Off)
        pairs += std::string(" watchdog=") + backplane::WatchdogStateName(faults.watchdog);
    if (faults.poweredOff)
        pairs += " power=off";
    return pairs;
}

void PrintRig(std::FILE* out, ToolBackplane& backplane)
{
    // Wires are listed once for the whole backplane, ahead of the slots, since a wire can belong
    // to two of them.
    for (const backplane::Wire& wire : backplane.Slots().Wires())
        std::fprintf(out, "wire %s\n", backplane::WireText(wire).c_str());
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot) {
        // One snapshot serves all the lines of a slot, so they describe the same reading.
        backplane::ModuleFaults faults = backplane.Slots().Snapshot(slot).moduleFaults;
        if (faults.stuck.Any())
            std::fprintf(out, "slot %d: stuck %s\n", slot, StuckText(faults.stuck).c_str());
        if (faults.watchdog != backplane::WatchdogState::Off)
            std::fprintf(out, "slot %d: %s\n", slot, WatchdogText(faults).c_str());
        if (faults.poweredOff)
            std::fprintf(out, "slot %d: power off\n", slot);
    }
}

} // namespace zelsim

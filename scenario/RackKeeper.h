#pragma once

// The rack around each case: before it, the slots the file declares are set
// up as it says (a fresh module, its words and latches 0, loopback as
// declared, no faults, uart_Open not faulted, then the declared wires);
// after it, they, the rack's wires and the open fault are put back as they
// stood before the run, latches included as far as edges can make them, a
// watchdog armed anew. Slots the file does not declare are left alone,
// unless a case wrote them. A bridged slot is the device's: only its faults
// are set and put back, and its outputs stay as the cases leave them, for
// the runner moves a real device's outputs only when a step says so.

#include "Scenario.h"

#include "Backplane.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace scenario {

class RackKeeper {
public:
    // Notes the rack as it stands now.
    explicit RackKeeper(const backplane::Backplane& backplane);

    // nullopt when done, else what stands in the way (a slot bridged that
    // the file wants simulated, say).
    std::optional<std::string> SetUp(const Scenario& scenario) const;
    // The file's slots, and the others a case wrote (StrayWrites.h).
    std::optional<std::string> Restore(const Scenario& scenario, const std::vector<int>& strayed) const;

private:
    std::optional<std::string> SetUpSlot(const RackSlot& rackSlot) const;
    void RestoreSlot(int slot) const;
    void RestoreWords(int slot, const backplane::SlotSnapshot& saved) const;
    void SetFaults(int slot, std::uint32_t faults) const;
    void RestoreModuleFaults(int slot, const backplane::ModuleFaults& faults) const;
    void RestoreWires() const;

    const backplane::Backplane& backplane_;
    std::array<backplane::SlotSnapshot, backplane::kSlotCount> saved_;
    bool savedOpenFault_ = false;
    std::vector<backplane::Wire> savedWires_;
};

} // namespace scenario

#pragma once

// A slot as the page shows it, in the push channel's JSON: the module, its
// levels and latches, and for a bridged slot whether its link serves the
// calls and, when not, why. Only what a change of the slot changes is in
// it (no ages), so that two reports of an unchanged slot are equal.

#include "BridgedSlots.h"
#include "SlotSnapshot.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace web {

// Why a bridged slot's calls fail now, by the rule they apply; empty
// while they may use it.
std::string LinkDownReason(const backplane::BridgedSlotView& view);

// {"slot": 1, "present": true, "di_channels": 16, "do_channels": 16,
//  "bridged": false, "loopback": false, "faults": ["read"], "link": "none",
//  "why": "", "endpoint": "", "di": 5, "do": 0, "di_high": 5, "do_high": 0,
//  "di_low": 0, "do_low": 0}; link "up" or "down" for a bridged slot.
nlohmann::json SlotJson(int slot, const backplane::SlotSnapshot& snapshot,
                        const std::optional<backplane::BridgedSlotView>& bridged);

} // namespace web

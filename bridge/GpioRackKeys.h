#pragma once

// The keys of a rack slot with transport "gpio", read from its [slot.N]
// table and checked for type and range: the chip, the line lists (1-32
// entries each, no entry twice) and how the lines are requested. Whether the lines are on the chip is checked apart
// (GpioRackCheck.h), for the chip may be absent while the file is read.

#include "GpioSlot.h"

#include "ConfigTable.h"

#include <optional>
#include <span>

namespace bridge {

inline constexpr const char* kGpioKeys[] = {"chip",          "di_lines", "do_lines", "di_active_low",
                                            "do_active_low", "di_bias",  "do_drive", "do_initial"};

std::optional<tool::ConfigProblem> ReadGpioKeys(tool::ConfigTable& table, GpioSlot& gpio);

} // namespace bridge

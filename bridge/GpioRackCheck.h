#pragma once

// The checks of a rack's gpio slots against the chips that are present:
// every line entry must be on its chip (a name that the chip has, an offset
// within it), and no line may serve twice, in one slot or across slots. A
// chip that is not present is not checked (its entries are then compared
// as written); --check says which, and zelbridge requests its lines once it
// comes.

#include "RackFile.h"

#include "ConfigProblem.h"

#include <optional>
#include <string>
#include <vector>

namespace bridge {

std::optional<tool::ConfigProblem> CheckGpioLines(const std::vector<RackFileSlot>& slots);

// One line for each gpio slot whose chip is not present now, or cannot be
// opened.
std::vector<std::string> AbsentGpioChips(const std::vector<RackFileSlot>& slots);

// The first line of the rack's gpio slots that another program holds,
// naming that program: "slot 3: line 2 of gpiochip1 (...) is held by
// gpioset"; nullopt when every line is free (or its chip is absent).
std::optional<std::string> HeldGpioLine(const std::vector<RackFileSlot>& slots);

} // namespace bridge

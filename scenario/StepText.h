#pragma once

// A step as its line in the reports shows it, close to how the file says
// it: "set_di slot 1 word 0x1", "expect slot 1 do & 0x1 = 0x1 within 200 ms".

#include "Scenario.h"

#include <string>

namespace scenario {

std::string StepText(const Scenario& scenario, const Step& step);

} // namespace scenario

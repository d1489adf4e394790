#pragma once

// Runs one step of a case: drives the rack as the simulator or as another
// program would (set_di, pulse_di, fault, clear_latches, write_do), waits,
// or checks an expectation.

#include "CaseContext.h"

namespace scenario {

StepOutcome RunStep(CaseContext& context, const Step& step);

} // namespace scenario

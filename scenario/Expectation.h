#pragma once

// An expect step: a slot's word under a mask, the program's state or a text
// in its output, looked at every kLookPeriod. within_ms is met as soon as it
// holds; for_ms then requires it to hold throughout, and for a slot's inputs
// or outputs a change that came and went between two looks fails it too:
// the edge shows in the slot's latches, and a write of the program's in the
// call trace, when the latch was already set.

#include "CaseContext.h"

namespace scenario {

StepOutcome CheckExpect(CaseContext& context, const Expect& expect);

} // namespace scenario

#pragma once

// An expect step: a slot's word under a mask (SlotCondition.h), the
// program's state or a text in its output, looked at every kLookPeriod.
// within_ms is met as soon as it holds; a look that found it holding only
// well past the deadline (the runner was kept from looking) passes only when
// a record tells it came in time. for_ms then requires it to hold
// throughout, and for a slot's inputs or outputs a change that came and went
// between two looks fails it too.

#include "CaseContext.h"

namespace scenario {

StepOutcome CheckExpect(CaseContext& context, const Expect& expect);

} // namespace scenario

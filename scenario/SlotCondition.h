#pragma once

// An expectation on a slot's word under a mask, looked at through the module
// side as a program reads it, with the backplane's call trace as the witness
// of what the looks cannot see.
//
// A hold fails on any change of its channels between two looks: an edge of
// either kind latched since the last look (or since a clear the trace shows,
// which would have emptied the latches of an earlier one), a traced
// zel_WriteDO that set them to another level (outputs, or the outputs that
// inputs follow in loopback), or a traced zel_ReadDIO that saw them at
// another level. A channel latched both ways before the hold, whose latches
// a program never clears, has only the trace to tell.
//
// A look that met the word late is judged by the traced writes that made it
// what the look found. Inputs the simulator or a device drives, and the
// latches, change with no record of when: such a look cannot be judged.

#include "Condition.h"

#include <memory>

namespace scenario {

std::unique_ptr<Condition> MakeSlotCondition(CaseContext& context, const SlotExpect& expect);

} // namespace scenario

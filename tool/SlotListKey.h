#pragma once

// A key of a settings file that lists slots, such as slots = [1, 2, 4]
// (zelmqtt's slots to publish, zelweb's to show): each 1 to the rack's
// count, each once, the list not empty, with the same words in every file.

#include "ConfigProblem.h"
#include "ConfigTable.h"

#include <optional>
#include <set>

namespace tool {

// An absent key leaves slots as they were; a given one replaces them.
std::optional<ConfigProblem> ReadSlotList(ConfigTable& table, const char* key, int slotCount, std::set<int>& slots);

} // namespace tool

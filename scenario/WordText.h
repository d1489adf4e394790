#pragma once

// How the runner's reports write words and what they name.

#include "Scenario.h"

#include <cstdint>
#include <string>

namespace scenario {

// Lowercase 0x hex, as zelsim prints words: "0x1f".
std::string HexWord(std::uint32_t word);

// The file's key for the word: "do", "di_high".
const char* SlotWordName(SlotWord word);

} // namespace scenario

/*
 * Gives a 32-bit word as lowercase hex text and a SlotWord as its fixed key.
 */
#include "WordText.h"

#include <cstdio>

namespace scenario {

std::string HexWord(std::uint32_t word)
{
    // The longest result, "0xffffffff", is ten characters plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", word);
    return text;
}

const char* SlotWordName(SlotWord word)
{
    switch (word) {
    case SlotWord::Di:
        return "di";
    case SlotWord::Do:
        return "do";
    case SlotWord::DiHigh:
        return "di_high";
    case SlotWord::DiLow:
        return "di_low";
    case SlotWord::DoHigh:
        return "do_high";
    case SlotWord::DoLow:
        return "do_low";
    }
    return "?";
}

} // namespace scenario

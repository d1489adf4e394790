#pragma once

// Fuzzer bytes read as the UTF-16 code units of a field text, two bytes per
// unit, low byte first; an odd last byte is dropped.

#include <cstddef>
#include <cstdint>
#include <string>

inline std::u16string FieldTextFromBytes(const std::uint8_t* data, std::size_t size)
{
    std::u16string text;
    for (std::size_t at = 0; at + 1 < size; at += 2)
        text.push_back(static_cast<char16_t>(data[at] | (data[at + 1] << 8)));
    return text;
}

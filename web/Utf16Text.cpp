/*
 * Converts text between UTF-8 and UTF-16 one code point at a time: each direction decodes a point
 * from its input and hands it to the appender for the other encoding. Nothing is reported as an
 * error.
 */
#include "Utf16Text.h"

#include <cstdint>

namespace web {

namespace {

void AppendUtf16(char32_t point, std::u16string& text)
{
    if (point < 0x10000) {
        text += static_cast<char16_t>(point);
        return;
    }
    point -= 0x10000;
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00.
    text += static_cast<char16_t>(0xD800 + (point >> 10));
    text += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
}

void AppendUtf8(char32_t point, std::string& text)
{
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | (point >> 6));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        // U+20AC becomes E2 82 AC: four bits in the lead byte, then six in each that follows.
        text += static_cast<char>(0xE0 | (point >> 12));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (point >> 18));
        text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

} // namespace

std::u16string Utf16Of(std::string_view utf8)
{
    std::u16string text;
    for (std::size_t at = 0; at < utf8.size();) {
        auto lead = static_cast<std::uint8_t>(utf8[at]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift keeps the lead byte's payload bits: for 0xE2, length is 3 and the mask 0x0F,
        // which leaves 2. The input must be well-formed, as continuation bytes are not checked.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int next = 1; next < length && at + static_cast<std::size_t>(next) < utf8.size(); ++next)
            point = (point << 6) | (static_cast<std::uint8_t>(utf8[at + static_cast<std::size_t>(next)]) & 0x3F);
        AppendUtf16(point, text);
        at += static_cast<std::size_t>(length);
    }
    return text;
}

std::string Utf8Of(std::u16string_view utf16)
{
    std::string text;
    for (std::size_t at = 0; at < utf16.size(); ++at) {
        char32_t unit = utf16[at];
        bool high = unit >= 0xD800 && unit < 0xDC00;
        // Only a high surrogate with a low one right after it makes a pair, and ++at then consumes
        // the low one. After an unpaired high, the next unit is still handled in its own round.
        if (high && at + 1 < utf16.size() && utf16[at + 1] >= 0xDC00 && utf16[at + 1] < 0xE000) {
            AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (utf16[++at] - 0xDC00), text);
        } else if (unit >= 0xD800 && unit < 0xE000) {
            AppendUtf8(0xFFFD, text);
        } else {
            AppendUtf8(unit, text);
        }
    }
    return text;
}

} // namespace web

#include "XmlText.h"

#include <optional>

namespace scenario {

namespace {

constexpr char kReplacement[] = "\xef\xbf\xbd"; // U+FFFD

// One character of the text, or the bytes of a sequence that is none.
struct Decoded {
    std::size_t length = 1;
    std::optional<char32_t> character;
};

bool IsContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) >> 6) == 0x2;
}

// The bytes of a UTF-8 sequence that begins with lead, or 0 for a byte
// that begins none.
std::size_t SequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
}

// The smallest character each length may encode; one below it is overlong.
char32_t ShortestFor(std::size_t length)
{
    return length == 2 ? 0x80 : length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
}

// A lead and its continuation bytes, as many as it has; what they encode
// only when they are all there and the shortest form of a code point.
Decoded Decode(const std::string& text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = SequenceLength(lead);
    if (length == 0)
        return {};
    char32_t character = length == 1 ? lead : lead & (0x7f >> length);
    Decoded decoded;
    for (; decoded.length < length; ++decoded.length) {
        if (at + decoded.length == text.size() || !IsContinuation(text[at + decoded.length]))
            return decoded;
        character = character << 6 | (static_cast<unsigned char>(text[at + decoded.length]) & 0x3f);
    }
    bool surrogate = character >= 0xd800 && character <= 0xdfff;
    if (character >= ShortestFor(length) && character <= 0x10ffff && !surrogate)
        decoded.character = character;
    return decoded;
}

// XML 1.0's Char: tab, newline, carriage return, and the code points from
// U+0020 but the surrogates, U+FFFE and U+FFFF.
bool IsXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           c >= 0x10000;
}

// The markup characters as references; a carriage return too, which a
// parser would otherwise read as a newline.
const char* Reference(char32_t c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\r':
        return "&#13;";
    default:
        return nullptr;
    }
}

} // namespace

std::string XmlText(const std::string& text)
{
    std::string xml;
    for (std::size_t at = 0; at < text.size();) {
        Decoded decoded = Decode(text, at);
        if (!decoded.character || !IsXmlCharacter(*decoded.character))
            xml += kReplacement;
        else if (const char* reference = Reference(*decoded.character))
            xml += reference;
        else
            xml.append(text, at, decoded.length);
        at += decoded.length;
    }
    return xml;
}

} // namespace scenario

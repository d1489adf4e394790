// Checks the DO text scan against the C library's sscanf("%lx") on the byte
// buffer the panel scans: the first 19 code units, ending at the first one
// above 0xFF. Digits whose value passes 32 bits must give no word.

#include "FieldFormats.h"
#include "FuzzInput.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::string ScanBuffer(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text.substr(0, 19)) {
        if (unit > 0xFF)
            break;
        bytes.push_back(static_cast<char>(unit));
    }
    return bytes;
}

bool StartsNegative(const char* bytes)
{
    while (std::isspace(static_cast<unsigned char>(*bytes)))
        ++bytes;
    return *bytes == '-';
}

// The value of the scanned digits, ignoring the sign, or nothing when it
// passes 32 bits.
std::optional<std::uint32_t> Magnitude(const char* bytes)
{
    errno = 0;
    const unsigned long long value = std::strtoull(bytes, nullptr, 16);
    const unsigned long long magnitude = StartsNegative(bytes) ? 0 - value : value;
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(magnitude);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string text = FieldTextFromBytes(data, size);
    const std::string bytes = ScanBuffer(text);

    std::optional<std::uint32_t> expected;
    if (Magnitude(bytes.c_str())) {
        unsigned long scanned = 0;
        std::sscanf(bytes.c_str(), "%lx", &scanned);
        expected = static_cast<std::uint32_t>(scanned);
    }

    if (ParseHexDo(text) != expected)
        std::abort();
    return 0;
}

// Checks the decimal field conversion against the C library's wcstol on the
// same text, clamped to the int32 range as the panel reads out-of-range
// values.

#include "FieldFormats.h"
#include "FuzzInput.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string text = FieldTextFromBytes(data, size);

    std::wstring wide(text.begin(), text.end());
    const long converted = std::wcstol(wide.c_str(), nullptr, 10);
    const long expected =
        std::clamp<long>(converted, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());

    if (ParseDec(text) != expected)
        std::abort();
    return 0;
}

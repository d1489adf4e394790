#pragma once

// Internal to the framework: conversions between the UTF-16 texts of
// templates and fields and Qt's strings, which are UTF-16 too.

#include <QString>

#include <string>
#include <string_view>

inline QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string ToU16String(const QString& text)
{
    return text.toStdU16String();
}

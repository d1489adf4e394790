/*
 * Writes a gpio slot and its line entries as short text for messages and display. List order is
 * kept, since an entry's place is its channel.
 */
#include "GpioSlot.h"

namespace bridge {

namespace {

// Offsets in a row as runs ("0-3,8"), names one by one.
std::string LinesText(const std::vector<GpioLineRef>& lines)
{
    std::string text;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const unsigned* offset = std::get_if<unsigned>(&lines[at].line);
        std::size_t end = at;
        // Grows the run while each offset is one above the last: 0,1,2,3,8 gives "0-3,8", but
        // 3,2,1 stays as it is.
        while (offset != nullptr && end + 1 < lines.size()) {
            const unsigned* next = std::get_if<unsigned>(&lines[end + 1].line);
            if (next == nullptr || *next != *offset + (end + 1 - at))
                break;
            ++end;
        }
        if (!text.empty())
            text += ",";
        text += offset != nullptr ? std::to_string(*offset) : std::get<std::string>(lines[at].line);
        // Two in a row are written "4,5"; a dash needs three.
        if (end > at + 1)
            text += "-" + std::to_string(std::get<unsigned>(lines[end].line));
        else if (end == at + 1)
            text += "," + std::to_string(std::get<unsigned>(lines[end].line));
        // The loop's own step then moves past the run.
        at = end;
    }
    return text;
}

} // namespace

std::string GpioLineRef::Text() const
{
    // Quotes keep a line named 3 apart from offset 3.
    if (const unsigned* offset = std::get_if<unsigned>(&line))
        return std::to_string(*offset);
    return "\"" + std::get<std::string>(line) + "\"";
}

std::string GpioSlot::EndpointText() const
{
    std::string text = "gpio " + chip;
    if (!diLines.empty())
        text += " di " + LinesText(diLines);
    if (!doLines.empty())
        text += " do " + LinesText(doLines);
    return text;
}

} // namespace bridge

#include "RackFileWords.h"

#include <algorithm>
#include <vector>

namespace bridge {

namespace {

// The edits (a letter changed, added, dropped, or two swapped) that make
// one word of the other.
std::size_t EditDistance(std::string_view from, std::string_view to)
{
    std::vector<std::vector<std::size_t>> distance(from.size() + 1, std::vector<std::size_t>(to.size() + 1));
    for (std::size_t i = 0; i <= from.size(); ++i)
        distance[i][0] = i;
    for (std::size_t j = 0; j <= to.size(); ++j)
        distance[0][j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        for (std::size_t j = 1; j <= to.size(); ++j) {
            std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
            distance[i][j] =
                std::min({distance[i - 1][j] + 1, distance[i][j - 1] + 1, distance[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1])
                distance[i][j] = std::min(distance[i][j], distance[i - 2][j - 2] + 1);
        }
    }
    return distance[from.size()][to.size()];
}

// Line number `line` (from 1) of the text, without its newline.
std::string_view LineText(std::string_view text, int line)
{
    for (int at = 1; at < line && !text.empty(); ++at) {
        std::size_t end = text.find('\n');
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return text.substr(0, text.find('\n'));
}

std::string_view Trimmed(std::string_view text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The key a line sets, "host" of `host = "10.0.0.2`; empty for any other line.
std::string_view KeyOf(std::string_view line)
{
    std::size_t equals = line.find('=');
    return equals == std::string_view::npos ? std::string_view() : Trimmed(line.substr(0, equals));
}

// The slot a table header names, "4" of [slot."4"], read by the parser
// from the header alone; nullopt for any other line.
std::optional<std::string> HeaderSlot(std::string_view line)
{
    try {
        toml::table header = toml::parse(line);
        const toml::table* slots = header["slot"].as_table();
        if (slots != nullptr && slots->size() == 1)
            return std::string(slots->begin()->first.str());
    } catch (const toml::parse_error&) {
    }
    return std::nullopt;
}

// "KEY: HINT (the parser's words)", or the hint alone for a line without a key.
std::string Hinted(std::string_view key, const char* hint, std::string_view words)
{
    std::string text = key.empty() ? "" : std::string(key) + ": ";
    return text + hint + " (" + std::string(words) + ")";
}

} // namespace

std::string UnknownKeyText(std::string_view key, std::span<const std::string_view> known)
{
    const std::size_t nearEnough = key.size() <= 4 ? 1 : 2;
    std::string_view nearest;
    std::size_t nearestDistance = nearEnough + 1;
    for (std::string_view candidate : known) {
        if (std::size_t distance = EditDistance(key, candidate); distance < nearestDistance) {
            nearest = candidate;
            nearestDistance = distance;
        }
    }
    std::string text = "unknown key '" + std::string(key) + "'";
    if (!nearest.empty())
        text += " (did you mean '" + std::string(nearest) + "'?)";
    return text;
}

// A table defined twice is worded by the parser from its key as written,
// which comes out garbled for a quoted key ('slot."4"4"'), so it is said
// from the slot number instead; a string left open is worded by what the
// parser met in its place, a bare word by the boolean it could not be.
std::string PlainParseError(const toml::parse_error& error, std::string_view text)
{
    std::string_view words = error.description();
    std::string_view line = LineText(text, static_cast<int>(error.source().begin.line));
    if (words.find("cannot redefine existing table") != std::string_view::npos) {
        if (std::optional<std::string> slot = HeaderSlot(line))
            return "[slot." + *slot + "] is defined twice";
    }
    if (words.starts_with("Error while parsing string") || words.starts_with("Error while parsing literal string"))
        return Hinted(KeyOf(line), "unterminated string?", words);
    if (words.starts_with("Error while parsing boolean"))
        return Hinted(KeyOf(line), "a text needs quotes?", words);
    return std::string(words);
}

} // namespace bridge

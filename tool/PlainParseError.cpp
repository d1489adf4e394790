#include "PlainParseError.h"

#include <optional>

namespace tool {

namespace {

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

// A key as a header would need it written: bare where it can be, else quoted.
std::string HeaderKey(std::string_view key)
{
    bool bare = !key.empty() && key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                      "0123456789_-") == std::string_view::npos;
    return bare ? std::string(key) : "\"" + std::string(key) + "\"";
}

// The table a header line names, "slot.4" of [slot."4"], read by the
// parser from the header alone; nullopt for any other line.
std::optional<std::string> HeaderTable(std::string_view line)
{
    try {
        toml::table header = toml::parse(line);
        std::string name;
        const toml::table* table = &header;
        while (table->size() == 1 && table->begin()->second.is_table()) {
            name += (name.empty() ? "" : ".") + HeaderKey(table->begin()->first.str());
            table = table->begin()->second.as_table();
        }
        if (!name.empty() && table->empty())
            return name;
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

// A table defined twice is worded by the parser from its key as written,
// which comes out garbled for a quoted key ('slot."4"4"'), so it is said
// from the header as parsed instead; a string left open is worded by what
// the parser met in its place, a bare word by the boolean or the value it
// could not be, a key set twice as redefining what the first one set.
std::string PlainParseError(const toml::parse_error& error, std::string_view text)
{
    std::string_view words = error.description();
    std::string_view line = LineText(text, static_cast<int>(error.source().begin.line));
    if (words.find("cannot redefine existing table") != std::string_view::npos) {
        if (std::optional<std::string> table = HeaderTable(line))
            return "[" + *table + "] is defined twice";
    }
    if (words.starts_with("Error while parsing string") || words.starts_with("Error while parsing literal string"))
        return Hinted(KeyOf(line), "unterminated string?", words);
    if (words.starts_with("Error while parsing key-value pair: cannot redefine existing"))
        return Hinted(KeyOf(line), "set twice?", words);
    if (words.starts_with("Error while parsing boolean") ||
        words.starts_with("Error while parsing value: could not determine value type"))
        return Hinted(KeyOf(line), "a text needs quotes?", words);
    return std::string(words);
}

} // namespace tool

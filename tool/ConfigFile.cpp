#include "ConfigFile.h"

#include "OwnFile.h"
#include "PlainParseError.h"

#include <string_view>

namespace tool {

namespace {

constexpr char kNulRefused[] = " must not hold NUL (\\u0000)";

// The first string or key in node that holds a NUL, named by key when the
// string is node or an entry of it. A string of these files ends as a C
// string (an argument, a variable of the environment, a path, a host name,
// a topic) where a NUL would cut it, and what came before it would be used
// in its place, silently. No file needs one, so a file with one is refused,
// whatever reader it is for and however that reader takes its strings.
std::optional<ConfigProblem> NulProblem(const toml::node& node, std::string_view key)
{
    if (const toml::value<std::string>* text = node.as_string()) {
        if (text->get().find('\0') != std::string::npos)
            return ProblemAt(node, std::string(key) + kNulRefused);
    } else if (const toml::array* array = node.as_array()) {
        for (const toml::node& entry : *array) {
            if (std::optional<ConfigProblem> problem = NulProblem(entry, key))
                return problem;
        }
    } else if (const toml::table* table = node.as_table()) {
        for (auto&& [entryKey, entry] : *table) {
            if (entryKey.str().find('\0') != std::string_view::npos)
                return ConfigProblem{static_cast<int>(entryKey.source().begin.line),
                                     std::string("a key") + kNulRefused};
            if (std::optional<ConfigProblem> problem = NulProblem(entry, entryKey.str()))
                return problem;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ReadConfigText(const std::string& path, const std::string& text, const ConfigReader& read)
{
    std::optional<ConfigProblem> problem;
    try {
        toml::table root = toml::parse(text, path);
        problem = NulProblem(root, "");
        if (!problem)
            problem = read(root);
    } catch (const toml::parse_error& parseError) {
        problem = ConfigProblem{static_cast<int>(parseError.source().begin.line), PlainParseError(parseError, text)};
    }
    if (!problem)
        return std::nullopt;
    return path + ":" + std::to_string(problem->line) + ": " + problem->text;
}

std::optional<std::string> ReadOwnConfigFile(const std::string& path, const ConfigReader& read)
{
    std::string problem;
    std::optional<std::string> text = ReadOwnFile(path, problem);
    if (!text)
        return path + ": " + problem;
    return ReadConfigText(path, *text, read);
}

} // namespace tool

#include "ConfigFile.h"

#include "OwnFile.h"
#include "PlainParseError.h"

namespace tool {

std::optional<std::string> ReadConfigText(const std::string& path, const std::string& text, const ConfigReader& read)
{
    std::optional<ConfigProblem> problem;
    try {
        toml::table root = toml::parse(text, path);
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

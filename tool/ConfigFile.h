#pragma once

// A file of the user's settings in TOML (zelbridge's rack file, zelmqtt's
// configuration, a scenario of zelsim run) parsed and handed to its reader.
// A file with any error is refused whole, in one line that names the file,
// the line and the problem, so that nothing is started from half a file. A
// NUL (\u0000) in any of its strings or keys is such an error, for every
// file alike, before its reader sees it.

#include "ConfigProblem.h"

#include <toml++/toml.h>

#include <functional>
#include <optional>
#include <string>

namespace tool {

// What a reader makes of the file's top table: nullopt when it took it.
using ConfigReader = std::function<std::optional<ConfigProblem>(const toml::table& root)>;

// The text, read from path, parsed and read; the error "PATH:LINE:
// problem" when either fails, the parser's words made plain.
std::optional<std::string> ReadConfigText(const std::string& path, const std::string& text, const ConfigReader& read);

// The same for the user's own file (OwnFile.h), "PATH: problem" when that
// is refused.
std::optional<std::string> ReadOwnConfigFile(const std::string& path, const ConfigReader& read);

// A program's settings from the user's own file at path: config (its
// defaults) as read changes it; nullopt with error when the file is refused.
template <typename Config>
std::optional<Config> LoadOwnConfig(const std::string& path, Config config,
                                    std::optional<ConfigProblem> (*read)(const toml::table& root, Config& config),
                                    std::string& error)
{
    if (std::optional<std::string> problem =
            ReadOwnConfigFile(path, [&](const toml::table& root) { return read(root, config); })) {
        error = *problem;
        return std::nullopt;
    }
    return config;
}

} // namespace tool

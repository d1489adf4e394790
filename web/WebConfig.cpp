/*
 * Turns the TOML configuration into a checked WebConfig. Loading starts from the defaults, lets
 * ReadConfig overwrite them key by key, and then checks the rules that span several keys. The
 * first problem ends the reading and carries the line it belongs to.
 */
#include "WebConfig.h"

#include "ListenEndpoint.h"

#include "ConfigFile.h"
#include "ConfigTable.h"
#include "Rack.h"
#include "SlotListKey.h"
#include "UserPaths.h"

#include <toml++/toml.h>

#include <cstdint>

namespace web {

namespace {

using tool::ConfigProblem;
using tool::ConfigTable;

std::optional<ConfigProblem> ReadListen(ConfigTable& table, WebConfig& config)
{
    std::string text;
    if (std::optional<ConfigProblem> problem = table.Text("listen", text))
        return problem;
    if (text.empty())
        return std::nullopt;
    // The line is kept before the address is parsed, as both a bad address here and
    // ExposureProblem's refusal in ReadConfig point to it.
    config.listenLine = table.LineOfKey("listen");
    std::string problem;
    std::optional<boost::asio::ip::tcp::endpoint> endpoint = ParseListenEndpoint(text, problem);
    if (!endpoint)
        return ConfigProblem{config.listenLine, "listen " + problem};
    config.listen = *endpoint;
    return std::nullopt;
}

std::optional<ConfigProblem> CheckTls(const ConfigTable& table, const WebConfig& config)
{
    // Exactly one of the two being set is the error, and the line named is that of the key that is
    // there: with tls_key alone, tls_cert is empty and the tls_key line is reported.
    if (config.tlsCert.empty() != config.tlsKey.empty())
        return ConfigProblem{table.LineOfKey(config.tlsCert.empty() ? "tls_key" : "tls_cert"),
                             "tls_cert and tls_key go together"};
    std::optional<ConfigProblem> problem;
    if ((problem = table.Unreadable("tls_cert", config.tlsCert)) ||
        (problem = table.Unreadable("tls_key", config.tlsKey)))
        return problem;
    return std::nullopt;
}

// Every key is read before any is refused as unknown, and an unknown one
// before the checks of how the keys go together.
std::optional<ConfigProblem> ReadConfig(const toml::table& root, WebConfig& config)
{
    ConfigTable table(root);
    std::optional<ConfigProblem> problem;
    // The || chain stops at the first reader that returns a problem, so config may be partly
    // filled when this fails. A session may last at most 7 * 24 * 60 = 10080 minutes, a week.
    if ((problem = ReadListen(table, config)) || (problem = table.Text("tls_cert", config.tlsCert)) ||
        (problem = table.Text("tls_key", config.tlsKey)) || (problem = table.Text("users_file", config.usersFile)) ||
        (problem = table.Flag("allow_plaintext", config.allowPlaintext)) ||
        (problem = table.Flag("read_only", config.readOnly)) ||
        (problem = tool::ReadSlotList(table, "slots", backplane::kSlotCount, config.slots)) ||
        (problem = table.Integer("session_minutes", 1, 7 * 24 * 60, config.sessionMinutes)) ||
        (problem = table.Integer("max_clients", 1, 4096, config.maxClients)) || (problem = table.UnknownKey()) ||
        (problem = CheckTls(table, config)))
        return problem;
    config.usersFileLine = table.LineOfKey("users_file");
    // This comes last because it weighs listen, the TLS files and allow_plaintext together,
    // whatever their order in the file.
    if (std::optional<std::string> exposure = ExposureProblem(config))
        return ConfigProblem{config.listenLine, *exposure};
    return std::nullopt;
}

} // namespace

bool WebConfig::LoginNeeded() const
{
    return !IsLoopback(listen) || !usersFile.empty();
}

std::string DefaultConfigPath()
{
    return tool::ConfigHome() + "/zelsdk/web.toml";
}

WebConfig DefaultWebConfig()
{
    WebConfig config;
    // A plain WebConfig has an empty slot set and shows no slot, so a configuration must start
    // here to have them all.
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot)
        config.slots.insert(slot);
    return config;
}

std::optional<std::string> ExposureProblem(const WebConfig& config)
{
    // One of the three is enough: a loopback address, a certificate, or the user's explicit
    // consent to plain text.
    if (IsLoopback(config.listen) || config.Tls() || config.allowPlaintext)
        return std::nullopt;
    return "listening on " + FormatEndpoint(config.listen) +
           ", beyond loopback, needs TLS (tls_cert and tls_key), or allow_plaintext = true";
}

std::optional<WebConfig> LoadWebConfig(const std::string& path, std::string& error)
{
    // The defaults are in place before reading, so keys the file leaves out keep them.
    WebConfig config = DefaultWebConfig();
    config.path = path;
    return tool::LoadOwnConfig(path, config, ReadConfig, error);
}

} // namespace web

/*
 * Builds the settings in layers: defaults derived from the host name, then the keys of the TOML
 * file, then values and checks that depend on several keys together. LoadMqttConfig fills in the
 * defaults and passes ReadConfig to the shared loader, which works on that same object. The
 * readers and checks return the first problem they meet, with its line, and an empty optional when
 * there is none. The order in ReadConfig matters, because the client id and the port take their
 * defaults from keys read earlier.
 */
#include "MqttConfig.h"

#include "SecretFile.h"

#include "ConfigFile.h"
#include "ConfigTable.h"
#include "Rack.h"
#include "SlotListKey.h"
#include "UserPaths.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace mqtt {

namespace {

using tool::ConfigProblem;
using tool::ConfigTable;

std::string HostName()
{
    char name[256] = {};
    // One byte less than the buffer is offered, so the last stays zero and the name is terminated
    // even if it had to be cut.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

// Unique per rack as the prefix is: racks on one host that shared an id
// would take the broker's session from each other, and with it each
// other's commands.
std::string DefaultClientId(const std::string& prefix)
{
    return "zelmqtt-" + prefix;
}

// A topic level that a broker takes as it is: no wildcards, no separators.
std::string TopicLevel(std::string_view text)
{
    // The host name becomes a single level of the default prefix: "lab/3+b" turns into "lab_3_b",
    // where a slash left in would add a level.
    std::string level;
    for (char c : text)
        level += (c == '/' || c == '+' || c == '#') ? '_' : c;
    return level;
}

std::optional<ConfigProblem> CheckPrefix(const ConfigTable& table, const std::string& prefix)
{
    int line = table.LineOfKey("prefix");
    if (prefix.find_first_of("+#") != std::string::npos)
        return ConfigProblem{line, "prefix must not hold the wildcards + or #"};
    if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string::npos)
        return ConfigProblem{line, "prefix must not start or end with /, nor have an empty level"};
    if (prefix.front() == '$')
        return ConfigProblem{line, "prefix must not start with $, which brokers keep for themselves"};
    return std::nullopt;
}

std::optional<ConfigProblem> CheckTls(const ConfigTable& table, const MqttConfig& config)
{
    // TLS is switched on by tls_ca alone, so a certificate or key without it would go unused over
    // a plain connection. The line reported is that of tls_cert if it is set, else that of
    // tls_key.
    if ((!config.tlsCert.empty() || !config.tlsKey.empty()) && config.tlsCa.empty())
        return ConfigProblem{table.LineOfKey(config.tlsCert.empty() ? "tls_key" : "tls_cert"),
                             "a client certificate needs tls_ca, the broker's CA"};
    // True when exactly one of the two is set; the line reported is that of the one present.
    if (config.tlsCert.empty() != config.tlsKey.empty())
        return ConfigProblem{table.LineOfKey(config.tlsCert.empty() ? "tls_key" : "tls_cert"),
                             "tls_cert and tls_key go together"};
    std::optional<ConfigProblem> problem;
    if ((problem = table.Unreadable("tls_ca", config.tlsCa)) ||
        (problem = table.Unreadable("tls_cert", config.tlsCert)) ||
        (problem = table.Unreadable("tls_key", config.tlsKey)))
        return problem;
    return std::nullopt;
}

std::optional<ConfigProblem> ReadLogin(const ConfigTable& table, MqttConfig& config, const std::string& passwordFile,
                                       bool allowPlaintext)
{
    // No password file means no password, and a username may then stand alone.
    if (passwordFile.empty())
        return std::nullopt;
    int line = table.LineOfKey("password_file");
    if (config.username.empty())
        return ConfigProblem{line, "password_file needs a username"};
    std::string problem;
    config.password = ReadSecretFile(passwordFile, problem);
    if (!config.password)
        return ConfigProblem{line, "password_file " + passwordFile + " " + problem};
    // A password needs one of three things: TLS, a broker on this machine, or the user's explicit
    // consent. With host "localhost" and no tls_ca it is accepted as it is.
    if (!config.Tls() && !IsLoopbackHost(config.host) && !allowPlaintext)
        return ConfigProblem{line, "the password would go in the clear to " + config.host +
                                       "; use TLS (tls_ca), or set allow_plaintext_password = true"};
    return std::nullopt;
}

// Every key is read before any is refused as unknown, and an unknown one
// is refused before the checks of how the keys go together: a misspelt
// key is named rather than what its absence leaves wanting.
std::optional<ConfigProblem> ReadConfig(const toml::table& root, MqttConfig& config)
{
    ConfigTable table(root);
    bool allowPlaintext = false;
    std::string passwordFile;
    std::optional<ConfigProblem> problem;
    // Each assignment doubles as a test, so the chain stops at the first key with a problem and
    // the later ones are not read.
    if ((problem = table.Text("host", config.host)) || (problem = table.Text("client_id", config.clientId)) ||
        (problem = table.Text("prefix", config.prefix)) || (problem = table.Text("username", config.username)) ||
        (problem = table.Text("tls_ca", config.tlsCa)) || (problem = table.Text("tls_cert", config.tlsCert)) ||
        (problem = table.Text("tls_key", config.tlsKey)) || (problem = table.Integer("qos", 0, 2, config.qos)) ||
        (problem = table.Flag("read_only", config.readOnly)) ||
        (problem = tool::ReadSlotList(table, "slots", backplane::kSlotCount, config.slots)) ||
        (problem = table.Flag("per_channel", config.perChannel)) ||
        (problem = table.Flag("discovery", config.discovery)) ||
        (problem = table.Flag("allow_plaintext_password", allowPlaintext)))
        return problem;
    // The id already in config came from the host name's prefix, so it is made again from the
    // prefix just read. Presence of the key decides, not whether its value differs from the
    // default.
    if (!table.Has("client_id"))
        config.clientId = DefaultClientId(config.prefix);
    // Set before the port key is read, so that an explicit port replaces it; tls_ca must have been
    // read by now for the choice to be right.
    config.port = config.Tls() ? 8883 : 1883;
    if ((problem = table.Integer("port", 1, 65535, config.port)) ||
        (problem = table.Text("password_file", passwordFile)) || (problem = table.UnknownKey()) ||
        (problem = CheckPrefix(table, config.prefix)) || (problem = CheckTls(table, config)) ||
        (problem = ReadLogin(table, config, passwordFile, allowPlaintext)))
        return problem;
    return std::nullopt;
}

} // namespace

std::string DefaultConfigPath()
{
    return tool::ConfigHome() + "/zelsdk/mqtt.toml";
}

MqttConfig DefaultMqttConfig()
{
    MqttConfig config;
    std::string host = HostName();
    // A host called bench gives the prefix "zelsdk/bench" and the client id
    // "zelmqtt-zelsdk/bench".
    config.prefix = "zelsdk/" + TopicLevel(host);
    config.clientId = DefaultClientId(config.prefix);
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot)
        config.slots.insert(slot);
    return config;
}

// Names are not resolved: apart from "localhost", only a literal address can count, so another
// name for this machine is treated as remote and needs TLS or consent for a password.
bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    unsigned char address[16] = {};
    // inet_pton stores the address in network order, so the first byte is the leading number and
    // 127 there covers the whole loopback block.
    if (::inet_pton(AF_INET, host.c_str(), address) == 1)
        return address[0] == 127;
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return ::inet_pton(AF_INET6, host.c_str(), address) == 1 && std::memcmp(address, kLoopback6, 16) == 0;
}

std::optional<MqttConfig> LoadMqttConfig(const std::string& path, std::string& error)
{
    // Starting from the defaults lets a key absent from the file keep its value.
    MqttConfig config = DefaultMqttConfig();
    config.path = path;
    return tool::LoadOwnConfig(path, config, ReadConfig, error);
}

} // namespace mqtt

#include "MqttConfig.h"

#include "SecretFile.h"

#include "OwnFile.h"
#include "Rack.h"
#include "UserPaths.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace mqtt {

namespace {

struct ConfigProblem {
    int line;
    std::string text;
};

int LineOf(const toml::node& node)
{
    return static_cast<int>(node.source().begin.line);
}

// The keys of the file, each read once and checked for its type and range;
// what is left over is unknown.
class ConfigTable {
public:
    explicit ConfigTable(const toml::table& table) : table_(table) {}

    std::optional<ConfigProblem> Integer(const char* key, int low, int high, int& value)
    {
        const toml::node* node = Take(key);
        if (node == nullptr)
            return std::nullopt;
        const toml::value<std::int64_t>* number = node->as_integer();
        if (number == nullptr)
            return ConfigProblem{LineOf(*node), std::string(key) + " must be an integer"};
        if (number->get() < low || number->get() > high)
            return ConfigProblem{LineOf(*node), std::string(key) + " " + std::to_string(number->get()) + " is not " +
                                                    std::to_string(low) + " to " + std::to_string(high)};
        value = static_cast<int>(number->get());
        return std::nullopt;
    }

    std::optional<ConfigProblem> Text(const char* key, std::string& value)
    {
        const toml::node* node = Take(key);
        if (node == nullptr)
            return std::nullopt;
        const toml::value<std::string>* text = node->as_string();
        if (text == nullptr)
            return ConfigProblem{LineOf(*node), std::string(key) + " must be a string"};
        if (text->get().empty())
            return ConfigProblem{LineOf(*node), std::string(key) + " must not be empty"};
        value = text->get();
        return std::nullopt;
    }

    std::optional<ConfigProblem> Flag(const char* key, bool& value)
    {
        const toml::node* node = Take(key);
        if (node == nullptr)
            return std::nullopt;
        const toml::value<bool>* flag = node->as_boolean();
        if (flag == nullptr)
            return ConfigProblem{LineOf(*node), std::string(key) + " must be true or false"};
        value = flag->get();
        return std::nullopt;
    }

    std::optional<ConfigProblem> Slots(const char* key, std::set<int>& slots)
    {
        const toml::node* node = Take(key);
        if (node == nullptr)
            return std::nullopt;
        const toml::array* array = node->as_array();
        if (array == nullptr || array->empty())
            return ConfigProblem{LineOf(*node), std::string(key) + " must be a list of slots, such as [1, 2]"};
        slots.clear();
        for (const toml::node& element : *array) {
            const toml::value<std::int64_t>* number = element.as_integer();
            if (number == nullptr || number->get() < 1 || number->get() > backplane::kSlotCount)
                return ConfigProblem{LineOf(*node), std::string(key) + " must hold slots 1 to " +
                                                        std::to_string(backplane::kSlotCount)};
            if (!slots.insert(static_cast<int>(number->get())).second)
                return ConfigProblem{LineOf(*node),
                                     std::string(key) + " names slot " + std::to_string(number->get()) + " twice"};
        }
        return std::nullopt;
    }

    // The line of a key that was given, else of the file's start.
    int LineOfKey(const char* key) const
    {
        const toml::node* node = table_.get(key);
        return node != nullptr ? LineOf(*node) : 1;
    }
    bool Has(const char* key) const { return table_.get(key) != nullptr; }

    std::optional<ConfigProblem> Unknown() const
    {
        for (auto&& [key, node] : table_) {
            if (taken_.count(std::string(key.str())) == 0)
                return ConfigProblem{LineOf(node), "unknown key " + std::string(key.str())};
        }
        return std::nullopt;
    }

private:
    const toml::node* Take(const char* key)
    {
        taken_.insert(key);
        return table_.get(key);
    }

    const toml::table& table_;
    std::set<std::string> taken_;
};

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

// A topic level that a broker takes as it is: no wildcards, no separators.
std::string TopicLevel(std::string_view text)
{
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

std::optional<ConfigProblem> CheckReadable(const ConfigTable& table, const char* key, const std::string& path)
{
    if (path.empty() || ::access(path.c_str(), R_OK) == 0)
        return std::nullopt;
    return ConfigProblem{table.LineOfKey(key), std::string(key) + " " + path + ": " + std::strerror(errno)};
}

std::optional<ConfigProblem> CheckTls(const ConfigTable& table, const MqttConfig& config)
{
    if ((!config.tlsCert.empty() || !config.tlsKey.empty()) && config.tlsCa.empty())
        return ConfigProblem{table.LineOfKey(config.tlsCert.empty() ? "tls_key" : "tls_cert"),
                             "a client certificate needs tls_ca, the broker's CA"};
    if (config.tlsCert.empty() != config.tlsKey.empty())
        return ConfigProblem{table.LineOfKey(config.tlsCert.empty() ? "tls_key" : "tls_cert"),
                             "tls_cert and tls_key go together"};
    std::optional<ConfigProblem> problem;
    if ((problem = CheckReadable(table, "tls_ca", config.tlsCa)) ||
        (problem = CheckReadable(table, "tls_cert", config.tlsCert)) ||
        (problem = CheckReadable(table, "tls_key", config.tlsKey)))
        return problem;
    return std::nullopt;
}

std::optional<ConfigProblem> ReadLogin(ConfigTable& table, MqttConfig& config, bool allowPlaintext)
{
    std::string passwordFile;
    if (std::optional<ConfigProblem> problem = table.Text("password_file", passwordFile))
        return problem;
    if (passwordFile.empty())
        return std::nullopt;
    int line = table.LineOfKey("password_file");
    if (config.username.empty())
        return ConfigProblem{line, "password_file needs a username"};
    std::string problem;
    config.password = ReadSecretFile(passwordFile, problem);
    if (!config.password)
        return ConfigProblem{line, "password_file " + passwordFile + " " + problem};
    if (!config.Tls() && !IsLoopbackHost(config.host) && !allowPlaintext)
        return ConfigProblem{line, "the password would go in the clear to " + config.host +
                                       "; use TLS (tls_ca), or set allow_plaintext_password = true"};
    return std::nullopt;
}

std::optional<ConfigProblem> ReadConfig(const toml::table& root, MqttConfig& config)
{
    ConfigTable table(root);
    bool allowPlaintext = false;
    std::optional<ConfigProblem> problem;
    if ((problem = table.Text("host", config.host)) || (problem = table.Text("client_id", config.clientId)) ||
        (problem = table.Text("prefix", config.prefix)) || (problem = table.Text("username", config.username)) ||
        (problem = table.Text("tls_ca", config.tlsCa)) || (problem = table.Text("tls_cert", config.tlsCert)) ||
        (problem = table.Text("tls_key", config.tlsKey)) || (problem = table.Integer("qos", 0, 2, config.qos)) ||
        (problem = table.Flag("read_only", config.readOnly)) || (problem = table.Slots("slots", config.slots)) ||
        (problem = table.Flag("per_channel", config.perChannel)) ||
        (problem = table.Flag("discovery", config.discovery)) ||
        (problem = table.Flag("allow_plaintext_password", allowPlaintext)))
        return problem;
    config.port = config.Tls() ? 8883 : 1883;
    if ((problem = table.Integer("port", 1, 65535, config.port)) || (problem = CheckPrefix(table, config.prefix)) ||
        (problem = CheckTls(table, config)) || (problem = ReadLogin(table, config, allowPlaintext)) ||
        (problem = table.Unknown()))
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
    config.clientId = "zelmqtt-" + host;
    config.prefix = "zelsdk/" + TopicLevel(host);
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot)
        config.slots.insert(slot);
    return config;
}

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    unsigned char address[16] = {};
    if (::inet_pton(AF_INET, host.c_str(), address) == 1)
        return address[0] == 127;
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return ::inet_pton(AF_INET6, host.c_str(), address) == 1 && std::memcmp(address, kLoopback6, 16) == 0;
}

std::optional<MqttConfig> LoadMqttConfig(const std::string& path, std::string& error)
{
    std::string problem;
    std::optional<std::string> text = tool::ReadOwnFile(path, problem);
    if (!text) {
        error = path + ": " + problem;
        return std::nullopt;
    }
    MqttConfig config = DefaultMqttConfig();
    config.path = path;
    std::optional<ConfigProblem> found;
    try {
        toml::table root = toml::parse(*text, path);
        found = ReadConfig(root, config);
    } catch (const toml::parse_error& parseError) {
        found = ConfigProblem{static_cast<int>(parseError.source().begin.line), std::string(parseError.description())};
    }
    if (found) {
        error = path + ":" + std::to_string(found->line) + ": " + found->text;
        return std::nullopt;
    }
    return config;
}

} // namespace mqtt

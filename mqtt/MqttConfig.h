#pragma once

// The configuration of zelmqtt: the broker, how to log in and protect the
// connection, the topics of this rack and what to publish, read from TOML.
// A file with any error is refused whole, with the file, the line and the
// problem, so that nothing is published from half a configuration.

#include <optional>
#include <set>
#include <string>

namespace mqtt {

struct MqttConfig {
    std::string path;
    std::string host = "127.0.0.1";
    int port = 1883;      // 8883 with TLS
    std::string clientId; // zelmqtt-<prefix>
    std::string prefix;   // zelsdk/<hostname>
    std::string username;
    std::optional<std::string> password; // read from password_file
    std::string tlsCa;
    std::string tlsCert;
    std::string tlsKey;
    int qos = 1;
    bool readOnly = false;
    std::set<int> slots; // 1 to 7; all by default
    bool perChannel = false;
    bool discovery = false;

    bool Tls() const { return !tlsCa.empty(); }
    bool Publishes(int slot) const { return slots.count(slot) != 0; }
};

// $XDG_CONFIG_HOME/zelsdk/mqtt.toml, else ~/.config/zelsdk/mqtt.toml.
std::string DefaultConfigPath();

// Every key at its default, for a user who has written no file.
MqttConfig DefaultMqttConfig();

// Reads and checks the file; nullopt with one line in error, "FILE:LINE:
// problem" (or "FILE: problem" for the file as a whole). The file, and the
// password file it names, must be the user's own and not writable by
// others; the password file must not be readable by others either.
std::optional<MqttConfig> LoadMqttConfig(const std::string& path, std::string& error);

// Whether host names this machine's loopback: localhost, 127.0.0.0/8, ::1.
bool IsLoopbackHost(const std::string& host);

} // namespace mqtt

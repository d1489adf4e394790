#pragma once

// The configuration of zelweb: where it listens, how the connection is
// protected, who may log in, and what the page may do, read from TOML. A
// file with any error is refused whole, with the file, the line and the
// problem, so that nothing is served from half a configuration.

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <set>
#include <string>

namespace web {

struct WebConfig {
    std::string path; // empty: no file, every key at its default
    boost::asio::ip::tcp::endpoint listen{boost::asio::ip::make_address("127.0.0.1"), 8080};
    int listenLine = 1;
    std::string tlsCert;
    std::string tlsKey;
    std::string usersFile;
    int usersFileLine = 1;
    bool allowPlaintext = false;
    bool readOnly = false;
    std::set<int> slots; // 1 to 7; all by default
    int sessionMinutes = 60;
    int maxClients = 64;

    bool Tls() const { return !tlsCert.empty(); }
    bool Shows(int slot) const { return slots.count(slot) != 0; }
    // Beyond loopback, and wherever users are named, every write needs a
    // login: a proxy on this machine would make every client a loopback one.
    bool LoginNeeded() const;
};

// $XDG_CONFIG_HOME/zelsdk/web.toml, else ~/.config/zelsdk/web.toml.
std::string DefaultConfigPath();

// Every key at its default, for a user who has written no file.
WebConfig DefaultWebConfig();

// Reads and checks the file; nullopt with one line in error, "FILE:LINE:
// problem" (or "FILE: problem" for the file as a whole). The file must be
// the user's own and not writable by others. The users file is checked
// apart (UsersFile.h), as zelweb passwd makes it.
std::optional<WebConfig> LoadWebConfig(const std::string& path, std::string& error);

// Why the address may not be listened on as configured: beyond loopback,
// only with TLS or allow_plaintext; nullopt when it may.
std::optional<std::string> ExposureProblem(const WebConfig& config);

} // namespace web

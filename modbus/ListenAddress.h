#pragma once

// Where a Modbus TCP server listens, given as ADDR:PORT with a numeric
// address (IPv4, or IPv6 in brackets) so that no name lookup decides it, and
// the text of socket addresses for what the server reports.

#include "UniqueFd.h"

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace modbus {

struct ListenAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// "127.0.0.1:1502", "[::1]:1502", "0.0.0.0:502"; port 0 lets the system
// choose. nullopt for anything else, with what is wrong in problem.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& problem);

// The same form back: "127.0.0.1:1502", "[::1]:1502".
std::string FormatSocketAddress(const sockaddr_storage& address);

// A non-blocking socket listening on the address; nullopt with errno set
// when it cannot be had.
std::optional<backplane::UniqueFd> OpenListener(const ListenAddress& address);

// Where a socket is bound, after the system chose any port.
std::string LocalAddressOf(int socket);

} // namespace modbus

#pragma once

// Where zelweb listens, given as ADDR:PORT with a numeric address (IPv4, or
// IPv6 in brackets) so that no name lookup decides it, and whether that is
// this machine's loopback alone: beyond it, the page must be protected
// (TLS, logins).

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace web {

// "127.0.0.1:8080", "[::1]:8080", "0.0.0.0:443"; port 0 lets the system
// choose. nullopt for anything else, with what is wrong in problem.
std::optional<boost::asio::ip::tcp::endpoint> ParseListenEndpoint(std::string_view text, std::string& problem);

// 127.0.0.0/8 and ::1; not the unspecified address, which listens on
// every interface.
bool IsLoopback(const boost::asio::ip::tcp::endpoint& endpoint);

// The endpoint as ADDR:PORT again, brackets around IPv6.
std::string FormatEndpoint(const boost::asio::ip::tcp::endpoint& endpoint);

} // namespace web

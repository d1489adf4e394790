#pragma once

// Takes the connections of the listening socket: each one within
// max_clients becomes an HttpSession (over TLS when configured); one beyond
// it is told 503 and closed at once, before anything of it is read.

#include "ServerParts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

namespace web {

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(boost::asio::io_context& network, boost::asio::ip::tcp::acceptor acceptor, ServerParts& parts);

    void Run() { Accept(); }

private:
    void Accept();
    void OnAccept(boost::system::error_code error, boost::asio::ip::tcp::socket socket);
    void Refuse(boost::asio::ip::tcp::socket& socket);

    boost::asio::io_context& network_;
    boost::asio::ip::tcp::acceptor acceptor_;
    ServerParts& parts_;
    // Out of descriptors, the next accept waits a moment rather than spin.
    boost::asio::steady_timer pause_;
};

} // namespace web

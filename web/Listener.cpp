/*
 * Keeps one accept pending at a time: OnAccept starts a session or refuses the socket, then calls
 * Accept again. The pending accept or pause holds the Listener through shared_from_this, so it
 * must be owned by a shared_ptr before Run. A session's Start only begins asynchronous work, so
 * the loop is not held up by a client.
 */
#include "Listener.h"

#include "HttpSession.h"

namespace web {

namespace {

Client ClientOf(const boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code error;
    boost::asio::ip::tcp::endpoint peer = socket.remote_endpoint(error);
    // The client may be gone already; the session then still starts, and its first read or
    // handshake fails.
    if (error)
        return {"?", "?"};
    std::string host = peer.address().to_string();
    return {(peer.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(peer.port()), host};
}

} // namespace

Listener::Listener(boost::asio::io_context& network, boost::asio::ip::tcp::acceptor acceptor, ServerParts& parts)
    : network_(network), acceptor_(std::move(acceptor)), parts_(parts), pause_(network)
{
}

void Listener::Accept()
{
    acceptor_.async_accept(network_, boost::beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
}

void Listener::OnAccept(boost::system::error_code error, boost::asio::ip::tcp::socket socket)
{
    // The accept was cancelled, so the loop ends here instead of starting over.
    if (error == boost::asio::error::operation_aborted)
        return;
    if (error) {
        pause_.expires_after(std::chrono::milliseconds(100));
        pause_.async_wait([self = shared_from_this()](boost::system::error_code) { self->Accept(); });
        return;
    }
    // Taken before the session is made, and handed to it, so the place is held for as long as the
    // connection lasts.
    std::unique_ptr<ClientLimit::Ticket> ticket = parts_.limit.Take();
    if (!ticket) {
        Refuse(socket);
        return Accept();
    }
    Client client = ClientOf(socket);
    if (parts_.tls != nullptr) {
        using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
        std::make_shared<HttpSession<TlsStream>>(TlsStream(boost::beast::tcp_stream(std::move(socket)), *parts_.tls),
                                                 parts_, std::move(ticket), std::move(client))
            ->Start();
    } else {
        std::make_shared<HttpSession<boost::beast::tcp_stream>>(boost::beast::tcp_stream(std::move(socket)), parts_,
                                                                std::move(ticket), std::move(client))
            ->Start();
    }
    Accept();
}

// A fixed answer in one try, never waited on: whatever the client does,
// the socket is closed now.
void Listener::Refuse(boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code ignored;
    // A TLS client expects a handshake and could not read a plain answer, so it is only
    // disconnected.
    if (parts_.tls == nullptr) {
        static constexpr char busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: "
                                       "close\r\n\r\n";
        // Non-blocking, so that a client that does not read cannot hold up the network thread. The
        // length sent leaves out the string's closing zero byte.
        socket.non_blocking(true, ignored);
        socket.write_some(boost::asio::buffer(busy, sizeof busy - 1), ignored);
    }
    socket.close(ignored);
}

} // namespace web

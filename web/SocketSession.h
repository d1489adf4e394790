#pragma once

// One page's push channel: a WebSocket on which zelweb sends the rack's
// messages and reads nothing but what keeps it open. Messages wait in a
// short queue of the page's own; a page that takes none for a while, or
// falls too far behind, is let go, so that it holds up nobody. The page
// connects again and is told the rack as it is.

#include "HttpTypes.h"
#include "PushHub.h"
#include "ServerParts.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <memory>
#include <string>

namespace web {

template <class Stream>
class SocketSession final : public PushTarget, public std::enable_shared_from_this<SocketSession<Stream>> {
public:
    SocketSession(Stream stream, ServerParts& parts, std::unique_ptr<ClientLimit::Ticket> ticket)
        : socket_(std::move(stream)), parts_(parts), ticket_(std::move(ticket)), writeTimer_(socket_.get_executor())
    {
    }
    ~SocketSession() override
    {
        if (added_)
            parts_.hub.Remove(*this);
    }

    void Accept(Request request)
    {
        namespace websocket = boost::beast::websocket;
        // The WebSocket keeps its own time from here on.
        boost::beast::get_lowest_layer(socket_).expires_never();
        // What the system holds for a page that does not read is bounded
        // too, so that the page is let go once its queue is full.
        boost::system::error_code ignored;
        boost::beast::get_lowest_layer(socket_).socket().set_option(
            boost::asio::socket_base::send_buffer_size(kPushSendBufferBytes), ignored);
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = kRequestTime;
        timeout.idle_timeout = kPushIdleTime;
        timeout.keep_alive_pings = true;
        socket_.set_option(timeout);
        socket_.read_message_max(kMostPageMessageBytes);
        socket_.text(true);
        socket_.async_accept(request,
                             boost::beast::bind_front_handler(&SocketSession::OnAccept, this->shared_from_this()));
    }

    void Send(std::shared_ptr<const std::string> message) override
    {
        if (queue_.size() >= kMostQueuedMessages)
            return LetGo();
        queue_.push_back(std::move(message));
        if (queue_.size() == 1)
            Write();
    }

private:
    void OnAccept(boost::beast::error_code error)
    {
        if (error)
            return;
        parts_.hub.Add(*this);
        added_ = true;
        Send(std::make_shared<const std::string>(parts_.welcome()));
        Read();
    }

    // What a page sends is read only to keep the channel open; it means
    // nothing.
    void Read()
    {
        socket_.async_read(buffer_, boost::beast::bind_front_handler(&SocketSession::OnRead, this->shared_from_this()));
    }

    void OnRead(boost::beast::error_code error, std::size_t)
    {
        if (error)
            return LetGo();
        buffer_.consume(buffer_.size());
        Read();
    }

    void Write()
    {
        writeTimer_.expires_after(kPushWriteTime);
        writeTimer_.async_wait([self = this->shared_from_this()](boost::beast::error_code error) {
            if (!error)
                self->LetGo();
        });
        socket_.async_write(boost::asio::buffer(*queue_.front()),
                            boost::beast::bind_front_handler(&SocketSession::OnWrite, this->shared_from_this()));
    }

    void OnWrite(boost::beast::error_code error, std::size_t)
    {
        writeTimer_.cancel();
        if (error)
            return LetGo();
        queue_.pop_front();
        if (!queue_.empty())
            Write();
    }

    // Closes the connection at once: what is under way ends with an error,
    // and the session goes with the last of it.
    void LetGo()
    {
        if (added_)
            parts_.hub.Remove(*this);
        added_ = false;
        queue_.clear();
        writeTimer_.cancel();
        boost::beast::get_lowest_layer(socket_).close();
    }

    boost::beast::websocket::stream<Stream> socket_;
    ServerParts& parts_;
    std::unique_ptr<ClientLimit::Ticket> ticket_;
    boost::asio::steady_timer writeTimer_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool added_ = false;
};

} // namespace web

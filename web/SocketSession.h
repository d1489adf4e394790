#pragma once

// One page's push channel: a WebSocket on which zelweb sends the rack's
// messages and reads nothing but what keeps it open. Messages wait in a
// short queue of the page's own; a page that takes none for a while (the
// hub's sweep asks), or falls too far behind, is let go, so that it holds
// up nobody. The page connects again and is told the rack as it is.
//
// Stream is the connection under the WebSocket: the plain socket, or the
// TLS stream over a timed one.

#include "HttpTypes.h"
#include "PushHub.h"
#include "ServerParts.h"

#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>

namespace web {

template <class Stream>
class SocketSession final : public PushTarget, public std::enable_shared_from_this<SocketSession<Stream>> {
public:
    SocketSession(Stream stream, ServerParts& parts, std::unique_ptr<ClientLimit::Ticket> ticket)
        : socket_(std::move(stream)), parts_(parts), ticket_(std::move(ticket))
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
        if constexpr (!kPlain)
            boost::beast::get_lowest_layer(socket_).expires_never();
        // What the system holds for a page that does not read is bounded
        // too, so that the page is let go once its queue is full.
        boost::system::error_code ignored;
        Connection().set_option(boost::asio::socket_base::send_buffer_size(kPushSendBufferBytes), ignored);
        Connection().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = kRequestTime;
        timeout.idle_timeout = kPushIdleTime;
        timeout.keep_alive_pings = true;
        socket_.set_option(timeout);
        socket_.read_message_max(kMostPageMessageBytes);
        socket_.text(true);
        // A message in one frame, one send: pages take whole messages anyway.
        socket_.auto_fragment(false);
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

    void LetGoIfStalled(std::chrono::steady_clock::time_point now) override
    {
        if (!queue_.empty() && now - writingSince_ > kPushWriteTime)
            LetGo();
    }

private:
    static constexpr bool kPlain = std::is_same_v<Stream, boost::asio::ip::tcp::socket>;

    boost::asio::ip::tcp::socket& Connection()
    {
        if constexpr (kPlain)
            return socket_.next_layer();
        else
            return boost::beast::get_lowest_layer(socket_).socket();
    }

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
        writingSince_ = std::chrono::steady_clock::now();
        socket_.async_write(boost::asio::buffer(*queue_.front()),
                            boost::beast::bind_front_handler(&SocketSession::OnWrite, this->shared_from_this()));
    }

    void OnWrite(boost::beast::error_code error, std::size_t)
    {
        if (error)
            return LetGo();
        queue_.pop_front();
        if (!queue_.empty())
            Write();
    }

    // Closes the connection at once, and hard: what the system still holds
    // for a page that does not read is dropped, not kept until it reads.
    // What is under way ends with an error, and the session goes with the
    // last of it.
    void LetGo()
    {
        if (added_)
            parts_.hub.Remove(*this);
        added_ = false;
        queue_.clear();
        boost::system::error_code ignored;
        Connection().set_option(boost::asio::socket_base::linger(true, 0), ignored);
        Connection().close(ignored);
    }

    boost::beast::websocket::stream<Stream> socket_;
    ServerParts& parts_;
    std::unique_ptr<ClientLimit::Ticket> ticket_;
    std::chrono::steady_clock::time_point writingSince_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool added_ = false;
};

} // namespace web

/*
 * Runs a connection as a chain of asynchronous steps: handshake, read, route, write, then the next
 * read or the shutdown. Each step is started from the end of the one before, so buffer_, parser_
 * and response_ serve one request at a time. The pending handler holds the session through Self(),
 * and a handler that starts nothing more lets it go, which closes the connection. The object must
 * therefore be owned by a shared_ptr before Start is called.
 */
#pragma once

// One client's connection: TLS when configured, then requests read one at
// a time, within bounds of size and time, each answered by the routes
// before the next is read; a request to open the push channel hands the
// connection over to a SocketSession.

#include "HttpTypes.h"
#include "ServerParts.h"
#include "SocketSession.h"
#include "WebRoutes.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <optional>
#include <type_traits>

namespace web {

// Whatever is not the plain tcp_stream counts as TLS, so a further plain stream type would need
// naming here.
template <class Stream>
inline constexpr bool kIsTlsStream = !std::is_same_v<Stream, boost::beast::tcp_stream>;

template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(Stream stream, ServerParts& parts, std::unique_ptr<ClientLimit::Ticket> ticket, Client client)
        : stream_(std::move(stream)), parts_(parts), ticket_(std::move(ticket)), client_(std::move(client))
    {
    }

    void Start()
    {
        if constexpr (kIsTlsStream<Stream>) {
            // The deadline is set on the lowest layer because the TLS stream has no timer of its
            // own.
            boost::beast::get_lowest_layer(stream_).expires_after(kRequestTime);
            stream_.async_handshake(boost::asio::ssl::stream_base::server,
                                    boost::beast::bind_front_handler(&HttpSession::OnHandshake, Self()));
        } else {
            Read();
        }
    }

private:
    std::shared_ptr<HttpSession> Self() { return this->shared_from_this(); }

    // After a failed handshake no HTTP answer can be sent, so the session just ends.
    void OnHandshake(boost::beast::error_code error)
    {
        if (!error)
            Read();
    }

    // A Beast parser serves one message only, hence a new one each time. buffer_ is kept, as it
    // may already hold the start of the next request. The deadline spans the whole read, including
    // the idle time before a kept connection sends its next request.
    void Read()
    {
        parser_.emplace();
        parser_->header_limit(kMostHeaderBytes);
        parser_->body_limit(kMostBodyBytes);
        boost::beast::get_lowest_layer(stream_).expires_after(kRequestTime);
        boost::beast::http::async_read(stream_, buffer_, *parser_,
                                       boost::beast::bind_front_handler(&HttpSession::OnRead, Self()));
    }

    void OnRead(boost::beast::error_code error, std::size_t)
    {
        namespace http = boost::beast::http;
        // The client closed its side between two requests, which is a normal end.
        if (error == http::error::end_of_stream)
            return Shutdown();
        if (error == http::error::header_limit)
            return RefuseAndClose(http::status::request_header_fields_too_large, "the request's header is too large");
        if (error == http::error::body_limit)
            return RefuseAndClose(http::status::payload_too_large, "the request's body is too large");
        // The remaining errors of the HTTP parser share this category. The two limit errors belong
        // to it as well, so they have to be tested before it to get their own statuses.
        if (error.category() == make_error_code(http::error::header_limit).category())
            return RefuseAndClose(http::status::bad_request, "the request is not HTTP/1.1");
        // Timeouts and socket failures end here without an answer.
        if (error)
            return;
        if (boost::beast::websocket::is_upgrade(parser_->get()))
            return Upgrade();
        // The routes get a reference into parser_, which stays in place until the next Read. The
        // callback holds the session, so the answer may come later.
        parts_.routes.Handle(parser_->get(), client_,
                             [self = Self()](Response response) { self->Write(std::move(response)); });
    }

    void Upgrade()
    {
        // Once the stream and the ticket have been moved out below, this session must not touch
        // them again. The ticket goes along so that the connection stays counted while its
        // WebSocket is open.
        Request request = parser_->release();
        if (std::optional<Response> refusal = parts_.routes.RefusePushChannel(request)) {
            refusal->keep_alive(false);
            return Write(std::move(*refusal));
        }
        // A plain connection's WebSocket goes on the bare socket: the timed
        // stream's work on each message would be wasted, as the WebSocket
        // keeps its own time.
        if constexpr (kIsTlsStream<Stream>)
            std::make_shared<SocketSession<Stream>>(std::move(stream_), parts_, std::move(ticket_))
                ->Accept(std::move(request));
        else
            std::make_shared<SocketSession<boost::asio::ip::tcp::socket>>(stream_.release_socket(), parts_,
                                                                          std::move(ticket_))
                ->Accept(std::move(request));
    }

    // No complete request was parsed, so an empty one supplies the version. The connection must
    // close, because the rest of the refused request may still be in the stream and would be read
    // as the next one.
    void RefuseAndClose(boost::beast::http::status status, const std::string& text)
    {
        Response response = ErrorResponse(Request{}, status, text);
        response.keep_alive(false);
        Write(std::move(response));
    }

    void Write(Response response)
    {
        AddSecurityHeaders(response, kIsTlsStream<Stream>);
        // async_write only refers to the message, so the member keeps it alive until OnWrite. The
        // keep-alive flag is bound as a copy, since OnWrite drops the response before using it.
        response_ = std::make_shared<Response>(std::move(response));
        boost::beast::get_lowest_layer(stream_).expires_after(kRequestTime);
        boost::beast::http::async_write(
            stream_, *response_,
            boost::beast::bind_front_handler(&HttpSession::OnWrite, Self(), response_->keep_alive()));
    }

    void OnWrite(bool keepAlive, boost::beast::error_code error, std::size_t)
    {
        if (error)
            return;
        response_.reset();
        if (keepAlive)
            return Read();
        Shutdown();
    }

    // TLS says goodbye with an exchange that can stall, hence another deadline and a handler that
    // holds the session meanwhile. A plain socket only closes its sending side, and is closed
    // fully when the session is destroyed.
    void Shutdown()
    {
        if constexpr (kIsTlsStream<Stream>) {
            boost::beast::get_lowest_layer(stream_).expires_after(kRequestTime);
            stream_.async_shutdown([self = Self()](boost::beast::error_code) {});
        } else {
            boost::beast::error_code ignored;
            stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        }
    }

    Stream stream_;
    // A reference, so the parts must outlive every session.
    ServerParts& parts_;
    std::unique_ptr<ClientLimit::Ticket> ticket_;
    Client client_;
    // The argument is a ceiling on growth, not an allocation: one header and one body at their
    // limits fit.
    boost::beast::flat_buffer buffer_{kMostHeaderBytes + kMostBodyBytes};
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::shared_ptr<Response> response_;
};

} // namespace web

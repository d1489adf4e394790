#pragma once

// The baselines of the web benchmarks: a server on the same library as
// zelweb (Boost.Beast) that does nothing but its transport. A request is
// answered "ok" at once (with CORS, so that a blank page may ask it); a
// WebSocket is accepted and sent whatever the benchmark hands it. A thread
// per connection: the baseline's own cost is not what is measured.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class BareWebServer {
public:
    BareWebServer() : acceptor_(context_, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        std::thread([this] { AcceptForever(); }).detach();
    }

    int Port() const { return acceptor_.local_endpoint().port(); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/"; }

    // Sent to the WebSocket connected last.
    void Send(std::string message)
    {
        std::lock_guard lock(mutex_);
        outgoing_.push_back(std::move(message));
        ready_.notify_all();
    }

private:
    using Socket = boost::asio::ip::tcp::socket;

    void AcceptForever()
    {
        for (;;) {
            auto socket = std::make_shared<Socket>(context_);
            boost::system::error_code error;
            acceptor_.accept(*socket, error);
            if (error)
                return;
            socket->set_option(boost::asio::ip::tcp::no_delay(true));
            std::thread([this, socket] { Serve(std::move(*socket)); }).detach();
        }
    }

    void Serve(Socket socket)
    {
        namespace http = boost::beast::http;
        boost::beast::flat_buffer buffer;
        boost::system::error_code error;
        for (;;) {
            http::request<http::string_body> request;
            http::read(socket, buffer, request, error);
            if (error)
                return;
            if (boost::beast::websocket::is_upgrade(request))
                return Push(std::move(socket), request);
            http::response<http::string_body> response{http::status::ok, request.version()};
            response.set(http::field::content_type, "text/html");
            response.body() = "<!DOCTYPE html><title>bare</title>";
            response.keep_alive(request.keep_alive());
            response.prepare_payload();
            http::write(socket, response, error);
            if (error)
                return;
        }
    }

    void Push(Socket socket, const boost::beast::http::request<boost::beast::http::string_body>& request)
    {
        boost::beast::websocket::stream<Socket> channel(std::move(socket));
        boost::system::error_code error;
        channel.accept(request, error);
        channel.text(true);
        std::unique_lock lock(mutex_);
        outgoing_.clear();
        while (!error) {
            ready_.wait(lock, [this] { return !outgoing_.empty(); });
            std::string message = std::move(outgoing_.front());
            outgoing_.pop_front();
            lock.unlock();
            channel.write(boost::asio::buffer(message), error);
            lock.lock();
        }
    }

    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> outgoing_;
};

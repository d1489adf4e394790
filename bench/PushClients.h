#pragma once

// Pages' push channels without the pages: WebSockets to zelweb that read
// every message and drop it, as many as a benchmark asks for, a thread
// each (in this process: what they cost is not zelweb's).

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class PushClients {
public:
    PushClients(int port, int count)
    {
        for (int client = 0; client < count; ++client) {
            auto channel = std::make_shared<Channel>(context_);
            channel->next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
            std::string host = "127.0.0.1:" + std::to_string(port);
            channel->set_option(boost::beast::websocket::stream_base::decorator(
                [host](boost::beast::websocket::request_type& request) {
                    request.set(boost::beast::http::field::origin, "http://" + host);
                }));
            channel->handshake(host, "/ws");
            channels_.push_back(channel);
            readers_.emplace_back([this, channel] {
                boost::beast::flat_buffer buffer;
                boost::system::error_code error;
                while (!error) {
                    channel->read(buffer, error);
                    buffer.consume(buffer.size());
                    if (!error)
                        ++messages_;
                }
            });
        }
    }

    ~PushClients()
    {
        for (auto& channel : channels_) {
            boost::system::error_code ignored;
            channel->next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        }
        for (std::thread& reader : readers_)
            reader.join();
    }

    PushClients(const PushClients&) = delete;
    PushClients& operator=(const PushClients&) = delete;

    long Messages() const { return messages_.load(); }

private:
    using Channel = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

    boost::asio::io_context context_;
    std::vector<std::shared_ptr<Channel>> channels_;
    std::vector<std::thread> readers_;
    std::atomic<long> messages_{0};
};

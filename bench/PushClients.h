#pragma once

// Pages' push channels without the pages: WebSockets to zelweb that read
// every message and drop it, as many as a benchmark asks for, all on one
// thread of this process that waits on them together, as a browser's
// network process does for its tabs (what they cost is not zelweb's).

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
        std::string host = "127.0.0.1:" + std::to_string(port);
        for (int client = 0; client < count; ++client) {
            auto page = std::make_shared<Page>(context_);
            page->channel.next_layer().connect(
                {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
            page->channel.set_option(
                boost::beast::websocket::stream_base::decorator([host](boost::beast::websocket::request_type& request) {
                    request.set(boost::beast::http::field::origin, "http://" + host);
                }));
            page->channel.handshake(host, "/ws");
            pages_.push_back(page);
            Read(page);
        }
        reader_ = std::thread([this] { context_.run(); });
    }

    ~PushClients()
    {
        boost::asio::post(context_, [this] {
            for (auto& page : pages_) {
                boost::system::error_code ignored;
                page->channel.next_layer().close(ignored);
            }
        });
        reader_.join();
    }

    PushClients(const PushClients&) = delete;
    PushClients& operator=(const PushClients&) = delete;

    long Messages() const { return messages_.load(); }

private:
    struct Page {
        explicit Page(boost::asio::io_context& context) : channel(context) {}
        boost::beast::websocket::stream<boost::asio::ip::tcp::socket> channel;
        boost::beast::flat_buffer buffer;
    };

    void Read(const std::shared_ptr<Page>& page)
    {
        page->channel.async_read(page->buffer, [this, page](boost::system::error_code error, std::size_t) {
            if (error)
                return;
            ++messages_;
            page->buffer.consume(page->buffer.size());
            Read(page);
        });
    }

    boost::asio::io_context context_;
    std::vector<std::shared_ptr<Page>> pages_;
    std::thread reader_;
    std::atomic<long> messages_{0};
};

/*
 * Opens the listener on the calling thread, so the port is known when the constructor returns, and
 * then runs the server loop on a second thread. The two threads share the log, under logMutex_,
 * and the stop descriptor, whose write ends the loop.
 */
#include "ServerThread.h"

#include "ListenAddress.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

ServerThread::ServerThread(const backplane::Backplane& backplane, modbus::ServerOptions options)
{
    std::string problem;
    std::optional<modbus::ListenAddress> address = modbus::ParseListenAddress("127.0.0.1:0", problem);
    std::optional<backplane::UniqueFd> listener = address ? modbus::OpenListener(*address) : std::nullopt;
    if (!listener)
        throw std::runtime_error("cannot listen on a loopback port");
    port_ = std::stoi(modbus::LocalAddressOf(listener->Get()).substr(10));
    stop_ = backplane::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    modbus::ServerReports reports{[this](const std::string& line) {
                                      std::lock_guard<std::mutex> guard(logMutex_);
                                      log_.push_back(line);
                                  },
                                  [](int) {}};
    server_.emplace(std::move(*listener), backplane, options, reports);
    // Started last, since the loop uses server_ and stop_ from its first moment.
    thread_ = std::thread([this] { EXPECT_EQ(server_->Run(stop_.Get()).kind, modbus::ServeEnd::Kind::Stopped); });
}

ServerThread::~ServerThread()
{
    // An eventfd takes writes of eight bytes, hence the 64-bit value. The join must come before
    // the members go, as the loop still uses them.
    std::uint64_t one = 1;
    EXPECT_EQ(::write(stop_.Get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    thread_.join();
}

bool ServerThread::Logged(const std::string& text)
{
    std::lock_guard<std::mutex> guard(logMutex_);
    return std::any_of(log_.begin(), log_.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

#pragma once

// The server loop on a thread of this process, listening on a free loopback
// port, with every line it logs kept for the test. Stopped, through its stop
// descriptor, and joined with its owner.

#include "RackServer.h"

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ServerThread {
public:
    ServerThread(const backplane::Backplane& backplane, modbus::ServerOptions options);
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    int Port() const { return port_; }
    // Whether a line logged so far holds the text.
    bool Logged(const std::string& text);

private:
    std::mutex logMutex_;
    std::vector<std::string> log_;
    int port_ = 0;
    backplane::UniqueFd stop_;
    std::optional<modbus::RackServer> server_;
    std::thread thread_;
};

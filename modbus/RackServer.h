#pragma once

// The Modbus TCP server of the rack: one thread, one poll() over the
// listening socket, every client and a stop descriptor. Each client is read
// and answered without blocking (ClientConnection), so no client holds up
// another; a client silent for the idle limit is dropped.

#include "Backplane.h"
#include "ClientConnection.h"
#include "RequestHandler.h"
#include "UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace modbus {

struct ServerOptions {
    bool readOnly = false;
    std::chrono::milliseconds idleLimit{30000};
    std::size_t maxClients = 32;
    // How long a change of the inputs waits for the admin lock.
    std::chrono::milliseconds lockWait{100};
};

// What the server tells its front: one line per client connected, dropped
// or refused, and the number of clients whenever it changes.
struct ServerReports {
    std::function<void(const std::string& line)> log;
    std::function<void(int clients)> clientCount;
};

class RackServer {
public:
    // Serves the backplane through the listening socket.
    RackServer(zelsdk::UniqueFd listener, const zelsdk::Backplane& backplane, ServerOptions options,
               ServerReports reports);

    // Serves until stopFd is readable; false when poll() fails (errno says
    // why). Every client is closed on return.
    bool Run(int stopFd);

private:
    void AcceptClients();
    void Drop(std::size_t index, const std::string& reason);
    void DropSilentClients(ClientConnection::Clock::time_point now);
    int PollTimeout(ClientConnection::Clock::time_point now) const;

    zelsdk::UniqueFd listener_;
    ServerOptions options_;
    ServerReports reports_;
    ServedRack rack_;
    std::vector<std::unique_ptr<ClientConnection>> clients_;
};

} // namespace modbus

#pragma once

// The Modbus TCP server of the rack: one thread, one poll() over the
// listening socket, every client, a stop descriptor and the descriptor of
// answers made off this thread. Each client is read and answered without
// blocking (ClientConnection); a request whose answer waits on a device, a
// write to a bridged slot, is answered by WaitingAnswers' workers while the
// loop serves the others, so no client holds up another. A client silent
// for the idle limit, or holding half a frame for long, is dropped; one
// waiting for its reply is not silent.
// The server serves one backplane file: once the path names another, or
// the file was cut short, it stops before it answers another request, for
// nothing it changed there would reach another program.

#include "Backplane.h"
#include "BackplaneWatch.h"
#include "ClientConnection.h"
#include "RequestHandler.h"
#include "UniqueFd.h"
#include "WaitingAnswers.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace modbus {

struct ServerOptions {
    bool readOnly = false;
    // Counted from a client's last whole request.
    std::chrono::milliseconds idleLimit{30000};
    // How long a client may hold the start of a frame, however it trickles.
    std::chrono::milliseconds halfFrameLimit{5000};
    // When as many are connected, the one idle longest makes room for the
    // next; only when all of them wait on a device is the next refused.
    std::size_t maxClients = 32;
};

// What the server tells its front: one line per client connected, dropped
// or refused, and the number of clients whenever it changes.
struct ServerReports {
    std::function<void(const std::string& line)> log;
    std::function<void(int clients)> clientCount;
};

// Why Run returned.
struct ServeEnd {
    enum class Kind {
        Stopped,    // the stop descriptor became readable
        PollFailed, // errno says why
        FileLeft,   // the backplane file is no longer the path's
    };
    Kind kind = Kind::Stopped;
    std::string fileLeft; // what became of the file (BackplaneWatch.h)
};

class RackServer {
public:
    // Serves the backplane through the listening socket.
    RackServer(backplane::UniqueFd listener, const backplane::Backplane& backplane, ServerOptions options,
               ServerReports reports);

    // Serves until stopFd is readable, poll() fails or the backplane file
    // is left. Every client is closed on return; a write still waiting on
    // its device is finished, within its wait limit, when the server goes.
    ServeEnd Run(int stopFd);

private:
    void AcceptClients();
    void DeliverAnswers(ClientConnection::Clock::time_point now);
    void Drop(std::size_t index, const std::string& reason);
    void DropSilentClients(ClientConnection::Clock::time_point now);
    // Drops the client idle longest of those not waiting on a device; false
    // when every client waits.
    bool MakeRoom();
    // When the client is to be dropped if nothing more comes from it.
    ClientConnection::Clock::time_point DueToDrop(const ClientConnection& client) const;
    int PollTimeout(ClientConnection::Clock::time_point now) const;

    backplane::UniqueFd listener_;
    service::BackplaneWatch watch_;
    ServerOptions options_;
    ServerReports reports_;
    ServedRack rack_;
    // After rack_, which its workers use until they are gone.
    WaitingAnswers waiting_;
    std::vector<std::unique_ptr<ClientConnection>> clients_;
    std::uint64_t nextClientId_ = 1;
};

} // namespace modbus

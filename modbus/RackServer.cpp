#include "RackServer.h"

#include "ListenAddress.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace modbus {

namespace {

using Clock = ClientConnection::Clock;

// The stop descriptor and the listener come first in the poll set.
constexpr std::size_t kFirstClientEntry = 2;

} // namespace

RackServer::RackServer(zelsdk::UniqueFd listener, const zelsdk::Backplane& backplane, ServerOptions options,
                       ServerReports reports)
    : listener_(std::move(listener)), options_(options),
      reports_(std::move(reports)), rack_{backplane.Module(), backplane.Simulator(),
                                          [&backplane, wait = options.lockWait] {
                                              return backplane.LockAdminWithin(wait);
                                          },
                                          options.readOnly}
{
}

bool RackServer::Run(int stopFd)
{
    std::vector<pollfd> entries;
    for (;;) {
        Clock::time_point now = Clock::now();
        DropSilentClients(now);
        entries.assign({pollfd{stopFd, POLLIN, 0}, pollfd{listener_.Get(), POLLIN, 0}});
        for (const std::unique_ptr<ClientConnection>& client : clients_) {
            short events =
                static_cast<short>((client->WantsToRead() ? POLLIN : 0) | (client->WantsToSend() ? POLLOUT : 0));
            entries.push_back(pollfd{client->Socket(), events, 0});
        }
        if (::poll(entries.data(), entries.size(), PollTimeout(now)) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (entries[0].revents != 0)
            break;

        now = Clock::now();
        // From the last, so that dropping a client leaves the entries of
        // those still to be looked at in place.
        for (std::size_t index = clients_.size(); index-- > 0;) {
            short events = entries[kFirstClientEntry + index].revents;
            ClientConnection& client = *clients_[index];
            std::string reason;
            bool alive = true;
            if ((events & (POLLIN | POLLHUP | POLLERR)) != 0)
                alive = client.ReadAndAnswer(rack_, now, reason);
            if (alive && (events & POLLOUT) != 0)
                alive = client.Send(reason);
            if (!alive)
                Drop(index, reason);
        }
        if ((entries[1].revents & POLLIN) != 0)
            AcceptClients();
    }
    while (!clients_.empty())
        Drop(clients_.size() - 1, "the server is stopping");
    return true;
}

void RackServer::AcceptClients()
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        zelsdk::UniqueFd socket(
            ::accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.Valid()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            reports_.log(std::string("cannot accept a client: ") + std::strerror(errno));
            return;
        }
        std::string address = FormatSocketAddress(peer);
        if (clients_.size() >= options_.maxClients) {
            reports_.log("client " + address + " refused: " + std::to_string(clients_.size()) +
                         " clients are connected already");
            continue;
        }
        clients_.push_back(std::make_unique<ClientConnection>(std::move(socket), address, Clock::now()));
        reports_.log("client " + address + " connected");
        reports_.clientCount(static_cast<int>(clients_.size()));
    }
}

void RackServer::Drop(std::size_t index, const std::string& reason)
{
    reports_.log("client " + clients_[index]->Peer() + " disconnected: " + reason);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    reports_.clientCount(static_cast<int>(clients_.size()));
}

void RackServer::DropSilentClients(Clock::time_point now)
{
    for (std::size_t index = clients_.size(); index-- > 0;) {
        if (now - clients_[index]->LastHeard() >= options_.idleLimit)
            Drop(index, "silent for " + std::to_string(options_.idleLimit.count()) + " ms");
    }
}

int RackServer::PollTimeout(Clock::time_point now) const
{
    if (clients_.empty())
        return -1;
    Clock::time_point firstDue = Clock::time_point::max();
    for (const std::unique_ptr<ClientConnection>& client : clients_)
        firstDue = std::min(firstDue, client->LastHeard() + options_.idleLimit);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(firstDue - now).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

} // namespace modbus

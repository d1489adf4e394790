/*
 * Multiplexes Modbus clients over one poll set that is rebuilt each round from clients_. A round
 * drops overdue clients, sleeps in poll(), checks for a stop and for the file being left, then
 * reads and sends per client, hands over answers finished by the workers and accepts new
 * connections. A request that waits on a device leaves through waiting_ and comes back as an
 * answer matched by client id. Positions in clients_ match the poll set only until the client loop
 * ends, so steps that may shift them come after it.
 */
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

// The stop descriptor, the listener and the answers ready come first in the
// poll set.
constexpr std::size_t kListenerEntry = 1;
constexpr std::size_t kAnswersEntry = 2;
// clients_[i] is polled at entries[3 + i], so a new fixed descriptor in Run's list must move this
// constant too.
constexpr std::size_t kFirstClientEntry = 3;
// How soon a server with nothing to do sees its file left.
constexpr int kFileLookMs = 250;
// Each request's changes are recorded as its client's too (RequestHandler.h).
constexpr backplane::ChangeOrigin kServe{backplane::ChangeSource::Serve, {}};

} // namespace

// The lock callback keeps a reference to the backplane, so the backplane must outlive the server.
RackServer::RackServer(backplane::UniqueFd listener, const backplane::Backplane& backplane, ServerOptions options,
                       ServerReports reports)
    : listener_(std::move(listener)), watch_(backplane), options_(options),
      reports_(std::move(reports)), rack_{backplane.Module(kServe), backplane.Simulator(kServe),
                                          // Tried once: the loop never waits, and a
                                          // change of the inputs is busy while
                                          // another zelsim holds the lock.
                                          [&backplane] {
                                              return backplane.LockAdminWithin(std::chrono::milliseconds(0));
                                          },
                                          options.readOnly},
      waiting_(rack_)
{
}

ServeEnd RackServer::Run(int stopFd)
{
    std::vector<pollfd> entries;
    ServeEnd end;
    for (;;) {
        Clock::time_point now = Clock::now();
        // Must come before the poll set is built, since a drop shifts the positions the entries
        // rely on.
        DropSilentClients(now);
        entries.assign(
            {pollfd{stopFd, POLLIN, 0}, pollfd{listener_.Get(), POLLIN, 0}, pollfd{waiting_.ReadyFd(), POLLIN, 0}});
        // A client that wants neither to read nor to send still gets an entry, with events 0;
        // skipping it would pair the clients after it with the wrong results.
        for (const std::unique_ptr<ClientConnection>& client : clients_) {
            short events =
                static_cast<short>((client->WantsToRead() ? POLLIN : 0) | (client->WantsToSend() ? POLLOUT : 0));
            entries.push_back(pollfd{client->Socket(), events, 0});
        }
        if (::poll(entries.data(), entries.size(), PollTimeout(now)) < 0) {
            if (errno == EINTR)
                continue;
            return ServeEnd{ServeEnd::Kind::PollFailed, ""};
        }
        if (entries[0].revents != 0)
            break;
        // Before any request is read: what it changed would reach nobody.
        if (std::optional<std::string> left = watch_.FileLeft()) {
            end = ServeEnd{ServeEnd::Kind::FileLeft, *left};
            break;
        }

        // poll() may have slept for up to 250 ms, so the time from before it would date what the
        // clients just sent too early.
        now = Clock::now();
        // From the last, so that dropping a client leaves the entries of
        // those still to be looked at in place.
        for (std::size_t index = clients_.size(); index-- > 0;) {
            short events = entries[kFirstClientEntry + index].revents;
            ClientConnection& client = *clients_[index];
            std::string reason;
            bool alive = true;
            // poll() reports POLLHUP and POLLERR even when no event was asked for, so a client
            // that did not want to read can get here too.
            if ((events & (POLLIN | POLLHUP | POLLERR)) != 0)
                alive = client.ReadAndAnswer(rack_, waiting_, now, reason);
            if (alive && (events & POLLOUT) != 0)
                alive = client.Send(reason);
            if (!alive)
                Drop(index, reason);
        }
        // Delivering answers and accepting can both drop clients: with four connected, dropping
        // the second moves the last two down a place, away from their entries.
        if ((entries[kAnswersEntry].revents & POLLIN) != 0)
            DeliverAnswers(now);
        if ((entries[kListenerEntry].revents & POLLIN) != 0)
            AcceptClients();
    }
    while (!clients_.empty())
        Drop(clients_.size() - 1, "the server is stopping");
    return end;
}

void RackServer::AcceptClients()
{
    // Empties the queue of pending connections in one go; this ends only because the listener is
    // non-blocking and reports EAGAIN once none is left.
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        backplane::UniqueFd socket(
            ::accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.Valid()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // ECONNABORTED concerns only a peer that gave up before it was accepted; others may be
            // queued behind it.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            reports_.log(std::string("cannot accept a client: ") + std::strerror(errno));
            return;
        }
        std::string address = FormatSocketAddress(peer);
        // MakeRoom drops a client, so it must run only when the limit is reached. With a limit of
        // 0 there is nobody to drop and each newcomer is refused.
        if (clients_.size() >= options_.maxClients && !MakeRoom()) {
            reports_.log("client " + address + " refused: " + std::to_string(clients_.size()) +
                         " clients are connected already, each waiting on a device");
            continue;
        }
        // Ids count up and are not reused, so a late answer cannot reach a client that connected
        // after its own had gone.
        clients_.push_back(std::make_unique<ClientConnection>(
            nextClientId_++, std::move(socket), address,
            backplane::PeerAddressOf(reinterpret_cast<const sockaddr*>(&peer)), Clock::now()));
        reports_.log("client " + address + " connected");
        reports_.clientCount(static_cast<int>(clients_.size()));
    }
}

// The answer to a client dropped meanwhile finds nobody and is let go.
void RackServer::DeliverAnswers(Clock::time_point now)
{
    for (WaitingAnswers::Answer& answer : waiting_.TakeReady()) {
        // Searched by id, as the client's position may have changed since its request was handed
        // to the workers.
        auto client = std::find_if(clients_.begin(), clients_.end(), [&](const std::unique_ptr<ClientConnection>& c) {
            return c->Id() == answer.client;
        });
        if (client == clients_.end())
            continue;
        std::string reason;
        if (!(*client)->Answered(std::move(answer.reply), rack_, waiting_, now, reason))
            Drop(static_cast<std::size_t>(client - clients_.begin()), reason);
    }
}

// The id and peer name are read before the erase destroys the client; references to it, and the
// positions after it, are invalid afterwards.
void RackServer::Drop(std::size_t index, const std::string& reason)
{
    waiting_.Forget(clients_[index]->Id());
    reports_.log("client " + clients_[index]->Peer() + " disconnected: " + reason);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    reports_.clientCount(static_cast<int>(clients_.size()));
}

void RackServer::DropSilentClients(Clock::time_point now)
{
    // Runs backwards because Drop closes the gap in clients_, which would make a forward loop skip
    // the next client.
    for (std::size_t index = clients_.size(); index-- > 0;) {
        const ClientConnection& client = *clients_[index];
        if (client.Waiting())
            continue;
        std::optional<Clock::time_point> halfFrame = client.HalfFrameSince();
        if (halfFrame && now - *halfFrame >= options_.halfFrameLimit)
            Drop(index, "held half a frame for " + std::to_string(options_.halfFrameLimit.count()) + " ms");
        else if (now - client.LastHeard() >= options_.idleLimit)
            Drop(index, "sent no whole request for " + std::to_string(options_.idleLimit.count()) + " ms");
    }
}

bool RackServer::MakeRoom()
{
    std::optional<std::size_t> idlest;
    for (std::size_t index = 0; index < clients_.size(); ++index) {
        // Only a strictly older client replaces the choice, so of two heard from at the same
        // moment the one earlier in clients_ goes.
        if (!clients_[index]->Waiting() && (!idlest || clients_[index]->LastHeard() < clients_[*idlest]->LastHeard()))
            idlest = index;
    }
    if (!idlest)
        return false;
    Drop(*idlest, "idle longest of " + std::to_string(clients_.size()) + " clients, making room for a new one");
    return true;
}

// Must apply the same limits as DropSilentClients, or the loop would wake at the wrong time. With
// the default limits, a client last heard at 0 s that began a frame at 27 s is due at 30 s, not at
// 32 s.
Clock::time_point RackServer::DueToDrop(const ClientConnection& client) const
{
    Clock::time_point due = client.LastHeard() + options_.idleLimit;
    if (std::optional<Clock::time_point> halfFrame = client.HalfFrameSince())
        due = std::min(due, *halfFrame + options_.halfFrameLimit);
    return due;
}

// Until the first client that does not wait is due to be dropped, or the
// next look at the file.
int RackServer::PollTimeout(Clock::time_point now) const
{
    Clock::time_point firstDue = Clock::time_point::max();
    for (const std::unique_ptr<ClientConnection>& client : clients_) {
        if (!client->Waiting())
            firstDue = std::min(firstDue, DueToDrop(*client));
    }
    // Rounded up: with 0.4 ms left, rounding down would give poll() a timeout of 0 and spin the
    // loop until the client is due.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(firstDue - now).count();
    if (firstDue == Clock::time_point::max())
        left = kFileLookMs;
    // 30000 ms left becomes 250, so the file is still looked at in time. The lower bound matters
    // because poll() takes a negative timeout as no limit.
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, kFileLookMs));
}

} // namespace modbus

#pragma once

// The pages connected to the push channel, and each rack message handed to
// all of them. On the network thread alone.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>

namespace web {

// A connected page, as the hub sees it.
class PushTarget {
public:
    virtual ~PushTarget() = default;
    // Queues the message; a page too far behind is let go.
    virtual void Send(std::shared_ptr<const std::string> message) = 0;
    // Lets the page go when a message has been on its way too long.
    virtual void LetGoIfStalled(std::chrono::steady_clock::time_point now) = 0;
};

class PushHub {
public:
    void Add(PushTarget& target) { targets_.insert(&target); }
    void Remove(PushTarget& target) { targets_.erase(&target); }
    void Broadcast(const std::shared_ptr<const std::string>& message);
    // One look at every page for one that stopped taking its messages: a
    // timer for all of them rather than one per message.
    void Sweep(std::chrono::steady_clock::time_point now);
    std::size_t Count() const { return targets_.size(); }

private:
    std::set<PushTarget*> targets_;
};

// The connections open at once, held to max_clients: each connection holds
// a ticket for as long as it is open, the push channel it becomes included.
class ClientLimit {
public:
    class Ticket {
    public:
        explicit Ticket(ClientLimit* limit) : limit_(limit) {}
        Ticket(Ticket&& other) noexcept : limit_(other.limit_) { other.limit_ = nullptr; }
        Ticket& operator=(Ticket&&) = delete;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket()
        {
            if (limit_ != nullptr)
                --limit_->open_;
        }

    private:
        ClientLimit* limit_;
    };

    explicit ClientLimit(int most) : most_(most) {}
    // nullptr when max_clients are open already.
    std::unique_ptr<Ticket> Take()
    {
        if (open_ >= most_)
            return nullptr;
        ++open_;
        return std::make_unique<Ticket>(this);
    }
    // Any thread, for the count the claim shows.
    int Open() const { return open_.load(); }

private:
    int most_;
    std::atomic<int> open_{0};
};

} // namespace web

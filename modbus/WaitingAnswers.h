#pragma once

// Answers, on worker threads of its own, the requests whose answer waits on
// a device: a write of a bridged slot's outputs waits for the device's
// verdict, up to the slot's write wait limit. The server's loop hands such a
// request over and goes on serving the other clients; a descriptor in its
// poll set becomes readable when an answer is ready to take. A few workers
// are enough: writes to one slot reach its device one at a time anyway.

#include "RequestHandler.h"
#include "UniqueFd.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace modbus {

class WaitingAnswers {
public:
    // The reply to a request handed over, for the client that sent it;
    // nullopt for a frame that is dropped unanswered.
    struct Answer {
        std::uint64_t client;
        std::optional<std::vector<std::uint8_t>> reply;
    };

    // Answers on the rack, which outlives this. Throws std::system_error
    // when no descriptor or thread can be had.
    explicit WaitingAnswers(const ServedRack& rack);
    // Drops the requests not begun and waits for those being answered, each
    // of which is done within its write wait limit.
    ~WaitingAnswers();
    WaitingAnswers(const WaitingAnswers&) = delete;
    WaitingAnswers& operator=(const WaitingAnswers&) = delete;

    // Readable while answers are ready; never blocks a poll on it.
    int ReadyFd() const { return ready_.Get(); }

    // Answers the whole MBAP frame for the client, from peer, on a worker.
    void Begin(std::uint64_t client, const backplane::PeerAddress& peer, std::vector<std::uint8_t> frame);
    // Drops the client's request not begun yet, for a client that is gone;
    // one already begun is carried out and its answer still comes.
    void Forget(std::uint64_t client);
    // The answers ready, in the order they were made.
    std::vector<Answer> TakeReady();

private:
    struct Request {
        std::uint64_t client;
        backplane::PeerAddress peer;
        std::vector<std::uint8_t> frame;
    };

    void Work();
    void StopWorkers();

    const ServedRack& rack_;
    backplane::UniqueFd ready_;
    std::mutex mutex_;
    std::condition_variable requested_;
    std::deque<Request> requests_;
    std::vector<Answer> answers_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace modbus

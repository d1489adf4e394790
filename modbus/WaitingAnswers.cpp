/*
 * Passes requests to a fixed set of worker threads and brings their replies back. Begin queues a
 * request, a worker takes the oldest and has AnswerFrame make the reply, and TakeReady collects
 * the finished ones once the eventfd has become readable. One mutex guards both queues and the
 * stop flag.
 */
#include "WaitingAnswers.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace modbus {

namespace {

// Writes to different bridged slots wait on their devices side by side, up
// to this many at once; more wait their turn in line.
constexpr int kWorkers = 4;

} // namespace

WaitingAnswers::WaitingAnswers(const ServedRack& rack) : rack_(rack), ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (!ready_.Valid())
        throw std::system_error(errno, std::generic_category(), "cannot make the descriptor of ready answers");
    try {
        for (int worker = 0; worker < kWorkers; ++worker)
            workers_.emplace_back([this] { Work(); });
    } catch (...) {
        // The destructor does not run when the constructor throws, and destroying a thread still
        // joinable would end the program.
        StopWorkers();
        throw;
    }
}

WaitingAnswers::~WaitingAnswers()
{
    StopWorkers();
}

void WaitingAnswers::StopWorkers()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that no worker can miss the wake-up between testing the flag and
        // going to sleep.
        stopping_ = true;
        requests_.clear();
    }
    requested_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void WaitingAnswers::Begin(std::uint64_t client, const backplane::PeerAddress& peer, std::vector<std::uint8_t> frame)
{
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(Request{client, peer, std::move(frame)});
    }
    requested_.notify_one();
}

void WaitingAnswers::Forget(std::uint64_t client)
{
    std::lock_guard lock(mutex_);
    std::erase_if(requests_, [client](const Request& request) { return request.client == client; });
}

std::vector<WaitingAnswers::Answer> WaitingAnswers::TakeReady()
{
    // Emptied first: an answer that comes after this is announced again.
    eventfd_t count = 0;
    ::eventfd_read(ready_.Get(), &count);
    // An answer added just before this lock is taken now but leaves the descriptor readable, so
    // the next call may return an empty list.
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
}

void WaitingAnswers::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        requested_.wait(lock, [this] { return stopping_ || !requests_.empty(); });
        if (stopping_)
            return;
        Request request = std::move(requests_.front());
        requests_.pop_front();
        // Released while the device is waited for, so that Begin, Forget, TakeReady and the other
        // workers go on.
        lock.unlock();
        std::optional<std::vector<std::uint8_t>> reply = AnswerFrame(request.frame, rack_, request.peer);
        lock.lock();
        // Answers line up as they finish: a quick second request can come before a slow first.
        answers_.push_back(Answer{request.client, std::move(reply)});
        ::eventfd_write(ready_.Get(), 1);
    }
}

} // namespace modbus

#pragma once

// A thread of its own for work that may wait (a write to a bridged slot
// waits for its device, a password check takes a tenth of a second), so
// that the network thread never does. The queue is bounded: work beyond it
// is refused at once rather than left to pile up behind a slow device.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace web {

class WorkQueue {
public:
    explicit WorkQueue(std::size_t most);
    // Stops.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // False, leaving work undone, when the queue is full.
    bool Post(std::function<void()> work);
    // Finishes the work under way, drops the rest, and joins the thread;
    // work posted from then on is refused.
    void Stop();

private:
    void Run();

    std::size_t most_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace web

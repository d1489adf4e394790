/*
 * Run takes work in order under mutex_ but carries it out unlocked, so that Post never waits for
 * work under way.
 */
#include "WorkQueue.h"

namespace web {

// thread_ is declared last, so Run finds every other member constructed.
WorkQueue::WorkQueue(std::size_t most) : most_(most), thread_([this] { Run(); }) {}

WorkQueue::~WorkQueue()
{
    Stop();
}

void WorkQueue::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    ready_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

bool WorkQueue::Post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        // Work under way is not counted: with most_ 8, nine may be accepted and unfinished.
        if (stopping_ || queue_.size() >= most_)
            return false;
        queue_.push_back(std::move(work));
    }
    ready_.notify_one();
    return true;
}

void WorkQueue::Run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

} // namespace web

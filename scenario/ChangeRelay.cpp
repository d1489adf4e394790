#include "ChangeRelay.h"

#include <sys/eventfd.h>

#include <chrono>
#include <system_error>

namespace scenario {

namespace {

// How long the thread sleeps at most before it checks whether to end: the
// notice's sleep cannot be cut short but by a change, so this bounds how
// long the end of a run waits for it.
constexpr std::chrono::milliseconds kStopCheck{20};

} // namespace

// The first wait starts here, before the runner's first look.
ChangeRelay::ChangeRelay(const backplane::Backplane& backplane)
    : notice_(backplane.Changes()), ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (!ready_.Valid())
        return;
    wait_.emplace(notice_);
    try {
        thread_ = std::thread([this] { Relay(); });
    } catch (const std::system_error&) {
        ready_ = backplane::UniqueFd();
    }
}

ChangeRelay::~ChangeRelay()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void ChangeRelay::Take() const
{
    if (!ready_.Valid())
        return;
    eventfd_t count = 0;
    ::eventfd_read(ready_.Get(), &count);
}

void ChangeRelay::Relay()
{
    while (!stop_) {
        if (!wait_->Sleep(kStopCheck))
            continue;
        // Counted again before telling: a change after the telling wakes
        // the new wait, one before it is seen by the look it brings.
        wait_.emplace(notice_);
        ::eventfd_write(ready_.Get(), 1);
    }
}

} // namespace scenario

#pragma once

// Sleeping until a slot of the backplane changes, for a program that passes
// every change on (zelmqtt) instead of looking at the rack over and over.
// A change is anything that can change what a slot shows: its levels or
// latches (a library write or clear, set-di, pulse-di, a bridge's poll or
// confirmed write), its config (insert, remove, loopback, faults, reset),
// or a bridged slot's link. Changes of many processes, or many changes at
// once, may wake a waiter once: it looks at every slot it cares for after
// each wake.
//
// A wait starts before the program looks at the slots and ends with its
// sleep, so that a change made while it looks wakes it at once:
//
//     ChangeWait wait(backplane.Changes());
//     PublishWhatChanged();
//     wait.Sleep(limit);
//
// A change costs one load more while nobody waits, and the first change
// after a wait started a wake-up call into the kernel; the ones after it
// the load alone, until the next wait. A waiter that dies leaves nothing
// behind but one wake-up for nobody.

#include <chrono>
#include <cstdint>

namespace backplane {

struct BackplaneImage;

class ChangeNotice {
public:
    explicit ChangeNotice(BackplaneImage& image) : image_(&image) {}

private:
    friend class ChangeWait;

    BackplaneImage* image_;
};

class ChangeWait {
public:
    // Starts a wait: a change made from now on wakes it.
    explicit ChangeWait(ChangeNotice notice);
    ChangeWait(const ChangeWait&) = delete;
    ChangeWait& operator=(const ChangeWait&) = delete;

    // Sleeps until a change made since the wait started, at most the limit;
    // at once when one was made already. True when a change came, or when
    // a watchdog's deadline came (the look that follows trips it); a wake
    // for a change may come early or twice, never late.
    bool Sleep(std::chrono::nanoseconds limit);

private:
    BackplaneImage* image_;
    std::uint32_t seen_;
};

} // namespace backplane

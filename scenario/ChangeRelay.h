#pragma once

// The backplane's notice of changes as a descriptor to poll: a thread of its
// own sleeps on the notice and makes the descriptor readable after each
// change, so that the runner's pause wakes for a change of the rack as it
// wakes for the program's output and for a stop signal. The notice itself
// is a futex, which no poll can wait on beside descriptors.
//
// The thread is always counted as a waiter, and counts itself again before
// it makes the descriptor readable: a change made after the relay began,
// or after the runner last emptied the descriptor, either makes it readable
// or was made before that emptying, so that a look after emptying it sees
// the change.
//
// Without a descriptor or a thread (the process is out of them) it relays
// nothing and the runner still looks every kLookPeriod.

#include "Backplane.h"
#include "UniqueFd.h"

#include <atomic>
#include <optional>
#include <thread>

namespace scenario {

class ChangeRelay {
public:
    explicit ChangeRelay(const backplane::Backplane& backplane);
    ChangeRelay(const ChangeRelay&) = delete;
    ChangeRelay& operator=(const ChangeRelay&) = delete;
    ~ChangeRelay();

    // Readable once a change came since the last Take; -1 when it relays
    // nothing.
    int Fd() const { return ready_.Get(); }
    // Empties the descriptor; a look after this sees every change made
    // before it, and any change after it makes the descriptor readable.
    void Take() const;

private:
    void Relay();

    backplane::ChangeNotice notice_;
    backplane::UniqueFd ready_; // an eventfd
    std::optional<backplane::ChangeWait> wait_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace scenario

#pragma once

// Keeps the kernel's interrupt threads from running while it lives: the
// calling thread and one spinning thread on each other processor run at the
// highest real-time priority, above the threads (SCHED_FIFO 50) that turn an
// input's edges into v1 events. Edges made meanwhile come to one event per
// line once it is let go, reporting the level the line has then, as on a
// controller too busy to run those threads between two edges. Only for a
// few writes: every processor spins. Needs root, as the test guest has.

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

class InterruptThreadsHeld {
public:
    InterruptThreadsHeld();
    // The interrupt threads held off run at once, ahead of every ordinary
    // thread.
    ~InterruptThreadsHeld();
    InterruptThreadsHeld(const InterruptThreadsHeld&) = delete;
    InterruptThreadsHeld& operator=(const InterruptThreadsHeld&) = delete;

private:
    void Hold(int cpu);

    cpu_set_t callerCpus_;
    std::atomic<int> holding_{0};
    std::atomic<bool> released_{false};
    std::vector<std::thread> holders_;
};

#include "InterruptThreadsHeld.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <cstring>

namespace {

void RunOn(int cpu)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(cpu, &cpus);
    EXPECT_EQ(::sched_setaffinity(0, sizeof cpus, &cpus), 0) << std::strerror(errno);
}

void SetPolicy(int policy, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    EXPECT_EQ(::pthread_setschedparam(::pthread_self(), policy, &param), 0);
}

} // namespace

// The holders take the other processors before the caller raises itself:
// threads it made at that priority on its own processor would never start.
InterruptThreadsHeld::InterruptThreadsHeld()
{
    ::sched_getaffinity(0, sizeof callerCpus_, &callerCpus_);
    int own = ::sched_getcpu();
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (cpu != own && CPU_ISSET(cpu, &callerCpus_))
            holders_.emplace_back([this, cpu] { Hold(cpu); });
    }
    while (holding_ < static_cast<int>(holders_.size()))
        std::this_thread::yield();
    RunOn(own);
    SetPolicy(SCHED_FIFO, ::sched_get_priority_max(SCHED_FIFO));
}

// Once the holders are gone and the caller is back at its own priority, an
// interrupt thread woken meanwhile is above everything else on either side.
InterruptThreadsHeld::~InterruptThreadsHeld()
{
    released_ = true;
    for (std::thread& holder : holders_)
        holder.join();
    SetPolicy(SCHED_OTHER, 0);
    ::sched_setaffinity(0, sizeof callerCpus_, &callerCpus_);
}

void InterruptThreadsHeld::Hold(int cpu)
{
    RunOn(cpu);
    SetPolicy(SCHED_FIFO, ::sched_get_priority_max(SCHED_FIFO));
    ++holding_;
    while (!released_) {
    }
}

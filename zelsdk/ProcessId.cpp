/*
 * Caches getpid() in one atomic shared by all threads; the fork handler zeroes it in the child, so
 * that the next lookup there asks the kernel again.
 */
#include "ProcessId.h"

#include <pthread.h>
#include <unistd.h>

namespace zelsdk {

namespace process_id {
constinit std::atomic<std::uint32_t> cached{0};
} // namespace process_id

namespace {

void ForgetPid()
{
    process_id::cached.store(0, std::memory_order_relaxed);
}

[[maybe_unused]] const bool forgottenAfterFork = ::pthread_atfork(nullptr, nullptr, ForgetPid) == 0;

} // namespace

std::uint32_t LookUpProcessId()
{
    auto pid = static_cast<std::uint32_t>(::getpid());
    process_id::cached.store(pid, std::memory_order_relaxed);
    return pid;
}

} // namespace zelsdk

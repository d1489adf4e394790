/*
 * Wraps the raw futex system call and drops its result, so a timeout, a signal and a real wake-up
 * look alike to the caller.
 */
#include "Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace backplane {

void FutexWait(std::uint32_t& word, std::uint32_t expected, std::chrono::nanoseconds limit)
{
    if (limit <= std::chrono::nanoseconds::zero())
        return;
    // 1,500,000,000 ns becomes 1 s and 500,000,000 ns, keeping tv_nsec below one second as the
    // kernel requires.
    struct timespec relative {
        static_cast<time_t>(limit.count() / 1000000000), static_cast<long>(limit.count() % 1000000000)
    };
    ::syscall(SYS_futex, &word, FUTEX_WAIT, expected, &relative, nullptr, 0);
}

void FutexWakeAll(std::uint32_t& word)
{
    ::syscall(SYS_futex, &word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace backplane

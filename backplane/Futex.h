#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Waiting on a 32-bit word of the shared image until another process
// changes it. The futexes are shared (no FUTEX_PRIVATE_FLAG): the kernel
// finds the waiters by the mapped file's page, whichever process mapped it
// where.

#include "MonotonicClock.h"

#include <chrono>
#include <cstdint>

namespace backplane {

// Sleeps while the word holds expected, for at most the limit; returns at
// once when it holds something else. Any wake-up may be early: the caller
// checks again.
void FutexWait(std::uint32_t& word, std::uint32_t expected, std::chrono::nanoseconds limit);
void FutexWakeAll(std::uint32_t& word);

} // namespace backplane

#pragma once

// Internal to libzelsdk: not installed, not part of the ABI.
//
// The calling process's id for the call trace, without a system call per
// call: it is cached, and forgotten in the child after a fork.

#include <atomic>
#include <cstdint>

namespace zelsdk {

std::uint32_t LookUpProcessId();

namespace process_id {
// 0 until looked up, and again in a child just forked.
extern std::atomic<std::uint32_t> cached;
} // namespace process_id

inline std::uint32_t ProcessId()
{
    std::uint32_t pid = process_id::cached.load(std::memory_order_relaxed);
    return pid != 0 ? pid : LookUpProcessId();
}

} // namespace zelsdk

#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Serialises the simulator-side changes of one backplane (inserting, removing,
// loopback, faults, inputs, reset) between zelsim processes, so that each one
// checks the slot and changes it as one step. It is an open-file-description
// lock on the backplane file, which the kernel drops when its holder exits or
// is killed. The library's calls never take it.

#include <chrono>
#include <optional>

namespace zelsdk {

class AdminLock {
public:
    // Waits for the lock on the open backplane file fd; nullopt when the
    // lock cannot be had (errno says why).
    static std::optional<AdminLock> Acquire(int fd);
    // The same, for a program that must not stall: gives up after the limit
    // with nullopt and errno EAGAIN.
    static std::optional<AdminLock> AcquireWithin(int fd, std::chrono::milliseconds limit);

    AdminLock(AdminLock&& other) noexcept;
    AdminLock& operator=(AdminLock&& other) noexcept;
    AdminLock(const AdminLock&) = delete;
    AdminLock& operator=(const AdminLock&) = delete;
    ~AdminLock();

private:
    explicit AdminLock(int fd) : fd_(fd) {}
    void Release();

    int fd_ = -1;
};

} // namespace zelsdk

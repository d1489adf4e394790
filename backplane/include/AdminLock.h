#pragma once

// Serialises the simulator-side changes of one backplane (inserting, removing,
// loopback, faults, inputs, reset) between zelsim processes, so that each one
// checks the slot and changes it as one step. It is an open-file-description
// lock on the backplane file, which the kernel drops when its holder exits or
// is killed. The library's calls never take it.
//
// A change holds it for microseconds, so a holder that keeps it for seconds
// is stopped or stuck (a zelsim suspended with Ctrl-Z, say); nobody waits
// for it longer than kAdminLockPatience.

#include <chrono>
#include <optional>

namespace backplane {

inline constexpr std::chrono::seconds kAdminLockPatience{2};

class AdminLock {
public:
    // Takes the lock on the open backplane file fd, waiting at most
    // kAdminLockPatience for another holder to let go. nullopt when it cannot
    // be had: errno is EWOULDBLOCK when another holder kept it all that time,
    // otherwise it says what failed.
    static std::optional<AdminLock> Acquire(int fd);
    // The same with a limit of the caller's, for a program that must not
    // stall that long (errno EWOULDBLOCK, which is EAGAIN, when it gives up).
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

} // namespace backplane

#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// One byte of the backplane file as an open-file-description lock: how a
// program says it is there, for as long as it runs. The kernel drops the
// lock when its holder exits or is killed, so a lock held is a holder alive,
// whatever the image's records still say. Each role has a byte of its own;
// a kind of program that serves the backplane has its kind's byte
// (ServiceClaim.cpp maps one to the other).

#include <sys/types.h>

#include <optional>

namespace backplane {

enum class LockByte : off_t {
    Admin = 0,        // a zelsim change (AdminLock)
    ModbusServer = 1, // the Modbus server of zelsim serve
    Bridge = 2,       // zelbridge
    Mqtt = 3,         // zelmqtt
    Web = 4,          // the web page's server
};

// Takes (F_WRLCK) or gives up (F_UNLCK) the byte's lock on the open file fd,
// without waiting; false with errno set when it was not done (EAGAIN or
// EACCES while another holds it).
bool SetByteLock(int fd, LockByte byte, short type);

// Whether another open file description holds the byte's lock.
bool ByteLockHeldElsewhere(int fd, LockByte byte);

// A byte's lock held for as long as its owner lives: a program's claim to
// its role on the backplane.
class HeldByteLock {
public:
    // Takes the lock on the open file fd without waiting. nullopt when
    // another holds it (errno EAGAIN) or it cannot be had (errno says why).
    static std::optional<HeldByteLock> Take(int fd, LockByte byte);

    HeldByteLock(HeldByteLock&& other) noexcept;
    HeldByteLock& operator=(HeldByteLock&& other) = delete;
    HeldByteLock(const HeldByteLock&) = delete;
    HeldByteLock& operator=(const HeldByteLock&) = delete;
    ~HeldByteLock();

    // False once moved from.
    bool Held() const { return fd_ >= 0; }

private:
    HeldByteLock(int fd, LockByte byte) : fd_(fd), byte_(byte) {}

    int fd_ = -1;
    LockByte byte_;
};

} // namespace backplane

#pragma once

// One program of each kind per backplane, and how others see it. A program
// that serves the backplane (the Modbus server of zelsim serve, zelbridge,
// zelmqtt, the web page) takes an open-file-description lock on its kind's
// byte of the backplane file for as long as it runs, and fills its kind's
// record in the image. The kernel drops the lock when the program exits or
// is killed, so a program counts as running only while its lock is held,
// whatever its record still says: one started after another died takes the
// lock and what the dead one left.

#include "ServiceKind.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace backplane {

struct BackplaneImage;
struct ServiceRecord;
class HeldByteLock;

class ServiceClaim {
public:
    // Takes the kind's lock on the open backplane file fd without waiting
    // and records pid as the kind's. nullopt when another program holds it
    // (errno EAGAIN) or the lock cannot be had (errno says why).
    static std::optional<ServiceClaim> Take(int fd, BackplaneImage& image, ServiceKind kind, std::uint32_t pid);

    ServiceClaim(ServiceClaim&& other) noexcept;
    ServiceClaim& operator=(ServiceClaim&& other) = delete;
    ServiceClaim(const ServiceClaim&) = delete;
    ServiceClaim& operator=(const ServiceClaim&) = delete;
    // Empties the record, then gives the lock up.
    ~ServiceClaim();

    // Once the program knows where it listens; longer text is cut.
    void SetAddress(std::string_view address);
    void SetClientCount(int count);

private:
    ServiceClaim(HeldByteLock lock, ServiceRecord& record);

    std::unique_ptr<HeldByteLock> lock_; // nullptr once moved from
    ServiceRecord* record_;
};

struct RunningService {
    std::uint32_t pid = 0;
    std::string address; // empty while the program has set none
    int clientCount = 0;
};

// The program of the kind that holds its lock of the backplane open as fd,
// if any. The address keeps only printable characters, whatever the file
// holds.
std::optional<RunningService> FindRunningService(int fd, BackplaneImage& image, ServiceKind kind);

} // namespace backplane

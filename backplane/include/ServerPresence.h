#pragma once

// One Modbus server per backplane, and how others see it. The server takes
// an open-file-description lock on byte 1 of the backplane file (the admin
// lock has byte 0) for as long as it runs, and fills the image's
// ServerRecord. The kernel drops the lock when the server exits or is killed,
// so a server counts as running only while its lock is held, whatever its
// record still says.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace backplane {

struct BackplaneImage;
class HeldByteLock;

class ServerClaim {
public:
    // Takes the server lock on the open backplane file fd without waiting
    // and records pid as the server's. nullopt when another server holds it
    // (errno EAGAIN) or the lock cannot be had (errno says why).
    static std::optional<ServerClaim> Take(int fd, BackplaneImage& image, std::uint32_t pid);

    ServerClaim(ServerClaim&& other) noexcept;
    ServerClaim& operator=(ServerClaim&& other) = delete;
    ServerClaim(const ServerClaim&) = delete;
    ServerClaim& operator=(const ServerClaim&) = delete;
    // Empties the record, then gives the lock up.
    ~ServerClaim();

    // Once, when the server knows where it listens; longer text is cut.
    void SetAddress(std::string_view address);
    void SetClientCount(int count);

private:
    ServerClaim(HeldByteLock lock, BackplaneImage& image);

    std::unique_ptr<HeldByteLock> lock_; // nullptr once moved from
    BackplaneImage* image_;
};

struct RunningServer {
    std::uint32_t pid = 0;
    std::string address; // empty while the server is still starting
    int clientCount = 0;
};

// The server that holds the lock of the backplane open as fd, if any. The
// address keeps only printable characters, whatever the file holds.
std::optional<RunningServer> FindRunningServer(int fd, BackplaneImage& image);

} // namespace backplane

/*
 * Publishes in the shared image which process is the running server, where it listens and how many
 * clients it has, and reads that back for others. A claim takes the server's byte lock first and
 * writes the record only after that; the lock, not the record, decides whether a server counts as
 * running. Readers load the fields one by one, so these need not all come from the same instant.
 */
#include "ServerPresence.h"

#include "BackplaneImage.h"
#include "FileByteLock.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace backplane {

namespace {

constexpr std::size_t kAddressCapacity = kServerAddressWords * sizeof(std::uint64_t);

std::string LoadAddress(ServerRecord& record)
{
    // Capped at the buffer's size, so that a damaged length cannot lead the loop below past the
    // end of text.
    std::size_t length = std::min<std::size_t>(Shared(record.addressLength).load(), kAddressCapacity);
    char text[kAddressCapacity];
    for (std::size_t word = 0; word < kServerAddressWords; ++word) {
        std::uint64_t bytes = Shared(record.address[word]).load();
        std::memcpy(text + word * sizeof bytes, &bytes, sizeof bytes);
    }
    std::string address;
    for (std::size_t at = 0; at < length; ++at) {
        if (text[at] >= ' ' && text[at] <= '~')
            address += text[at];
    }
    return address;
}

} // namespace

std::optional<ServerClaim> ServerClaim::Take(int fd, BackplaneImage& image, std::uint32_t pid)
{
    std::optional<HeldByteLock> lock = HeldByteLock::Take(fd, LockByte::Server);
    if (!lock)
        return std::nullopt;
    ServerRecord& record = image.server;
    Shared(record.addressLength).store(0);
    Shared(record.clientCount).store(0);
    // The pid goes in last, once the address and count of an earlier holder are cleared.
    Shared(record.pid).store(pid);
    return ServerClaim(std::move(*lock), image);
}

ServerClaim::ServerClaim(HeldByteLock lock, BackplaneImage& image)
    : lock_(std::make_unique<HeldByteLock>(std::move(lock))), image_(&image)
{
}

ServerClaim::ServerClaim(ServerClaim&& other) noexcept = default;

// The lock goes after the body, with the member.
ServerClaim::~ServerClaim()
{
    // A moved-from claim has a null lock and must leave the record to the claim that now owns it.
    if (lock_ == nullptr)
        return;
    ServerRecord& record = image_->server;
    Shared(record.pid).store(0);
    Shared(record.clientCount).store(0);
    Shared(record.addressLength).store(0);
}

void ServerClaim::SetAddress(std::string_view address)
{
    // Zero-filled, so that a short address also overwrites the words a longer one left behind.
    char text[kAddressCapacity] = {};
    std::size_t length = std::min(address.size(), kAddressCapacity);
    std::memcpy(text, address.data(), length);
    ServerRecord& record = image_->server;
    for (std::size_t word = 0; word < kServerAddressWords; ++word) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text + word * sizeof bytes, sizeof bytes);
        Shared(record.address[word]).store(bytes);
    }
    Shared(record.addressLength).store(static_cast<std::uint32_t>(length));
}

void ServerClaim::SetClientCount(int count)
{
    // A negative count is stored as 0; cast as it is, -1 would become 4294967295.
    Shared(image_->server.clientCount).store(static_cast<std::uint32_t>(std::max(count, 0)));
}

std::optional<RunningServer> FindRunningServer(int fd, BackplaneImage& image)
{
    if (!ByteLockHeldElsewhere(fd, LockByte::Server))
        return std::nullopt;
    ServerRecord& record = image.server;
    RunningServer server;
    server.pid = Shared(record.pid).load();
    server.address = LoadAddress(record);
    server.clientCount = static_cast<int>(Shared(record.clientCount).load());
    return server;
}

} // namespace backplane

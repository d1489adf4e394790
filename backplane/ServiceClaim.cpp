/*
 * Lets one program of each service kind announce itself in the shared image, and lets others look
 * it up. The kind selects both a lock byte and a record: taking the byte gives the right to write
 * the record, and the claim keeps the two together until it is destroyed. A lookup tests the lock
 * before it reads the record, because a killed program leaves its record filled in.
 */
#include "ServiceClaim.h"

#include "BackplaneImage.h"
#include "FileByteLock.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace backplane {

namespace {

// Eight words of 8 bytes, so 64 bytes of text; a longer address is cut, a shorter one padded with
// zeros.
constexpr std::size_t kAddressCapacity = kServiceAddressWords * sizeof(std::uint64_t);

// Each kind's byte, here alone, so that no two kinds can come to share one.
constexpr LockByte LockByteOf(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::ModbusServer:
        return LockByte::ModbusServer;
    case ServiceKind::Bridge:
        return LockByte::Bridge;
    case ServiceKind::Mqtt:
        return LockByte::Mqtt;
    case ServiceKind::Web:
        return LockByte::Web;
    }
    __builtin_unreachable(); // every kind has its case above
}

// The kind's numeric value is the index, so a new kind needs an element in the image's array as
// well as a lock byte.
ServiceRecord& RecordOf(BackplaneImage& image, ServiceKind kind)
{
    return image.services[static_cast<std::size_t>(kind)];
}

void Empty(ServiceRecord& record)
{
    Shared(record.pid).store(0);
    Shared(record.clientCount).store(0);
    Shared(record.addressLength).store(0);
}

// Filters while copying: bytes outside the printable ASCII range are dropped, so the result can be
// shorter than the stored length.
std::string LoadAddress(ServiceRecord& record)
{
    std::size_t length = std::min<std::size_t>(Shared(record.addressLength).load(), kAddressCapacity);
    char text[kAddressCapacity];
    for (std::size_t word = 0; word < kServiceAddressWords; ++word) {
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

std::optional<ServiceClaim> ServiceClaim::Take(int fd, BackplaneImage& image, ServiceKind kind, std::uint32_t pid)
{
    std::optional<HeldByteLock> lock = HeldByteLock::Take(fd, LockByteOf(kind));
    if (!lock)
        return std::nullopt;
    ServiceRecord& record = RecordOf(image, kind);
    // Emptied only once the lock is held, since until then the record may belong to a running
    // program.
    Empty(record);
    Shared(record.pid).store(pid);
    return ServiceClaim(std::move(*lock), record);
}

ServiceClaim::ServiceClaim(HeldByteLock lock, ServiceRecord& record)
    : lock_(std::make_unique<HeldByteLock>(std::move(lock))), record_(&record)
{
}

ServiceClaim::ServiceClaim(ServiceClaim&& other) noexcept = default;

// The lock goes after the body, with the member.
ServiceClaim::~ServiceClaim()
{
    // Emptied while the lock is still held; done after its release, this could wipe the record of
    // the next program to take the kind.
    if (lock_ != nullptr)
        Empty(*record_);
}

void ServiceClaim::SetAddress(std::string_view address)
{
    char text[kAddressCapacity] = {};
    std::size_t length = std::min(address.size(), kAddressCapacity);
    std::memcpy(text, address.data(), length);
    for (std::size_t word = 0; word < kServiceAddressWords; ++word) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text + word * sizeof bytes, sizeof bytes);
        Shared(record_->address[word]).store(bytes);
    }
    // The length follows the words it covers, in the order ServiceRecord asks for.
    Shared(record_->addressLength).store(static_cast<std::uint32_t>(length));
}

void ServiceClaim::SetClientCount(int count)
{
    Shared(record_->clientCount).store(static_cast<std::uint32_t>(std::max(count, 0)));
}

std::optional<RunningService> FindRunningService(int fd, BackplaneImage& image, ServiceKind kind)
{
    if (!ByteLockHeldElsewhere(fd, LockByteOf(kind)))
        return std::nullopt;
    ServiceRecord& record = RecordOf(image, kind);
    RunningService service;
    service.pid = Shared(record.pid).load();
    service.address = LoadAddress(record);
    service.clientCount = static_cast<int>(Shared(record.clientCount).load());
    return service;
}

} // namespace backplane

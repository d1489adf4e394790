// Opens a backplane file made of arbitrary bytes: it must be refused, or be
// used by every operation without crashing or hanging. The input overwrites
// the start of a good image, where the header and the slot table live, and
// its first byte picks the file's length: the image's own, a little shorter
// or longer, or just the input's.

#include "Backplane.h"
#include "BackplaneImage.h"
#include "BackplaneInternals.h"
#include "CallTrace.h"
#include "DefaultRack.h"
#include "SlotOperations.h"
#include "TraceCursor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace backplane;

std::string backplanePath;

const std::vector<std::uint8_t>& GoodImageBytes()
{
    static const std::vector<std::uint8_t> bytes = [] {
        auto image = std::make_unique<BackplaneImage>();
        std::memset(static_cast<void*>(image.get()), 0, sizeof(BackplaneImage));
        BuildDefaultImage(*image);
        const auto* start = reinterpret_cast<const std::uint8_t*>(image.get());
        return std::vector<std::uint8_t>(start, start + sizeof(BackplaneImage));
    }();
    return bytes;
}

std::size_t FileLength(std::uint8_t choice, std::size_t inputSize)
{
    const std::size_t imageSize = sizeof(BackplaneImage);
    const std::size_t offset = choice / 4 + 1u;
    switch (choice % 4) {
    case 1:
        return imageSize - offset;
    case 2:
        return imageSize + offset;
    case 3:
        return inputSize;
    default:
        return imageSize;
    }
}

void WriteFile(const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(backplanePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror("writing the fuzzed backplane");
        std::abort();
    }
    ::close(fd);
}

// Every module-side and simulator-side read, and a write and a clear, on
// every slot number worth trying; then the whole trace.
void Exercise(BackplaneImage& image)
{
    SlotOperations backplane(image);
    std::uint64_t now = TraceStamp(image.clock);
    for (int slot = 0; slot <= kSlotCount + 1; ++slot) {
        for (int total : {0, 1, 16, 32, 33}) {
            (void)backplane.ReadLevels(slot, total, total, now);
            (void)backplane.ReadLatches(slot, total, total, 1, now);
            (void)backplane.ReadLatches(slot, total, total, 0, now);
        }
        (void)backplane.WriteOutputs(slot, 8, 0xA5, now);
        (void)backplane.ClearLatches(slot, now);
        if (slot >= 1 && slot <= kSlotCount)
            (void)backplane.Snapshot(slot);
    }
    (void)backplane.OpenFaulted();

    CallTrace trace(image);
    CallEvent event;
    event.time = trace.Now();
    event.call = TracedCall::ReadDio;
    trace.Record(event);
    (void)ReadWholeTrace(image);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/backplane-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    backplanePath = std::string(folder) + "/backplane";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> bytes = GoodImageBytes();
    bytes.resize(FileLength(data[0], size - 1), 0);
    std::copy_n(data + 1, std::min(size - 1, bytes.size()), bytes.begin());
    WriteFile(bytes);

    FileError error;
    std::optional<Backplane> backplane = Backplane::Open(backplanePath, error);
    if (backplane)
        Exercise(BackplaneInternals::Image(*backplane));
    return 0;
}

// Feeds arbitrary bytes to the Modbus request handler as one frame, on a
// default rack in private memory. The first byte sets up the rack: bit 0
// read-only, bit 1 an admin lock that cannot be had, bits 2-6 the faults of
// slots 1 and 2. The oracle: no crash; a frame that is answered gets a
// well-formed reply to its own transaction, unit and function; a refused or
// read-only request changes nothing, and no request changes anything but
// the slot it addresses and the trace's record of it.

#include "RequestHandler.h"

#include "AdminLock.h"
#include "BackplaneImage.h"
#include "DefaultRack.h"
#include "MappingGuard.h"
#include "MbapFrame.h"
#include "SlotOperations.h"
#include "TraceClock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace backplane;

int lockFd = -1;

// Aborts instead of returning, so that libFuzzer records the input as a crash; stderr names the
// rule that was broken.
void Check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "oracle failed: %s\n", what);
        std::abort();
    }
}

bool SameBytes(const void* left, const void* right, std::size_t size)
{
    return std::memcmp(left, right, size) == 0;
}

bool IsReadFunction(std::uint8_t function)
{
    return function >= 1 && function <= 4;
}

// The request must reach at least to its function byte, which is read here unchecked; only frames
// that got an answer are passed in.
void CheckReply(std::span<const std::uint8_t> request, const std::vector<std::uint8_t>& reply)
{
    Check(reply.size() >= modbus::kMbapHeaderSize + 1 && reply.size() <= modbus::kMaxFrameSize, "reply size");
    modbus::MbapHeader asked = modbus::ReadMbapHeader(request);
    modbus::MbapHeader told = modbus::ReadMbapHeader(reply);
    Check(told.transaction == asked.transaction && told.unit == asked.unit, "transaction and unit echoed");
    // The length field counts what follows the first six bytes, so a 12-byte write reply carries
    // 6.
    Check(told.protocol == 0 && told.length == reply.size() - 6, "reply header");
    std::uint8_t function = request[modbus::kMbapHeaderSize];
    std::uint8_t answered = reply[modbus::kMbapHeaderSize];
    // An exception sets the top bit of the function, 3 coming back as 0x83. A function of 0x80 or
    // more equals itself with that bit set, so its echo is also judged as an exception.
    if (answered == (function | 0x80)) {
        // Seven header bytes, the function and the code make 9. Any other size yields code 0,
        // which is not in the list, so a wrong length fails the same check.
        std::uint8_t code = reply.size() == 9 ? reply[8] : 0;
        Check(code == 1 || code == 2 || code == 3 || code == 4 || code == 6 || code == 11, "exception code");
        return;
    }
    Check(answered == function && function < 0x80, "function echoed");
    // The byte at index 8 counts the data after it: 16 inputs take 2 bytes, for a reply of 11.
    if (IsReadFunction(function))
        Check(reply.size() == 9u + reply[8], "read reply byte count");
    else
        Check(reply.size() == 12, "write reply size");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A writable array, because mkstemp puts the chosen name in place of the X's. The file is
    // unlinked once open, and lockFd goes on working without a name in /tmp.
    char path[] = "/tmp/modbus-fuzz-lock-XXXXXX";
    lockFd = ::mkstemp(path);
    if (lockFd < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    ::unlink(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto image = std::make_unique<BackplaneImage>();
    std::memset(static_cast<void*>(image.get()), 0, sizeof(BackplaneImage));
    BuildDefaultImage(*image);
    SlotOperations backplane(*image);
    // The image is private memory, never lost.
    WatchedMapping unwatched;
    std::uint8_t setup = data[0];
    for (int call = 0; call < kFaultCallCount; ++call) {
        bool on = (setup >> (2 + call) & 1) != 0;
        backplane.SetFault(1, static_cast<FaultCall>(call), on);
        backplane.SetFault(2, static_cast<FaultCall>(call), on);
    }
    backplane.WriteOutputs(2, 32, 0x0f0f0f0f, TraceStamp(image->clock));
    bool lockBusy = (setup & 2) != 0;
    modbus::ServedRack rack{ModuleSide(*image, unwatched, {}), SimulatorSide(*image, {}),
                            [lockBusy]() -> std::optional<AdminLock> {
                                if (lockBusy)
                                    return std::nullopt;
                                return AdminLock::Acquire(lockFd);
                            },
                            (setup & 1) != 0};

    auto before = std::make_unique<BackplaneImage>(*image);
    std::span<const std::uint8_t> frame(data + 1, size - 1);
    std::optional<std::vector<std::uint8_t>> reply = modbus::AnswerFrame(frame, rack, {});

    bool changedNothing = SameBytes(before.get(), image.get(), sizeof(BackplaneImage));
    if (!reply) {
        Check(changedNothing, "a dropped frame changes nothing");
        return 0;
    }
    CheckReply(frame, *reply);
    std::uint8_t function = frame[modbus::kMbapHeaderSize];
    bool refused = (*reply)[modbus::kMbapHeaderSize] != function;
    if (refused || IsReadFunction(function) || rack.readOnly)
        Check(changedNothing, "a read or refused request changes nothing");
    int unit = frame[6];
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (slot != unit)
            Check(SameBytes(&before->slots[slot - 1], &image->slots[slot - 1], sizeof(SlotState)),
                  "only the addressed slot changes");
    }
    // A write that was done is recorded in the trace, as a change of the
    // addressed slot; the header never changes.
    Check(SameBytes(&before->header, &image->header, sizeof(BackplaneHeader)), "the header does not change");
    return 0;
}

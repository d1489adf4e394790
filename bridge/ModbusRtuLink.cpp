#include "ModbusRtuLink.h"

#include "MonotonicClock.h"

#include <modbus.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace bridge {

namespace {

constexpr std::size_t kCrcSize = 2;
// A reply is taken to come at most this many timeouts after its own ran
// out; the line must be silent that long before the next request.
constexpr int kQuietTimeouts = 3;
// A line that still chatters after this many quiet periods is opened anew.
constexpr int kMostQuietPeriods = 10;

// Reads and drops what comes until nothing has come for quietMs; false when
// the line never went quiet, or cannot be read.
bool DrainUntilQuiet(int fd, int quietMs)
{
    std::int64_t giveUpNs = backplane::MonotonicNs() + std::int64_t{kMostQuietPeriods} * quietMs * 1000000;
    std::uint8_t dropped[256];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, quietMs);
        if (ready == 0)
            return true;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || ::read(fd, dropped, sizeof dropped) < 0 || backplane::MonotonicNs() > giveUpNs)
            return false;
    }
}

} // namespace

ModbusRtuLink::ModbusRtuLink(SerialLine line) : line_(std::move(line)) {}

_modbus* ModbusRtuLink::NewContext() const
{
    return modbus_new_rtu(line_.device.c_str(), line_.baud, line_.parity, line_.dataBits, line_.stopBits);
}

// A line left in doubt is drained before the request rather than right
// after the failure, so that the failure is reported at once; one that never
// goes quiet is opened anew.
int ModbusRtuLink::Transact(int unit, std::span<const std::uint8_t> pdu, int timeoutMs, ModbusReply& reply)
{
    modbus_t* context = Context();
    if (drainMs_ > 0 && !DrainUntilQuiet(modbus_get_socket(context), drainMs_))
        return EIO;
    drainMs_ = 0;
    modbus_set_slave(context, unit);
    SetTimeout(timeoutMs);
    std::uint8_t frame[MODBUS_RTU_MAX_ADU_LENGTH];
    frame[0] = static_cast<std::uint8_t>(unit);
    std::copy(pdu.begin(), pdu.end(), frame + 1);
    if (modbus_send_raw_request(context, frame, static_cast<int>(1 + pdu.size())) < 0)
        return errno;
    int length = modbus_receive_confirmation(context, frame);
    if (length < 0)
        return errno;
    // libmodbus hands a frame from another unit over as none at all.
    if (length == 0)
        return EMBBADSLAVE;
    if (static_cast<std::size_t>(length) <= 1 + kCrcSize)
        return EMBBADDATA;
    reply.unit = frame[0];
    reply.pdu.assign(frame + 1, frame + static_cast<std::size_t>(length) - kCrcSize);
    return 0;
}

bool ModbusRtuLink::Recover(int error, int timeoutMs)
{
    bool leftOnTheLine = error == ETIMEDOUT || error == EMBBADCRC || error == EMBBADDATA || error == EMBBADSLAVE;
    if (leftOnTheLine)
        drainMs_ = std::max(drainMs_, kQuietTimeouts * timeoutMs);
    return leftOnTheLine;
}

} // namespace bridge

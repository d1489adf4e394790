/*
 * Turns each bit read or coil write into a libmodbus call and sorts how it ended. A request goes
 * through Prepare, the call itself, then Outcome, which reads errno and may close the context.
 * After a Lost reply the context is gone, so Connect must succeed before the next request.
 */
#include "DeviceConnection.h"

#include <modbus.h>

#include <cerrno>

namespace modbus {

namespace {

// libmodbus numbers the errors made from exception codes in one run, so a range test finds them;
// such an error means the device did answer.
bool IsExceptionReply(int error)
{
    return error >= EMBXILFUN && error <= EMBXGTAR;
}

// 1500 ms becomes 1 s and 500000 microseconds: libmodbus refuses a microsecond part above 999999.
void SetTimeout(modbus_t* context, int timeoutMs)
{
    modbus_set_response_timeout(context, static_cast<std::uint32_t>(timeoutMs / 1000),
                                static_cast<std::uint32_t>(timeoutMs % 1000) * 1000);
}

// Bits 1, 0, 1 give 0x5. count must not exceed 32, the width of the word and of the callers'
// arrays.
std::uint32_t PackBits(const std::uint8_t* bits, int count)
{
    std::uint32_t word = 0;
    for (int bit = 0; bit < count; ++bit) {
        if (bits[bit] != 0)
            word |= std::uint32_t{1} << bit;
    }
    return word;
}

} // namespace

void DeviceConnection::ContextFree::operator()(_modbus* context) const
{
    // modbus_free does not close the socket or line, so the close comes first.
    modbus_close(context);
    modbus_free(context);
}

DeviceConnection::DeviceConnection(const RackSlot& endpoint) : endpoint_(endpoint) {}

DeviceConnection::~DeviceConnection() = default;

bool DeviceConnection::Connect(int timeoutMs, std::string& error)
{
    Close();
    modbus_t* context = nullptr;
    if (endpoint_.transport == Transport::Tcp) {
        std::string service = std::to_string(endpoint_.port);
        context = modbus_new_tcp_pi(endpoint_.host.c_str(), service.c_str());
    } else {
        const SerialLine& line = endpoint_.serial;
        context = modbus_new_rtu(line.device.c_str(), line.baud, line.parity, line.dataBits, line.stopBits);
    }
    if (context == nullptr) {
        error = modbus_strerror(errno);
        return false;
    }
    // Owned from here on, so the failure below frees it too.
    context_.reset(context);
    SetTimeout(context, timeoutMs);
    if (modbus_connect(context) != 0) {
        // The text is taken before the reset, as closing may change errno.
        error = modbus_strerror(errno);
        context_.reset();
        return false;
    }
    connected_ = true;
    return true;
}

void DeviceConnection::Close()
{
    context_.reset();
    connected_ = false;
}

void DeviceConnection::Prepare(int unit, int timeoutMs)
{
    modbus_set_slave(context_.get(), unit);
    SetTimeout(context_.get(), timeoutMs);
}

// A reply that came but was not the one asked for (a bad checksum, a
// stale transaction) leaves bytes that would confuse the next request: on a
// serial line they are flushed and the line stays; on TCP, or after any
// other failure, the connection is made again.
DeviceReply DeviceConnection::Outcome(int result)
{
    if (result >= 0)
        return DeviceReply{};
    // Saved at once, before later calls can overwrite it.
    int error = errno;
    DeviceReply reply{IsExceptionReply(error) ? DeviceReply::Kind::Failed : DeviceReply::Kind::Lost,
                      modbus_strerror(error)};
    if (reply.kind == DeviceReply::Kind::Lost) {
        bool lineStays = endpoint_.transport == Transport::Rtu &&
                         (error == ETIMEDOUT || error == EMBBADCRC || error == EMBBADDATA || error == EMBBADSLAVE);
        if (lineStays) {
            modbus_flush(context_.get());
            reply.kind = DeviceReply::Kind::Failed;
        } else {
            Close();
        }
    }
    return reply;
}

DeviceReply DeviceConnection::ReadInputs(int unit, int address, int count, int timeoutMs, std::uint32_t& word)
{
    std::uint8_t bits[32] = {};
    Prepare(unit, timeoutMs);
    DeviceReply reply = Outcome(modbus_read_input_bits(context_.get(), address, count, bits));
    // After a failure the caller's word keeps its old value.
    if (reply.Ok())
        word = PackBits(bits, count);
    return reply;
}

DeviceReply DeviceConnection::ReadCoils(int unit, int address, int count, int timeoutMs, std::uint32_t& word)
{
    std::uint8_t bits[32] = {};
    Prepare(unit, timeoutMs);
    DeviceReply reply = Outcome(modbus_read_bits(context_.get(), address, count, bits));
    if (reply.Ok())
        word = PackBits(bits, count);
    return reply;
}

DeviceReply DeviceConnection::WriteCoils(int unit, int address, int count, int timeoutMs, std::uint32_t word)
{
    // Word 0x5 with count 4 sends 1, 0, 1, 0; count is at most 32 here too.
    std::uint8_t bits[32] = {};
    for (int bit = 0; bit < count; ++bit)
        bits[bit] = (word >> bit & 1) != 0;
    Prepare(unit, timeoutMs);
    return Outcome(modbus_write_bits(context_.get(), address, count, bits));
}

} // namespace modbus

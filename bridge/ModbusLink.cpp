#include "ModbusLink.h"

#include "ModbusMap.h"

#include <modbus.h>

#include <bit>
#include <cerrno>

namespace modbus {

namespace {

bool IsExceptionReply(int error)
{
    return error >= EMBXILFUN && error <= EMBXGTAR;
}

void SetTimeout(modbus_t* context, int timeoutMs)
{
    modbus_set_response_timeout(context, static_cast<std::uint32_t>(timeoutMs / 1000),
                                static_cast<std::uint32_t>(timeoutMs % 1000) * 1000);
}

std::uint32_t PackBits(const std::uint8_t* bits, int count)
{
    std::uint32_t word = 0;
    for (int bit = 0; bit < count; ++bit) {
        if (bits[bit] != 0)
            word |= std::uint32_t{1} << bit;
    }
    return word;
}

int FirstInput(const RackSlot& slot)
{
    return modbus_map::ChannelAddress(slot.diAddress, 1);
}

int FirstCoil(const RackSlot& slot)
{
    return modbus_map::ChannelAddress(slot.doAddress, 1);
}

} // namespace

void ModbusLink::ContextFree::operator()(_modbus* context) const
{
    modbus_close(context);
    modbus_free(context);
}

ModbusLink::~ModbusLink() = default;

bool ModbusLink::Connect(int timeoutMs, std::string& error)
{
    Close();
    modbus_t* context = NewContext();
    if (context == nullptr) {
        error = modbus_strerror(errno);
        return false;
    }
    context_.reset(context);
    SetTimeout(context, timeoutMs);
    if (modbus_connect(context) != 0) {
        error = modbus_strerror(errno);
        context_.reset();
        return false;
    }
    connected_ = true;
    return true;
}

void ModbusLink::Close()
{
    context_.reset();
    connected_ = false;
}

void ModbusLink::Prepare(const RackSlot& slot)
{
    modbus_set_slave(context_.get(), slot.unit);
    SetTimeout(context_.get(), slot.timeoutMs);
}

// A reply that came but was not the one asked for (a bad checksum, a
// stale transaction) leaves bytes that would confuse the next request:
// where a flush clears them the connection stays; otherwise, or after any
// other failure, it is made again.
LinkReply ModbusLink::Outcome(int result)
{
    if (result >= 0)
        return LinkReply{};
    int error = errno;
    LinkReply reply{IsExceptionReply(error) ? LinkReply::Kind::Failed : LinkReply::Kind::Lost, modbus_strerror(error)};
    if (reply.kind == LinkReply::Kind::Lost) {
        if (FlushClears(error)) {
            modbus_flush(context_.get());
            reply.kind = LinkReply::Kind::Failed;
        } else {
            Close();
        }
    }
    return reply;
}

LinkReply ModbusLink::ReadInputs(const RackSlot& slot, std::uint32_t& diWord)
{
    std::uint8_t bits[32] = {};
    Prepare(slot);
    LinkReply reply = Outcome(modbus_read_input_bits(context_.get(), FirstInput(slot), slot.diChannels, bits));
    if (reply.Ok())
        diWord = PackBits(bits, slot.diChannels);
    return reply;
}

LinkReply ModbusLink::ReadOutputs(const RackSlot& slot, std::uint32_t& doWord)
{
    std::uint8_t bits[32] = {};
    Prepare(slot);
    LinkReply reply = Outcome(modbus_read_bits(context_.get(), FirstCoil(slot), slot.doChannels, bits));
    if (reply.Ok())
        doWord = PackBits(bits, slot.doChannels);
    return reply;
}

// Function 15 writes a run of coils, so the run from the first channel to
// the last one written carries the word's outputs for the channels between
// that the write leaves.
LinkReply ModbusLink::WriteOutputs(const RackSlot& slot, std::uint32_t channels, std::uint32_t doWord)
{
    int count = std::bit_width(channels);
    std::uint8_t bits[32] = {};
    for (int bit = 0; bit < count; ++bit)
        bits[bit] = (doWord >> bit & 1) != 0;
    Prepare(slot);
    return Outcome(modbus_write_bits(context_.get(), FirstCoil(slot), count, bits));
}

} // namespace modbus

#include "ModbusLink.h"

#include "ModbusMap.h"

#include <modbus.h>

#include <bit>
#include <cerrno>
#include <cstdio>

namespace bridge {

namespace {

bool IsExceptionReply(int error)
{
    return error >= EMBXILFUN && error <= EMBXGTAR;
}

int FirstInput(const RackFileSlot& slot)
{
    return modbus_map::ChannelAddress(slot.diAddress, 1);
}

int FirstCoil(const RackFileSlot& slot)
{
    return modbus_map::ChannelAddress(slot.doAddress, 1);
}

std::string HexWord(std::uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", word);
    return text;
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
    error = CannotReach();
    if (!error.empty())
        return false;
    modbus_t* context = NewContext();
    if (context == nullptr) {
        error = modbus_strerror(errno);
        return false;
    }
    context_.reset(context);
    SetTimeout(timeoutMs);
    if (modbus_connect(context) != 0) {
        error = modbus_strerror(errno);
        context_.reset();
        return false;
    }
    connected_ = true;
    repliesInDoubt_ = false;
    return true;
}

void ModbusLink::SetTimeout(int timeoutMs) const
{
    modbus_set_response_timeout(context_.get(), static_cast<std::uint32_t>(timeoutMs / 1000),
                                static_cast<std::uint32_t>(timeoutMs % 1000) * 1000);
}

void ModbusLink::Close()
{
    context_.reset();
    connected_ = false;
}

// An exception reply is the device's own answer; any other failure either
// leaves a connection its kind can make fit again, or one that is made
// again.
LinkReply ModbusLink::Ask(const RackFileSlot& slot, const ModbusRequest& request, ModbusReply& reply)
{
    int error = Transact(slot.unit, request.pdu, slot.timeoutMs, reply);
    if (error == 0)
        error = CheckReply(request, slot.unit, reply);
    if (error == 0)
        return LinkReply{};
    if (IsExceptionReply(error))
        return LinkReply{LinkReply::Kind::Refused, modbus_strerror(error)};
    if (Recover(error, slot.timeoutMs)) {
        repliesInDoubt_ = true;
        return LinkReply{LinkReply::Kind::Failed, modbus_strerror(error)};
    }
    Close();
    return LinkReply{LinkReply::Kind::Lost, modbus_strerror(error)};
}

LinkReply ModbusLink::ReadBits(const RackFileSlot& slot, const ModbusRequest& request, std::uint32_t& word)
{
    ModbusReply reply;
    LinkReply outcome = Ask(slot, request, reply);
    if (outcome.Ok())
        word = ReplyBits(request, reply);
    return outcome;
}

LinkReply ModbusLink::ReadInputs(const RackFileSlot& slot, std::uint32_t& diWord)
{
    return ReadBits(slot, ReadBitsRequest(MODBUS_FC_READ_DISCRETE_INPUTS, FirstInput(slot), slot.diChannels), diWord);
}

LinkReply ModbusLink::ReadOutputs(const RackFileSlot& slot, std::uint32_t& doWord)
{
    return ReadBits(slot, ReadBitsRequest(MODBUS_FC_READ_COILS, FirstCoil(slot), slot.doChannels), doWord);
}

// Function 15 writes a run of coils, so the run from the first channel to
// the last one written carries the word's outputs for the channels between
// that the write leaves. On a connection that has lost a reply, the
// write's reply may be that earlier request's, come late: the device's
// coils, read back, tell whether it took the write.
LinkReply ModbusLink::WriteOutputs(const RackFileSlot& slot, std::uint32_t channels, std::uint32_t doWord)
{
    int count = std::bit_width(channels);
    ModbusReply reply;
    LinkReply outcome = Ask(slot, WriteCoilsRequest(FirstCoil(slot), count, doWord), reply);
    if (!outcome.Ok() || !repliesInDoubt_)
        return outcome;
    std::uint32_t actual = 0;
    outcome = ReadOutputs(slot, actual);
    if (!outcome.Ok())
        return outcome;
    if (((actual ^ doWord) & channels) != 0)
        return LinkReply{LinkReply::Kind::Failed, "the coils read back as " + HexWord(actual)};
    repliesInDoubt_ = false;
    return outcome;
}

} // namespace bridge

/*
 * Encodes bit reads and coil writes as PDUs and tests a reply against the request it should
 * answer. A request keeps its function, address and count beside the encoded bytes, so the check
 * compares plain numbers and need not parse its own PDU again. CheckReply must have returned 0
 * before ReplyBits is called, because ReplyBits indexes the reply by the request's count.
 */
#include "ModbusRequest.h"

#include "MbapFrame.h"

#include <modbus.h>

#include <cassert>

namespace bridge {

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr std::size_t kExceptionReplySize = 2;
// Function, first address, count: the whole reply to a write of coils.
constexpr std::size_t kWriteReplySize = 5;

// Rounds up to whole bytes: 8 bits take 1 byte, 9 take 2.
std::size_t ByteCount(int bits)
{
    return static_cast<std::size_t>((bits + 7) / 8);
}

std::vector<std::uint8_t> Header(std::uint8_t function, int address, int count)
{
    std::vector<std::uint8_t> pdu{function};
    modbus::AppendBigEndian16(pdu, static_cast<std::uint16_t>(address));
    modbus::AppendBigEndian16(pdu, static_cast<std::uint16_t>(count));
    return pdu;
}

// libmodbus numbers these errnos upwards from MODBUS_ENOBASE by exception code, so code 2 becomes
// EMBXILADD.
int ExceptionError(const ModbusReply& reply)
{
    if (reply.pdu.size() != kExceptionReplySize)
        return EMBBADDATA;
    int code = reply.pdu[1];
    if (code < MODBUS_EXCEPTION_ILLEGAL_FUNCTION || code > MODBUS_EXCEPTION_GATEWAY_TARGET)
        return EMBBADEXC;
    return MODBUS_ENOBASE + code;
}

// The data follows the function and a byte count: 12 bits need a PDU of 4 bytes whose second byte
// is 2.
bool ReadAnswered(const ModbusRequest& request, std::span<const std::uint8_t> pdu)
{
    std::size_t bytes = ByteCount(request.count);
    return pdu.size() == 2 + bytes && pdu[1] == bytes;
}

bool WriteEchoed(const ModbusRequest& request, std::span<const std::uint8_t> pdu)
{
    return pdu.size() == kWriteReplySize && modbus::ReadBigEndian16(pdu, 1) == request.address &&
           modbus::ReadBigEndian16(pdu, 3) == request.count;
}

} // namespace

ModbusRequest ReadBitsRequest(std::uint8_t function, int address, int count)
{
    return ModbusRequest{function, static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(count),
                         Header(function, address, count)};
}

ModbusRequest WriteCoilsRequest(int address, int count, std::uint32_t word)
{
    ModbusRequest request{MODBUS_FC_WRITE_MULTIPLE_COILS, static_cast<std::uint16_t>(address),
                          static_cast<std::uint16_t>(count), Header(MODBUS_FC_WRITE_MULTIPLE_COILS, address, count)};
    std::size_t bytes = ByteCount(count);
    request.pdu.push_back(static_cast<std::uint8_t>(bytes));
    // The lowest channels go first: for 10 coils, word 0x0201 is sent as 01 02.
    for (std::size_t byte = 0; byte < bytes; ++byte)
        request.pdu.push_back(static_cast<std::uint8_t>(word >> (8 * byte)));
    return request;
}

int CheckReply(const ModbusRequest& request, int unit, const ModbusReply& reply)
{
    if (reply.unit != unit)
        return EMBBADSLAVE;
    if (reply.pdu.empty())
        return EMBBADDATA;
    // Tested before the plain function comparison, which would turn an exception to function 15,
    // beginning with 0x8F, into mere bad data.
    if (reply.pdu[0] == (request.function | kExceptionFlag))
        return ExceptionError(reply);
    if (reply.pdu[0] != request.function)
        return EMBBADDATA;
    bool answered = request.function == MODBUS_FC_WRITE_MULTIPLE_COILS ? WriteEchoed(request, reply.pdu)
                                                                       : ReadAnswered(request, reply.pdu);
    return answered ? 0 : EMBBADDATA;
}

std::uint32_t ReplyBits(const ModbusRequest& request, const ModbusReply& reply)
{
    assert(ReadAnswered(request, reply.pdu));
    std::uint32_t word = 0;
    // Bit 9 comes from bit 1 of pdu[3]. The count must not exceed 32, the width of the word being
    // shifted into.
    for (int bit = 0; bit < request.count; ++bit) {
        if ((reply.pdu[2 + static_cast<std::size_t>(bit / 8)] >> (bit % 8) & 1) != 0)
            word |= std::uint32_t{1} << bit;
    }
    return word;
}

} // namespace bridge

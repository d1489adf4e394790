#pragma once

// The three requests a Modbus link sends a module, as PDUs, and the check
// that a reply is the answer to the one sent: from the unit it was sent to,
// of the same function, and for a write echoing the same first coil and
// count. A reply that fails the check confirms nothing and gives no value,
// however well framed it came.

#include <cstdint>
#include <span>
#include <vector>

namespace bridge {

struct ModbusRequest {
    std::uint8_t function = 0;
    std::uint16_t address = 0;
    std::uint16_t count = 0;
    std::vector<std::uint8_t> pdu;
};

// A reply as a link received it: the unit it names and its PDU.
struct ModbusReply {
    int unit = 0;
    std::vector<std::uint8_t> pdu;
};

// Function 1 (coils) or 2 (discrete inputs), count bits from address.
ModbusRequest ReadBitsRequest(std::uint8_t function, int address, int count);
// Function 15: count coils from address, coil address+n to bit n of word.
ModbusRequest WriteCoilsRequest(int address, int count, std::uint32_t word);

// 0 when the reply from the unit answers the request; otherwise the errno
// libmodbus gives such a reply: EMBXILFUN to EMBXGTAR for an exception
// reply (EMBBADEXC for a code beyond them), EMBBADSLAVE for another unit,
// EMBBADDATA for another function, address, count or a length that does
// not fit.
int CheckReply(const ModbusRequest& request, int unit, const ModbusReply& reply);

// The bits of a checked read reply, bit n of the word for the request's
// address+n.
std::uint32_t ReplyBits(const ModbusRequest& request, const ModbusReply& reply);

} // namespace bridge

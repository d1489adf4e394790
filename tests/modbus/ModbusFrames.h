#pragma once

// Modbus TCP frames written out field by field, for the tests that send what
// no real client would.

#include "MbapFrame.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using PduBytes = std::vector<std::uint8_t>;

// A PDU: the function code, each field as Modbus sends 16 bits, then the
// bytes as they are.
inline PduBytes Pdu(std::uint8_t function, std::initializer_list<int> fields, std::initializer_list<int> bytes = {})
{
    PduBytes pdu{function};
    for (int field : fields)
        modbus::AppendBigEndian16(pdu, static_cast<std::uint16_t>(field));
    for (int byte : bytes)
        pdu.push_back(static_cast<std::uint8_t>(byte));
    return pdu;
}

// An MBAP frame: transaction, protocol 0, a fitting length, unit, the PDU.
inline std::string Frame(std::uint16_t transaction, std::uint8_t unit, const PduBytes& pdu)
{
    std::vector<std::uint8_t> frame =
        modbus::BuildFrame(modbus::MbapHeader{transaction, modbus::kModbusProtocol, 0, unit}, pdu);
    return std::string(frame.begin(), frame.end());
}

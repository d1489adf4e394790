#pragma once

// Modbus TCP frames written out byte by byte, for the tests that send what
// no real client would.

#include <cstdint>
#include <initializer_list>
#include <string>

// An MBAP frame: transaction, protocol 0, a fitting length, unit, the PDU.
inline std::string Frame(std::uint16_t transaction, std::uint8_t unit, std::initializer_list<int> pdu)
{
    std::size_t length = pdu.size() + 1;
    std::string frame{
        static_cast<char>(transaction >> 8), static_cast<char>(transaction), 0, 0, static_cast<char>(length >> 8),
        static_cast<char>(length),           static_cast<char>(unit)};
    for (int byte : pdu)
        frame.push_back(static_cast<char>(byte));
    return frame;
}

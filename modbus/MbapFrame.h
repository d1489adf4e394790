#pragma once

// Modbus TCP framing: the MBAP header in front of every request and reply,
// and finding whole frames in the bytes buffered from a stream, which may
// hold half a frame or several. The server answers each whole frame; a
// length field no frame can carry means the stream cannot be followed.
// Here too the byte order of Modbus, for the header's fields and the PDU's.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace modbus {

// Transaction id, protocol id, length, unit id.
inline constexpr std::size_t kMbapHeaderSize = 7;
inline constexpr std::size_t kMaxPduSize = 253;
inline constexpr std::size_t kMaxFrameSize = kMbapHeaderSize + kMaxPduSize;
// The only protocol id of Modbus.
inline constexpr std::uint16_t kModbusProtocol = 0;

// Modbus sends every 16-bit field high byte first.
inline std::uint16_t ReadBigEndian16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

inline void AppendBigEndian16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

struct MbapHeader {
    std::uint16_t transaction = 0;
    std::uint16_t protocol = 0;
    std::uint16_t length = 0; // bytes after the length field: the unit id and the PDU
    std::uint8_t unit = 0;
};

// The header at the start of the bytes, which hold at least kMbapHeaderSize.
MbapHeader ReadMbapHeader(std::span<const std::uint8_t> bytes);

enum class FrameCut {
    Whole,     // the first `size` bytes are one frame
    Partial,   // more bytes must come before the first frame is whole
    BadLength, // the length field is one no frame has
};

struct FrameStart {
    FrameCut cut = FrameCut::Partial;
    std::size_t size = 0;
};

// How the bytes buffered from a stream begin.
FrameStart FindFrame(std::span<const std::uint8_t> buffered);

// A frame with the header's transaction, protocol and unit, a length to
// fit, and the PDU, which is at most kMaxPduSize bytes.
std::vector<std::uint8_t> BuildFrame(const MbapHeader& header, std::span<const std::uint8_t> pdu);

} // namespace modbus

#include "MbapFrame.h"

#include <cassert>

namespace modbus {

namespace {

// The length field counts the unit id and a PDU of at least the function code.
constexpr std::size_t kMinLengthField = 2;
constexpr std::size_t kMaxLengthField = 1 + kMaxPduSize;

} // namespace

MbapHeader ReadMbapHeader(std::span<const std::uint8_t> bytes)
{
    assert(bytes.size() >= kMbapHeaderSize);
    return MbapHeader{ReadBigEndian16(bytes, 0), ReadBigEndian16(bytes, 2), ReadBigEndian16(bytes, 4), bytes[6]};
}

FrameStart FindFrame(std::span<const std::uint8_t> buffered)
{
    // The length field is whole after six bytes; judge it as soon as it is.
    if (buffered.size() < kMbapHeaderSize - 1)
        return FrameStart{FrameCut::Partial, 0};
    std::size_t length = ReadBigEndian16(buffered, 4);
    if (length < kMinLengthField || length > kMaxLengthField)
        return FrameStart{FrameCut::BadLength, 0};
    std::size_t size = kMbapHeaderSize - 1 + length;
    if (buffered.size() < size)
        return FrameStart{FrameCut::Partial, 0};
    return FrameStart{FrameCut::Whole, size};
}

std::vector<std::uint8_t> BuildFrame(const MbapHeader& header, std::span<const std::uint8_t> pdu)
{
    assert(pdu.size() <= kMaxPduSize);
    std::vector<std::uint8_t> frame;
    frame.reserve(kMbapHeaderSize + pdu.size());
    AppendBigEndian16(frame, header.transaction);
    AppendBigEndian16(frame, header.protocol);
    AppendBigEndian16(frame, static_cast<std::uint16_t>(1 + pdu.size()));
    frame.push_back(header.unit);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

} // namespace modbus

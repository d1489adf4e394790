#pragma once

// One connection to a Modbus device, or to the serial line that several
// devices share, through libmodbus: the bit reads that a poll makes and
// the coil write that a write of the outputs makes. Not thread-safe: one
// endpoint's requests are serialised by its one worker.

#include "RackFile.h"

#include <cstdint>
#include <memory>
#include <string>

struct _modbus;

namespace modbus {

// How one request ended.
struct DeviceReply {
    enum class Kind {
        Answered,
        // No good reply from this unit, but the connection stays usable: an
        // exception reply, or a timeout or a bad frame on a serial line.
        Failed,
        Lost, // no usable reply: the connection must be made again
    };
    Kind kind = Kind::Answered;
    std::string error;

    bool Ok() const { return kind == Kind::Answered; }
};

class DeviceConnection {
public:
    // For the endpoint the rack slot names; nothing is opened yet.
    explicit DeviceConnection(const RackSlot& endpoint);
    ~DeviceConnection();
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    // false, with why in error, when the device or line cannot be reached.
    bool Connect(int timeoutMs, std::string& error);
    void Close();
    bool Connected() const { return connected_; }

    // Functions 2 and 1: `count` bits from the 0-based address into bits 0
    // and up of the word.
    DeviceReply ReadInputs(int unit, int address, int count, int timeoutMs, std::uint32_t& word);
    DeviceReply ReadCoils(int unit, int address, int count, int timeoutMs, std::uint32_t& word);
    // Function 15: bits 0 to count-1 of the word to the coils from address.
    DeviceReply WriteCoils(int unit, int address, int count, int timeoutMs, std::uint32_t word);

private:
    void Prepare(int unit, int timeoutMs);
    DeviceReply Outcome(int result);

    RackSlot endpoint_;
    struct ContextFree {
        void operator()(_modbus* context) const;
    };
    std::unique_ptr<_modbus, ContextFree> context_;
    bool connected_ = false;
};

} // namespace modbus

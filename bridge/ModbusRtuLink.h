#pragma once

// The link to the Modbus RTU devices on one serial line, set up as the rack
// file says, whose slots each name their unit. A timeout or a bad frame
// from one unit leaves the line usable once it is quiet, so the other units
// on it keep their link. RTU frames carry no transaction id: a reply that
// comes after its timeout looks like the answer to the next request of the
// same function, so before the next request the line is drained until it
// has been silent for longer than a late reply is taken to come (three
// timeouts).

#include "ModbusLink.h"

namespace bridge {

class ModbusRtuLink : public ModbusLink {
public:
    explicit ModbusRtuLink(SerialLine line);

private:
    _modbus* NewContext() const override;
    int Transact(int unit, std::span<const std::uint8_t> pdu, int timeoutMs, ModbusReply& reply) override;
    bool Recover(int error, int timeoutMs) override;

    SerialLine line_;
    // How long the line must be silent before the next request; 0 once it
    // was.
    int drainMs_ = 0;
};

} // namespace bridge

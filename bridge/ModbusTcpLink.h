#pragma once

// The link to a Modbus TCP device or gateway: one connection, to the host
// and port of the rack file, whose slots each name their unit. Each request
// carries a transaction id of its own, and only a reply with that id, the
// Modbus protocol id and the request's unit answers it. Any failure but an
// exception reply loses the connection, for bytes that came late would
// answer the next request.

#include "ModbusLink.h"

#include <cstdint>
#include <string>

namespace bridge {

class ModbusTcpLink : public ModbusLink {
public:
    ModbusTcpLink(std::string host, int port);

private:
    _modbus* NewContext() const override;
    std::string CannotReach() const override;
    int Transact(int unit, std::span<const std::uint8_t> pdu, int timeoutMs, ModbusReply& reply) override;
    bool Recover(int, int) override { return false; }

    std::string host_;
    int port_;
    std::uint16_t lastTransaction_ = 0;
};

} // namespace bridge

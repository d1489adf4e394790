#pragma once

// The link to a Modbus TCP device or gateway: one connection, to the host
// and port of the rack file, whose slots each name their unit. Any failure
// but an exception reply loses the connection, for bytes that came late
// would answer the next request.

#include "ModbusLink.h"

#include <string>

namespace modbus {

class ModbusTcpLink : public ModbusLink {
public:
    ModbusTcpLink(std::string host, int port);

private:
    _modbus* NewContext() const override;
    bool FlushClears(int) const override { return false; }

    std::string host_;
    int port_;
};

} // namespace modbus

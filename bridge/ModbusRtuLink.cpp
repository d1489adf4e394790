#include "ModbusRtuLink.h"

#include <modbus.h>

#include <cerrno>
#include <utility>

namespace modbus {

ModbusRtuLink::ModbusRtuLink(SerialLine line) : line_(std::move(line)) {}

_modbus* ModbusRtuLink::NewContext() const
{
    return modbus_new_rtu(line_.device.c_str(), line_.baud, line_.parity, line_.dataBits, line_.stopBits);
}

bool ModbusRtuLink::FlushClears(int error) const
{
    return error == ETIMEDOUT || error == EMBBADCRC || error == EMBBADDATA || error == EMBBADSLAVE;
}

} // namespace modbus

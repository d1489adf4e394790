#include "ModbusTcpLink.h"

#include <modbus.h>

#include <utility>

namespace modbus {

ModbusTcpLink::ModbusTcpLink(std::string host, int port) : host_(std::move(host)), port_(port) {}

_modbus* ModbusTcpLink::NewContext() const
{
    std::string service = std::to_string(port_);
    return modbus_new_tcp_pi(host_.c_str(), service.c_str());
}

} // namespace modbus

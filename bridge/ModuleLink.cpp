/*
 * Turns a rack slot's transport into a link of the matching class, built from just that
 * transport's endpoint settings, or nullptr for a value outside the three cases.
 */
#include "ModuleLink.h"

#include "GpioLink.h"
#include "ModbusRtuLink.h"
#include "ModbusTcpLink.h"

namespace bridge {

std::unique_ptr<ModuleLink> MakeModuleLink(const RackFileSlot& endpoint)
{
    switch (endpoint.transport) {
    case Transport::Tcp:
        return std::make_unique<ModbusTcpLink>(endpoint.host, endpoint.port);
    case Transport::Rtu:
        return std::make_unique<ModbusRtuLink>(endpoint.serial);
    case Transport::Gpio:
        return std::make_unique<GpioLink>(endpoint.gpio);
    }
    return nullptr;
}

} // namespace bridge

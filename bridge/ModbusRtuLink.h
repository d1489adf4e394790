#pragma once

// The link to the Modbus RTU devices on one serial line, set up as the rack
// file says, whose slots each name their unit. A timeout or a bad frame
// from one unit leaves the line usable once flushed, so the other units on
// it keep their link.

#include "ModbusLink.h"

namespace modbus {

class ModbusRtuLink : public ModbusLink {
public:
    explicit ModbusRtuLink(SerialLine line);

private:
    _modbus* NewContext() const override;
    bool FlushClears(int error) const override;

    SerialLine line_;
};

} // namespace modbus

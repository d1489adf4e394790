#pragma once

// What the Modbus links share, on libmodbus: the connection, and the three
// requests of a module link as Modbus functions to the slot's unit, with
// the slot's channels counted from the first discrete input and first coil
// its rack entry names, as on the rack's own map: function 2 reads the
// inputs, function 1 the outputs' actual state, function 15 writes coils.
// A kind of Modbus link says how its connection is made and which failures
// leave it usable.

#include "ModuleLink.h"

#include <memory>

struct _modbus;

namespace modbus {

class ModbusLink : public ModuleLink {
public:
    ~ModbusLink() override;
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    bool Connect(int timeoutMs, std::string& error) override;
    void Close() override;
    bool Connected() const override { return connected_; }

    LinkReply ReadInputs(const RackSlot& slot, std::uint32_t& diWord) override;
    LinkReply ReadOutputs(const RackSlot& slot, std::uint32_t& doWord) override;
    LinkReply WriteOutputs(const RackSlot& slot, std::uint32_t channels, std::uint32_t doWord) override;

protected:
    ModbusLink() = default;

private:
    // A new libmodbus context for the endpoint, not connected; nullptr with
    // errno when it cannot be made.
    virtual _modbus* NewContext() const = 0;
    // Whether a request that failed with this errno leaves bytes that a
    // flush clears, so that the connection stays.
    virtual bool FlushClears(int error) const = 0;

    void Prepare(const RackSlot& slot);
    LinkReply Outcome(int result);

    struct ContextFree {
        void operator()(_modbus* context) const;
    };
    std::unique_ptr<_modbus, ContextFree> context_;
    bool connected_ = false;
};

} // namespace modbus

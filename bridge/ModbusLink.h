#pragma once

// What the Modbus links share: the libmodbus connection, and the three
// requests of a module link as Modbus functions to the slot's unit, with
// the slot's channels counted from the first discrete input and first coil
// its rack entry names, as on the rack's own map: function 2 reads the
// inputs, function 1 the outputs' actual state, function 15 writes coils.
// Every reply is checked as the answer to its own request (ModbusRequest.h)
// before it gives a value or confirms a write. A kind of Modbus link says
// how a request and its reply cross its connection, and whether a request
// without a good reply leaves the connection usable.

#include "ModbusRequest.h"
#include "ModuleLink.h"

#include <memory>
#include <span>

struct _modbus;

namespace bridge {

class ModbusLink : public ModuleLink {
public:
    ~ModbusLink() override;
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    bool Connect(int timeoutMs, std::string& error) override;
    void Close() override;
    bool Connected() const override { return connected_; }

    LinkReply ReadInputs(const RackFileSlot& slot, std::uint32_t& diWord) override;
    LinkReply ReadOutputs(const RackFileSlot& slot, std::uint32_t& doWord) override;
    LinkReply WriteOutputs(const RackFileSlot& slot, std::uint32_t channels, std::uint32_t doWord) override;

protected:
    ModbusLink() = default;
    _modbus* Context() const { return context_.get(); }
    // How long libmodbus waits for a reply, or a connection, to begin.
    void SetTimeout(int timeoutMs) const;

private:
    // A new libmodbus context for the endpoint, not connected; nullptr with
    // errno when it cannot be made.
    virtual _modbus* NewContext() const = 0;
    // Why the endpoint cannot be reached, before a connect is tried: "" when
    // nothing is known to stand in the way.
    virtual std::string CannotReach() const { return ""; }
    // Sends the request's PDU to the unit and receives one reply within the
    // timeout; 0, or the errno of what went wrong.
    virtual int Transact(int unit, std::span<const std::uint8_t> pdu, int timeoutMs, ModbusReply& reply) = 0;
    // After a request that got no good reply for that errno: true when the
    // connection stays, what was left on it to be cleared before the next
    // request; otherwise it is made again.
    virtual bool Recover(int error, int timeoutMs) = 0;

    LinkReply Ask(const RackFileSlot& slot, const ModbusRequest& request, ModbusReply& reply);
    LinkReply ReadBits(const RackFileSlot& slot, const ModbusRequest& request, std::uint32_t& word);

    struct ContextFree {
        void operator()(_modbus* context) const;
    };
    std::unique_ptr<_modbus, ContextFree> context_;
    bool connected_ = false;
    // Set once a request went without its reply and the connection was
    // kept: a reply to it may still come, and look like the answer to a
    // later write of the same coils.
    bool repliesInDoubt_ = false;
};

} // namespace bridge

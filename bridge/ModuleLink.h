#pragma once

// What zelbridge's worker for one endpoint needs of the link to its real
// modules: connect and close, and for each rack slot of the endpoint a read
// of the module's inputs, a read of its outputs' actual state and a write
// of some of its outputs. The link addresses a slot's module on each
// request from its rack slot, so the slots of one endpoint share one link
// and their requests are serialised by its one worker. Each kind of link
// (Modbus TCP, Modbus RTU, GPIO lines) is a class of its own; MakeModuleLink picks it
// from the rack file. Not thread-safe.

#include "RackFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bridge {

// How one request ended.
struct LinkReply {
    enum class Kind {
        Answered,
        // An exception reply: the module did not do what was asked.
        Refused,
        // No good reply from this module, but the link stays usable: a
        // timeout or a bad frame on a serial line, or a write whose reply
        // could not be told from a late one and that the module's coils
        // do not show. A write may have been carried out all the same.
        Failed,
        Lost, // no usable reply: the link must be connected again
    };
    Kind kind = Kind::Answered;
    std::string error;

    bool Ok() const { return kind == Kind::Answered; }
};

class ModuleLink {
public:
    virtual ~ModuleLink() = default;

    // false, with why in error, when the endpoint cannot be reached within
    // the timeout.
    virtual bool Connect(int timeoutMs, std::string& error) = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;

    // The slot's DI or DO channels, channel n in bit n-1 of the word, each
    // request waiting at most the slot's timeout. A reply that loses the
    // link closes it.
    virtual LinkReply ReadInputs(const RackFileSlot& slot, std::uint32_t& diWord) = 0;
    virtual LinkReply ReadOutputs(const RackFileSlot& slot, std::uint32_t& doWord) = 0;
    // Sets the outputs of the channels mask to their bits of doWord. The
    // word carries all the slot's outputs as they are to be after the write,
    // for a link that can only write a run of channels.
    virtual LinkReply WriteOutputs(const RackFileSlot& slot, std::uint32_t channels, std::uint32_t doWord) = 0;
};

// A closed link of the kind the rack slot names, to its endpoint.
std::unique_ptr<ModuleLink> MakeModuleLink(const RackFileSlot& endpoint);

} // namespace bridge

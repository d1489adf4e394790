#pragma once

// Answers one Modbus TCP request on the rack, by the map of ModbusMap.h.
// A pure function of the request's bytes and the backplane: it keeps no
// state between requests, so any stream of frames, in any order and from
// any number of clients, is answered as each frame alone would be.
//
// Every change goes through the backplane's atomic operations, as the
// library's calls do, and is recorded in the trace as made by zelsim serve
// for the client the frame came from. A change of the simulated inputs is a simulator-side
// change and is made under the admin lock; a request that cannot have it in
// time is answered "server device busy" and changes nothing.

#include "AdminLock.h"
#include "ChangeEvent.h"
#include "ModuleSide.h"
#include "SimulatorSide.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace modbus {

// The views of the rack, which each request's changes are recorded through
// as its client's (RecordingAs).
struct ServedRack {
    backplane::ModuleSide modules;
    // For the simulated inputs, which a client may set.
    backplane::SimulatorSide simulator;
    // The admin lock, or nullopt when it cannot be had in time.
    std::function<std::optional<backplane::AdminLock>()> lockSimulator;
    // Writes are answered "illegal function" and change nothing.
    bool readOnly = false;
};

// The reply frame to one whole MBAP frame from the client, or nullopt for a
// frame that is dropped unanswered: one whose length field does not match
// its size, whose protocol id is not Modbus, or that carries no function
// code.
std::optional<std::vector<std::uint8_t>> AnswerFrame(std::span<const std::uint8_t> frame, const ServedRack& rack,
                                                     const backplane::PeerAddress& client);

// Whether answering the whole MBAP frame may wait on a device: a write to a
// bridged slot waits for the device's verdict.
bool AnswerWaitsOnADevice(std::span<const std::uint8_t> frame, const ServedRack& rack);

} // namespace modbus

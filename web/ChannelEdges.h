#pragma once

// The edges of a slot's channels as zelweb sees them from one look at the
// slot to the next, for the timing view. A level that changed is an edge.
// A level that did not, while its latch of the other way was newly set, is
// a pulse: the channel went there and back between the looks (zelsim
// pulse-di does so in one step, which no look at the levels ever shows).

#include "SlotSnapshot.h"

#include <cstdint>
#include <vector>

namespace web {

struct ChannelEdge {
    std::uint64_t time = 0; // on the trace's clock
    int slot = 0;
    bool output = false; // a DO channel, else a DI channel
    int channel = 0;     // 1 to 32
    int level = 0;       // after the edge; for a pulse, the level it went to and left
    bool pulse = false;

    bool operator==(const ChannelEdge&) const = default;
};

// The edges between two looks at the same module; none when the module
// changed between them (inserted, removed, of other channels).
std::vector<ChannelEdge> EdgesBetween(int slot, const backplane::SlotSnapshot& before,
                                      const backplane::SlotSnapshot& after, std::uint64_t time);

} // namespace web

#pragma once

// A diagram as wires and their changes, before it is written out as text:
// each wire's first value, then its changes in the order of their steps
// (1 µs each from the window's start). Values are '0', '1' or 'x'.

#include "Diagram.h"

#include <cstdint>
#include <string>
#include <vector>

namespace timeline {

// The time one step of the diagram stands for.
inline constexpr std::uint64_t kStepNanoseconds = 1000;

struct Wire {
    std::string name;
    char first = 'x';
};

struct WireChange {
    std::uint64_t step = 0;
    std::uint32_t wire = 0;
    char value = '0';
};

struct Timeline {
    std::vector<Wire> wires;
    std::vector<WireChange> changes; // in the order of their steps; a later one of a step wins
    std::uint64_t lastStep = 0;      // the window's end, or a pulse's end after it
};

Timeline TimelineOf(const backplane::TraceBatch& trace, const RackNow& now, const DiagramWindow& window);

} // namespace timeline

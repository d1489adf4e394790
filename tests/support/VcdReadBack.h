#pragma once

// A VCD file read back by two tools nobody here wrote: Debian's sigrok-cli
// (the reader behind PulseView), which gives each change as it read it, and
// GTKWave's vcd2fst, which must convert it without a word on stderr.
// sigrok reads x as 0.

#include "TraceCursor.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct VcdChange {
    std::uint64_t time = 0; // in the file's steps; the first values at 0
    std::string wire;
    char value = '0';

    bool operator==(const VcdChange&) const = default;
};

void PrintTo(const VcdChange& change, std::ostream* out);

struct SigrokReading {
    bool read = false; // sigrok-cli exited 0 with nothing on stderr
    std::string complaint;
    std::vector<VcdChange> changes; // in time order
    std::uint64_t lastTime = 0;     // where the file ends
    std::vector<std::string> wires; // as sigrok names its channels
};

SigrokReading ReadWithSigrok(const std::string& path);

// The (time, value) pairs of one wire, its first value first.
std::vector<std::pair<std::uint64_t, char>> ChangesOf(const SigrokReading& reading, const std::string& wire);

// The step of the diagram a record of that time is drawn at, in a diagram
// whose window starts at start (both on the trace's clock).
inline std::uint64_t DiagramStep(std::uint64_t time, std::uint64_t start)
{
    return (time - start) / 1000;
}

// Where zelsim trace --vcd starts the whole trace's window: its oldest
// record.
std::uint64_t OldestRecordTime(const backplane::TraceBatch& trace);

// `zelsim trace --vcd DIRECTORY/trace.vcd ARGS...` on the current
// backplane, and the file read back by both tools: read is false, with
// why, when zelsim, sigrok-cli or vcd2fst complained.
SigrokReading TraceDiagram(const std::string& directory, const std::vector<std::string>& args);

// "" when vcd2fst converted the file, exiting 0 with an empty stderr; else
// its exit status and stderr.
std::string Vcd2fstComplaint(const std::string& path);

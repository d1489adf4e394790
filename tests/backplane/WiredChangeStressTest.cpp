// A wire from the outputs of one slot to the inputs of another: a reader
// never sees the outputs' new level without the inputs', nor the inputs'
// without the outputs'. The writer counts up on slot 1's 16 outputs, wired
// to slot 2's inputs 1 to 16 (loopback off); readers in threads of their own
// read one end and then the other, through the library, and the second end
// must never be behind the first. Each reader stops when the writer is done.

#include "ScopedPort.h"
#include "TempBackplane.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int kWrites = 40000; // counts stay below 2^16, so they never wrap

struct Read {
    std::uint32_t first;
    std::uint32_t second;
};

// Outputs of slot 1, or inputs 1 to 16 of slot 2.
std::uint32_t ReadEnd(PortHandle port, bool outputs)
{
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    if (outputs) {
        EXPECT_NE(zel_ReadDIO(port, 1, 16, 16, &di, &dout), 0);
        return dout;
    }
    EXPECT_NE(zel_ReadDIO(port, 2, 16, 16, &di, &dout), 0);
    return di;
}

TEST(WiredChangeStress, NoReaderSeesOneEndOfAWireWithoutTheOther)
{
    TempBackplane backplane;
    backplane.Sim().SetLoopback(2, false);
    backplane.Sim().AddWire({.fromSlot = 1, .fromFirst = 1, .toSlot = 2, .toFirst = 1, .width = 16});

    std::atomic<bool> done{false};
    std::atomic<int> behind{0};
    std::atomic<int> reads{0};
    auto reader = [&](bool outputsFirst) {
        ScopedPort port;
        while (!done.load(std::memory_order_relaxed)) {
            Read read{ReadEnd(port.Get(), outputsFirst), ReadEnd(port.Get(), !outputsFirst)};
            if (read.second < read.first)
                behind.fetch_add(1);
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> readers;
    readers.emplace_back(reader, true);
    readers.emplace_back(reader, false);
    {
        ScopedPort port;
        for (std::uint32_t count = 1; count <= kWrites; ++count)
            ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, count), 0);
    }
    done = true;
    for (std::thread& thread : readers)
        thread.join();

    EXPECT_EQ(behind.load(), 0) << "reads of " << reads.load() << " that found the second end behind the first";
    ScopedPort port;
    EXPECT_EQ(ReadEnd(port.Get(), false), std::uint32_t{kWrites});
}

} // namespace

// The rules of port handles: every open gives a distinct handle, closing one
// leaves the others working, and a NULL, closed, stale or made-up handle
// fails every call without crashing.

#include "TempBackplane.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Makes every call with the handle and counts the ones that succeeded.
int SucceedingCalls(PortHandle port)
{
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    // Each comparison gives 0 or 1 and + does not short-circuit, so all four calls are made and
    // the sum runs from 0 to 4. The language leaves their order open, so nothing here may depend
    // on it. On a live handle they also clear slot 1's latches and write its output word to 0x1.
    return (zel_ReadDIO(port, 1, 16, 16, &di, &dout) != 0) + (zel_ReadDIOLatch(port, 1, 16, 16, 1, &di, &dout) != 0) +
           (zel_ClearDIOLatch(port, 1) != 0) + (zel_WriteDO(port, 1, 16, 0x1) != 0);
}

bool Works(PortHandle port)
{
    // Dead handles are checked with SucceedingCalls(port) == 0 instead, because a negated Works
    // would also pass when one to three calls still succeeded.
    return SucceedingCalls(port) == 4;
}

class PortHandles : public ::testing::Test {
protected:
    // Built before the test body runs, so the environment already names the fresh file at the
    // first uart_Open.
    TempBackplane backplane;
};

TEST_F(PortHandles, EachOpenGivesADistinctHandleAndClosingOneLeavesTheOthers)
{
    PortHandle first = uart_Open(L"");
    PortHandle second = uart_Open(L"");
    PortHandle third = uart_Open(L"");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);

    // The middle one is closed, which leaves one handle opened before it and one opened after it
    // to check.
    EXPECT_EQ(uart_Close(second), 1);

    EXPECT_TRUE(Works(first));
    EXPECT_EQ(SucceedingCalls(second), 0);
    EXPECT_TRUE(Works(third));
    EXPECT_EQ(uart_Close(first), 1);
    EXPECT_EQ(uart_Close(third), 1);
}

TEST_F(PortHandles, SecondCloseFails)
{
    PortHandle port = uart_Open(L"");
    ASSERT_EQ(uart_Close(port), 1);

    EXPECT_EQ(uart_Close(port), 0);
}

TEST_F(PortHandles, StaleHandleFailsAfterItsEntryIsReused)
{
    PortHandle stale = uart_Open(L"");
    ASSERT_EQ(uart_Close(stale), 1);
    PortHandle fresh = uart_Open(L"");

    // The new handle must differ in value even if it takes the closed one's place; otherwise the
    // old copy would start working again.
    EXPECT_NE(fresh, stale);
    EXPECT_EQ(SucceedingCalls(stale), 0);
    EXPECT_EQ(uart_Close(stale), 0);
    // Checked after the stale close, which must not have taken the fresh port down with it.
    EXPECT_TRUE(Works(fresh));
    EXPECT_EQ(uart_Close(fresh), 1);
}

TEST_F(PortHandles, AtLeast64CanBeOpenAtOnce)
{
    std::vector<PortHandle> ports;
    for (int i = 0; i < 64; ++i)
        ports.push_back(uart_Open(L""));

    std::set<PortHandle> distinct(ports.begin(), ports.end());
    // The set folds duplicates, so one repeated value would give 63. A single NULL counts as a
    // distinct value too, hence the separate check below.
    EXPECT_EQ(distinct.size(), 64u);
    EXPECT_EQ(distinct.count(nullptr), 0u);
    for (PortHandle port : ports) {
        EXPECT_TRUE(Works(port));
        EXPECT_EQ(uart_Close(port), 1);
    }
}

TEST_F(PortHandles, WhenAllAreOpenOpenFailsUntilOneCloses)
{
    std::vector<PortHandle> ports;
    for (PortHandle port = uart_Open(L""); port != nullptr; port = uart_Open(L""))
        ports.push_back(port);
    // Also guards ports.back() below, which needs a vector that is not empty.
    ASSERT_GE(ports.size(), 64u);

    ASSERT_EQ(uart_Close(ports.back()), 1);
    // The new handle replaces the closed one in the vector, so the loop below closes each port
    // that is still open once.
    ports.back() = uart_Open(L"");
    EXPECT_NE(ports.back(), nullptr);
    for (PortHandle port : ports)
        uart_Close(port);
}

TEST_F(PortHandles, OnlyTheEmptyPortNameOpens)
{
    EXPECT_EQ(uart_Open(L"COM1"), nullptr);
    // A blank is not trimmed to the empty name, and below, a null pointer is not taken for it
    // either.
    EXPECT_EQ(uart_Open(L" "), nullptr);
    EXPECT_EQ(uart_Open(nullptr), nullptr);
}

TEST_F(PortHandles, OpenFaultMakesOpenReturnNullWhileOn)
{
    backplane.Sim().SetOpenFault(true);
    EXPECT_EQ(uart_Open(L""), nullptr);

    backplane.Sim().SetOpenFault(false);
    PortHandle port = uart_Open(L"");
    EXPECT_NE(port, nullptr);
    uart_Close(port);
}

TEST_F(PortHandles, ThreadsOpeningAndClosingAtOnceEachGetAWorkingHandle)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    // Sized before the threads start, so each thread writes only its own element and needs no
    // lock.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures, t] {
            for (int round = 0; round < kRounds; ++round) {
                PortHandle port = uart_Open(L"");
                std::uint32_t di = 0;
                std::uint32_t dout = 0;
                // The order matters: open, read, close, then a read that must fail because the
                // handle is closed, even while other threads may be opening ports at that moment.
                bool ok = port != nullptr && zel_ReadDIO(port, 1, 16, 16, &di, &dout) != 0 && uart_Close(port) == 1 &&
                          zel_ReadDIO(port, 1, 16, 16, &di, &dout) == 0;
                failures[t] += ok ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// A bad handle, made while one real port is open.
struct BadHandleCase {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    // Gets the open handle so that a row can derive a near miss from it; rows that need no such
    // base ignore it.
    PortHandle (*make)(PortHandle open);
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const BadHandleCase& row, std::ostream* out)
{
    *out << row.name;
}

PortHandle ClosedHandle(PortHandle)
{
    // A second port is opened and closed, so the one the test holds stays open.
    PortHandle port = uart_Open(L"");
    uart_Close(port);
    return port;
}

PortHandle Bits(std::uintptr_t bits)
{
    // Going through an integer allows changes such as plus one, which pointer arithmetic on a
    // handle would not.
    return reinterpret_cast<PortHandle>(bits);
}

std::uintptr_t BitsOf(PortHandle port)
{
    return reinterpret_cast<std::uintptr_t>(port);
}

PortHandle AddressOfData(PortHandle)
{
    // Static, so the address stays valid after the return: it is readable memory that is not a
    // port, and being readable must not be enough to be accepted.
    static int somewhere = 0;
    return reinterpret_cast<PortHandle>(&somewhere);
}

class BadHandles : public PortHandles, public ::testing::WithParamInterface<BadHandleCase> {};

TEST_P(BadHandles, FailEveryCallAndAreNotRecorded)
{
    // Keep a real port open, so the table is not empty.
    PortHandle open = uart_Open(L"");
    ASSERT_NE(open, nullptr);
    PortHandle bad = GetParam().make(open);
    // Counted after the bad handle is made, so nothing that make does can shift the figure.
    std::size_t recorded = backplane.Calls().size();
    // Marker values, so that a failed read which zeroes or fills its outputs is noticed.
    std::uint32_t di = 0x1234;
    std::uint32_t dout = 0x5678;

    EXPECT_EQ(zel_ReadDIO(bad, 1, 16, 16, &di, &dout), 0);
    EXPECT_EQ(zel_ReadDIOLatch(bad, 1, 16, 16, 0, &di, &dout), 0);
    EXPECT_EQ(zel_ClearDIOLatch(bad, 1), 0);
    EXPECT_EQ(zel_WriteDO(bad, 1, 16, 0xffff), 0);
    EXPECT_EQ(uart_Close(bad), 0);

    EXPECT_EQ(di, 0x1234u);
    EXPECT_EQ(dout, 0x5678u);
    EXPECT_EQ(backplane.Sim().Snapshot(1).levels.doWord, 0u);
    EXPECT_EQ(backplane.Calls().size(), recorded);
    // Comes after the checks above because Works makes successful calls of its own and sets output
    // 1, which would upset them.
    EXPECT_TRUE(Works(open));
    uart_Close(open);
}

// In the top-bit row, ~0 >> 1 is every bit but the highest, and its complement is the highest
// alone: 0x8000000000000000 with 64-bit pointers. The XOR then changes that one bit of a real
// handle and leaves the rest intact.
INSTANTIATE_TEST_SUITE_P(
    Handles, BadHandles,
    ::testing::Values(BadHandleCase{"Null", [](PortHandle) { return Bits(0); }}, BadHandleCase{"Closed", ClosedHandle},
                      BadHandleCase{"One", [](PortHandle) { return Bits(1); }},
                      BadHandleCase{"OpenHandlePlusOne", [](PortHandle open) { return Bits(BitsOf(open) + 1); }},
                      BadHandleCase{"OpenHandleMinusOne", [](PortHandle open) { return Bits(BitsOf(open) - 1); }},
                      BadHandleCase{"OpenHandleTopBitFlipped",
                                    [](PortHandle open) { return Bits(BitsOf(open) ^ ~(~std::uintptr_t{0} >> 1)); }},
                      BadHandleCase{"AllBitsSet", [](PortHandle) { return Bits(~std::uintptr_t{0}); }},
                      BadHandleCase{"AddressOfData", AddressOfData}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

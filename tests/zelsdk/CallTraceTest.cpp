// The call trace ring: the library records each call with its arguments and
// result, the ring keeps the newest records, and a reader never takes a
// record that is half written, torn or overwritten for a real one.

#include "ScopedPort.h"
#include "TempBackplane.h"

#include "BackplaneImage.h"
#include "CallTrace.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>

namespace {

using zelsdk::CallEvent;
using zelsdk::TracedCall;

class CallTraceRing : public ::testing::Test {
protected:
    zelsdk::CallTrace Trace() { return backplane.Trace(); }

    TempBackplane backplane;
};

TEST_F(CallTraceRing, RecordsEachCallWithItsArgumentsResultAndWords)
{
    backplane.Sim().SetInputs(1, 0x21);
    ScopedPort port;
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, 0x42), 0);
    ASSERT_NE(zel_ReadDIO(port.Get(), 1, 16, 8, &di, &dout), 0);
    ASSERT_EQ(zel_ReadDIOLatch(port.Get(), 1, 16, 16, 7, &di, &dout), 0);

    zelsdk::CallTrace trace = Trace();
    ASSERT_EQ(trace.End(), 4u);
    auto write = trace.Read(1);
    auto read = trace.Read(2);
    auto latch = trace.Read(3);
    ASSERT_TRUE(write && read && latch);
    EXPECT_EQ(write->call, TracedCall::WriteDo);
    EXPECT_EQ(write->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(write->handle, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(port.Get())));
    EXPECT_EQ(write->slot, 1);
    EXPECT_EQ(write->doTotal, 16);
    EXPECT_EQ(write->doWord, 0x42u);
    EXPECT_TRUE(write->result);
    EXPECT_EQ(read->call, TracedCall::ReadDio);
    EXPECT_EQ(read->doTotal, 8);
    EXPECT_EQ(read->diRead, 0x21u);
    EXPECT_EQ(read->doRead, 0x42u);
    EXPECT_EQ(latch->latch, 7);
    EXPECT_FALSE(latch->result);
}

TEST_F(CallTraceRing, KeepsTheNewestRecordsOnceFull)
{
    zelsdk::CallTrace trace = Trace();
    std::uint64_t total = zelsdk::kTraceCapacity + 10;
    for (std::uint64_t i = 0; i < total; ++i)
        trace.Record(CallEvent{.call = TracedCall::ClearDioLatch, .slot = static_cast<std::int32_t>(i)});

    EXPECT_EQ(trace.First(), 10u);
    EXPECT_FALSE(trace.Read(9));
    auto oldest = trace.Read(10);
    auto newest = trace.Read(total - 1);
    ASSERT_TRUE(oldest && newest);
    EXPECT_EQ(oldest->slot, 10);
    EXPECT_EQ(newest->slot, static_cast<std::int32_t>(total - 1));
}

TEST_F(CallTraceRing, SkipsARecordWithAFieldFromAnotherWriter)
{
    zelsdk::CallTrace trace = Trace();
    trace.Record(CallEvent{.call = TracedCall::Open});
    trace.Record(CallEvent{.call = TracedCall::Close});

    // What a writer killed midway, or overtaken by a newer writer of the
    // same entry, leaves behind: one field tagged for another record.
    std::uint64_t& field = backplane.Image().trace[1].fields[5];
    zelsdk::Shared(field).store(zelsdk::Shared(field).load() + (std::uint64_t{1} << 32));

    EXPECT_TRUE(trace.Read(0));
    EXPECT_FALSE(trace.Read(1));
}

TEST_F(CallTraceRing, ResetDropsEveryRecordButKeepsNumbering)
{
    zelsdk::CallTrace trace = Trace();
    trace.Record(CallEvent{.call = TracedCall::Open});
    backplane.Sim().ResetToDefaultRack();

    EXPECT_EQ(trace.First(), trace.End());
    EXPECT_FALSE(trace.Read(0));
    trace.Record(CallEvent{.call = TracedCall::Close});
    EXPECT_TRUE(trace.Read(1));
}

} // namespace

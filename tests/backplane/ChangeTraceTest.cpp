// The rack's changes in the call trace, on the real library: a change's
// record comes back as it was made, of every kind and every source, for no
// client, an IPv4 one or an IPv6 one, from a thread's own ring and from the
// shared overflow ring; the views record theirs as the origin they were
// given; and a write call's record carries the levels it found and left
// while its own fields read as before.

#include "CoreAccess.h"
#include "ScopedPort.h"
#include "TempBackplane.h"

#include "BackplaneImage.h"
#include "CallTrace.h"
#include "ChangeEvent.h"
#include "ThreadRing.h"
#include "TraceCursor.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using backplane::CallEvent;
using backplane::ChangeEvent;
using backplane::ChangeKind;
using backplane::ChangeSource;
using backplane::PeerAddress;

PeerAddress Ipv4Peer()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(50312);
    ::inet_pton(AF_INET, "198.51.100.7", &address.sin_addr);
    return backplane::PeerAddressOf(reinterpret_cast<const sockaddr*>(&address));
}

PeerAddress Ipv6Peer()
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(65535);
    ::inet_pton(AF_INET6, "2001:db8::17", &address.sin6_addr);
    return backplane::PeerAddressOf(reinterpret_cast<const sockaddr*>(&address));
}

// One change of every kind from every source, each with a slot, levels,
// argument and client of its own: every bit of the levels and the argument
// is set in some record and clear in another.
std::vector<ChangeEvent> EveryKindFromEverySource()
{
    const PeerAddress peers[] = {PeerAddress{}, Ipv4Peer(), Ipv6Peer()};
    std::vector<ChangeEvent> changes;
    for (std::uint8_t kind = 1; kind <= backplane::kLastChangeKind; ++kind) {
        for (std::uint8_t source = 0; source <= backplane::kLastChangeSource; ++source) {
            std::uint64_t n = changes.size();
            ChangeEvent change;
            change.kind = static_cast<ChangeKind>(kind);
            change.source = static_cast<ChangeSource>(source);
            change.slot = static_cast<int>(n % (backplane::kSlotCount + 1));
            change.levels.before = n % 2 == 0 ? ~n : n << 40 | 0xffffffffu;
            change.levels.after = ~change.levels.before;
            change.argument = n % 2 == 0 ? 0xffff0000u | static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
            change.peer = peers[n % 3];
            changes.push_back(change);
        }
    }
    return changes;
}

void RecordAll(backplane::CallTrace trace, const std::vector<ChangeEvent>& changes)
{
    for (ChangeEvent change : changes) {
        change.time = trace.Now();
        trace.RecordChange(change);
    }
}

void ExpectSameChanges(const std::vector<ChangeEvent>& read, const std::vector<ChangeEvent>& made, std::uint32_t tid)
{
    ASSERT_EQ(read.size(), made.size());
    for (std::size_t at = 0; at < made.size(); ++at) {
        SCOPED_TRACE("record " + std::to_string(at));
        EXPECT_EQ(read[at].kind, made[at].kind);
        EXPECT_EQ(read[at].source, made[at].source);
        EXPECT_EQ(read[at].slot, made[at].slot);
        EXPECT_EQ(read[at].levels.before, made[at].levels.before);
        EXPECT_EQ(read[at].levels.after, made[at].levels.after);
        EXPECT_EQ(read[at].argument, made[at].argument);
        EXPECT_EQ(read[at].peer, made[at].peer);
        EXPECT_EQ(read[at].pid, static_cast<std::uint32_t>(::getpid()));
        EXPECT_EQ(read[at].tid, tid);
        if (at > 0) {
            EXPECT_GE(read[at].time, read[at - 1].time);
        }
    }
}

class ChangeTrace : public ::testing::Test {
protected:
    // Every ring held by a live thread, this one, so that the records of
    // any other thread go to the overflow ring.
    void CrowdOutOtherThreads()
    {
        for (backplane::TraceRing& ring : ImageOf(backplane).trace.rings)
            backplane::Shared(ring.owner).store(backplane::ClaimOfThisThread());
    }

    std::uint64_t OverflowRecords() { return backplane::Shared(ImageOf(backplane).trace.overflow.next).load(); }

    TempBackplane backplane;
};

TEST_F(ChangeTrace, ClientAddressesPrintAsTheirFamilyWritesThem)
{
    EXPECT_EQ(backplane::PeerText(Ipv4Peer()), "198.51.100.7:50312");
    EXPECT_EQ(backplane::PeerText(Ipv6Peer()), "[2001:db8::17]:65535");
    EXPECT_EQ(backplane::PeerText(PeerAddress{}), "");
}

TEST_F(ChangeTrace, EveryKindFromEverySourceComesBackFromTheThreadsRing)
{
    std::vector<ChangeEvent> made = EveryKindFromEverySource();
    RecordAll(TraceOf(backplane), made);

    backplane::TraceBatch batch = backplane.Handle().WholeTrace();

    EXPECT_TRUE(batch.events.empty()) << "no change reads back as a call";
    EXPECT_EQ(batch.dropped, 0u);
    ExpectSameChanges(batch.changes, made, static_cast<std::uint32_t>(::gettid()));
    EXPECT_EQ(OverflowRecords(), 0u);
}

TEST_F(ChangeTrace, EveryKindFromEverySourceAndAWriteComeBackFromTheOverflowRing)
{
    std::vector<ChangeEvent> made = EveryKindFromEverySource();
    CrowdOutOtherThreads();
    std::uint32_t tid = 0;
    std::thread([&] {
        tid = static_cast<std::uint32_t>(::gettid());
        RecordAll(TraceOf(backplane), made);
        ScopedPort port;
        zel_WriteDO(port.Get(), 1, 16, 0x81);
    }).join();
    ASSERT_EQ(OverflowRecords(), made.size() + 3) << "the changes, the open, the write and the close";

    backplane::TraceBatch batch = backplane.Handle().WholeTrace();

    ExpectSameChanges(batch.changes, made, tid);
    ASSERT_EQ(batch.events.size(), 3u);
    const CallEvent& write = batch.events[1];
    EXPECT_EQ(write.doWord, 0x81u);
    EXPECT_TRUE(write.levelsKnown);
    EXPECT_EQ(write.levels.before, 0u);
    EXPECT_EQ(write.levels.after, std::uint64_t{0x81} << 32);
}

TEST_F(ChangeTrace, AWriteCallCarriesTheLevelsItFoundAndLeftAndItsFieldsAsBefore)
{
    backplane.Sim().SetInputs(1, 0x21);
    ScopedPort port;
    ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, 0x3), 0);
    ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, 0x8042), 0);
    ASSERT_EQ(zel_WriteDO(port.Get(), 1, 16, 0x10000), 0) << "beyond the channels";

    std::vector<CallEvent> calls = backplane.Calls();

    ASSERT_EQ(calls.size(), 4u);
    const CallEvent& write = calls[2];
    EXPECT_TRUE(write.levelsKnown);
    EXPECT_EQ(write.levels.before, std::uint64_t{0x3} << 32 | 0x21);
    EXPECT_EQ(write.levels.after, std::uint64_t{0x8042} << 32 | 0x21);
    EXPECT_EQ(write.slot, 1);
    EXPECT_EQ(write.doTotal, 16);
    EXPECT_EQ(write.doWord, 0x8042u);
    EXPECT_TRUE(write.result);
    // The fields whose room the levels took read as a write's always did.
    EXPECT_EQ(write.latch, 0);
    EXPECT_EQ(write.diTotal, 0);
    EXPECT_EQ(write.diRead, 0u);
    EXPECT_EQ(write.doRead, 0u);
    const CallEvent& refused = calls[3];
    EXPECT_FALSE(refused.result);
    EXPECT_FALSE(refused.levelsKnown);
    EXPECT_EQ(refused.doWord, 0x10000u);
}

TEST_F(ChangeTrace, TheViewsRecordTheirChangesAsTheirOrigin)
{
    const backplane::Backplane& handle = backplane.Handle();
    ASSERT_TRUE(handle.Simulator({ChangeSource::Serve, Ipv6Peer()}).SetInputs(1, 0x5));
    ASSERT_TRUE(handle.Module({ChangeSource::Mqtt, {}}).WriteOutputChannels(1, 0x3, 0x1));

    std::vector<ChangeEvent> changes = handle.WholeTrace().changes;

    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, ChangeKind::SetDi);
    EXPECT_EQ(changes[0].source, ChangeSource::Serve);
    EXPECT_EQ(changes[0].peer, Ipv6Peer());
    EXPECT_EQ(changes[0].slot, 1);
    EXPECT_EQ(changes[0].levels.before, 0u);
    EXPECT_EQ(changes[0].levels.after, 0x5u);
    EXPECT_EQ(changes[1].kind, ChangeKind::WriteDo);
    EXPECT_EQ(changes[1].source, ChangeSource::Mqtt);
    EXPECT_TRUE(changes[1].peer.Empty());
    EXPECT_EQ(changes[1].argument, 0x3u);
    EXPECT_EQ(changes[1].levels.before, 0x5u);
    EXPECT_EQ(changes[1].levels.after, std::uint64_t{0x1} << 32 | 0x5);
}

} // namespace

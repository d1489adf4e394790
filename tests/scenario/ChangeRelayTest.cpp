// The runner's relay of the notice of changes: once emptied, its descriptor
// becomes readable at the next change, change after change, so that the
// pause between two looks is not slept through while the rack changes; and
// it stays quiet while nothing changes, so that the pause is not cut short
// over and over.

#include "ChangeRelay.h"
#include "TempBackplane.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace {

// Far beyond any wake-up, so that only a relay that missed the change fails.
constexpr int kLongestWakeMs = 10000;
// Long enough for a relay that tells of changes it already told of to do so;
// a loaded machine can only hide such a fault, never make a good relay fail.
constexpr int kQuietMs = 50;

bool ReadableWithin(int fd, int ms)
{
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, ms) == 1 && (ready.revents & POLLIN) != 0;
}

TEST(ChangeRelayTest, TellsOfEveryChangeAfterATakeAndOfNothingElse)
{
    TempBackplane rack;
    scenario::ChangeRelay relay(rack.Handle());
    ASSERT_GE(relay.Fd(), 0);
    for (std::uint32_t round = 1; round <= 5; ++round) {
        relay.Take();
        EXPECT_FALSE(ReadableWithin(relay.Fd(), kQuietMs)) << "before change " << round;
        ASSERT_TRUE(rack.Modules().WriteOutputs(1, 16, round & 1));
        ASSERT_TRUE(ReadableWithin(relay.Fd(), kLongestWakeMs)) << "change " << round;
    }
}

} // namespace

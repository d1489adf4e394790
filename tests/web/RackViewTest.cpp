// What the page is told of a slot: the edges between two looks, a pulse
// that the levels never show, and a bridged slot's link.

#include "ChannelEdges.h"
#include "RackReport.h"

#include <gtest/gtest.h>

namespace {

// Checks what is reported of a slot, from snapshots built by hand instead of a live backplane.
// Module makes a present module with 8 inputs and 4 outputs from its levels and input latches;
// EdgesBetween compares two such snapshots, and SlotJson turns one, with an optional view of its
// bridge, into JSON.
backplane::SlotSnapshot Module(std::uint32_t di, std::uint32_t out, std::uint32_t diHigh = 0, std::uint32_t diLow = 0)
{
    backplane::SlotSnapshot snapshot{};
    snapshot.config.present = true;
    snapshot.config.diChannels = 8;
    snapshot.config.doChannels = 4;
    snapshot.levels = {di, out};
    snapshot.highLatches = {diHigh, 0};
    snapshot.lowLatches = {diLow, 0};
    return snapshot;
}

struct EdgeRow {
    const char* name;
    backplane::SlotSnapshot before;
    backplane::SlotSnapshot after;
    std::vector<web::ChannelEdge> edges;
};

class Edges : public ::testing::TestWithParam<EdgeRow> {};

TEST_P(Edges, AreWhatChangedBetweenTheLooks)
{
    // The slot 3 and the stamp 77 come back as the second and first values of each expected edge.
    EXPECT_EQ(web::EdgesBetween(3, GetParam().before, GetParam().after, 77), GetParam().edges);
}

backplane::SlotSnapshot Empty()
{
    return backplane::SlotSnapshot{};
}

// After stamp and slot, an edge holds whether it is an output, the channel counted from 1, the new
// level and whether it was a pulse. InputRose sets 0x4, bit 2, hence channel 3 at level 1. In
// PulseUp the level stays 0 while both latches gain 0x2, hence a pulse to 1 on channel 2. In
// PulseDown only the low latch is new.
const EdgeRow kEdges[] = {
    {"Nothing", Module(0x5, 0x1), Module(0x5, 0x1), {}},
    {"InputRose", Module(0x0, 0), Module(0x4, 0, 0x4), {{77, 3, false, 3, 1, false}}},
    {"OutputFell", Module(0, 0x8), Module(0, 0x0), {{77, 3, true, 4, 0, false}}},
    {"PulseUp", Module(0x0, 0), Module(0x0, 0, 0x2, 0x2), {{77, 3, false, 2, 1, true}}},
    {"PulseDown", Module(0x1, 0, 0x1), Module(0x1, 0, 0x1, 0x1), {{77, 3, false, 1, 0, true}}},
    // A latch of an edge already seen is no new pulse, nor is a clear.
    {"OldLatch", Module(0x4, 0, 0x4), Module(0x4, 0, 0x4), {}},
    {"LatchesCleared", Module(0x0, 0, 0x2, 0x2), Module(0x0, 0), {}},
    {"ModuleInserted", Empty(), Module(0x1, 0x1), {}},
    {"ModuleRemoved", Module(0x1, 0x1), Empty(), {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, Edges, ::testing::ValuesIn(kEdges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SlotJson, ShowsTheBridgedLinkAndWhyItIsDown)
{
    backplane::SlotSnapshot slot = Module(0x5, 0x1, 0x4);
    slot.config.bridged = true;
    backplane::BridgedSlotView view;
    view.endpoint = "tcp 127.0.0.1:1502 unit 1";
    view.sinceBeat = std::chrono::milliseconds(10);
    view.beatLimit = std::chrono::milliseconds(1000);
    view.lastError = "connection refused";
    // The last beat is 10 ms old against a limit of 1000 ms, so the reason given is the link's own
    // last error.
    nlohmann::json down = web::SlotJson(2, slot, view);
    EXPECT_EQ(down["link"], "down");
    EXPECT_EQ(down["why"], "connection refused");
    EXPECT_EQ(down["di"], 5);
    EXPECT_EQ(down["di_high"], 4);

    view.serves = true;
    view.linkUp = true;
    EXPECT_EQ(web::SlotJson(2, slot, view)["link"], "up");
    view.serves = false;
    // 5000 ms is past the limit. The stopped bridge is now the reason, although lastError still
    // holds the refused connection and linkUp is still true.
    view.sinceBeat = std::chrono::milliseconds(5000);
    EXPECT_EQ(web::SlotJson(2, slot, view)["why"], "the bridge has stopped");
    EXPECT_EQ(web::SlotJson(2, Module(0, 0), std::nullopt)["link"], "none");
}

} // namespace

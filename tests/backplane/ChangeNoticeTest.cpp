// The notice of changes: a thread sleeping on it wakes for every kind of
// change of a slot, whichever process makes it, and a change made between
// the start of its wait and its sleep is not slept through.

#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "BackplaneImage.h"
#include "BackplaneInternals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <string>

namespace {

constexpr std::chrono::seconds kLongSleep(20);

struct NoticeCase {
    const char* name;
    std::function<void(TempBackplane&)> change;
    // What the slot needs before the wait starts.
    std::function<void(TempBackplane&)> prepare = [](TempBackplane&) {};
};

// Slot 3 as a bridge keeps it, its link up after a first poll.
void BridgeSlotThree(TempBackplane& rack)
{
    backplane::BridgedSlots bridged = rack.Handle().Bridged();
    bridged.Insert(3, backplane::BridgedModule{8, 8, 20, 250, "tcp 127.0.0.1:1 unit 1"});
    ASSERT_TRUE(bridged.ApplyDeviceLevels(3, 0x0, 0x0));
}

void PrintTo(const NoticeCase& row, std::ostream* out)
{
    *out << row.name;
}

class ChangeNoticeTest : public ::testing::TestWithParam<NoticeCase> {
protected:
    TempBackplane rack;
};

TEST_P(ChangeNoticeTest, WakesASleeperLongBeforeItsLimit)
{
    const backplane::Backplane& backplane = rack.Handle();
    GetParam().prepare(rack);
    std::promise<void> waiting;
    auto woken = std::async(std::launch::async, [&] {
        backplane::ChangeWait wait(backplane.Changes());
        waiting.set_value();
        auto start = std::chrono::steady_clock::now();
        bool changed = wait.Sleep(kLongSleep);
        return changed && std::chrono::steady_clock::now() - start < kLongSleep / 2;
    });
    waiting.get_future().wait();
    GetParam().change(rack);
    EXPECT_TRUE(woken.get());
    // The wake disarmed the notice: the changes after it pay one load alone.
    EXPECT_EQ(backplane::Shared(backplane::BackplaneInternals::Image(backplane).changes.armed).load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, ChangeNoticeTest,
    ::testing::Values(
        NoticeCase{"WriteOfOutputs", [](TempBackplane& r) { EXPECT_TRUE(r.Modules().WriteOutputs(1, 16, 0x3)); }},
        NoticeCase{"LatchClear", [](TempBackplane& r) { EXPECT_TRUE(r.Modules().ClearLatches(1)); }},
        NoticeCase{"SetDiInAnotherProcess",
                   [](TempBackplane&) {
                       EXPECT_EQ(RunZelsim({"set-di", "1", "0x5"}).exitCode, 0);
                   }},
        NoticeCase{"PulseDi",
                   [](TempBackplane&) {
                       EXPECT_EQ(RunZelsim({"pulse-di", "1", "0x1"}).exitCode, 0);
                   }},
        NoticeCase{"Insert",
                   [](TempBackplane&) {
                       EXPECT_EQ(RunZelsim({"insert", "3", "8", "8"}).exitCode, 0);
                   }},
        NoticeCase{"Remove",
                   [](TempBackplane&) {
                       EXPECT_EQ(RunZelsim({"remove", "1"}).exitCode, 0);
                   }},
        NoticeCase{"Loopback",
                   [](TempBackplane&) {
                       EXPECT_EQ(RunZelsim({"loopback", "1", "on"}).exitCode, 0);
                   }},
        NoticeCase{"Fault",
                   [](TempBackplane&) {
                       EXPECT_EQ(RunZelsim({"fault", "write", "1", "on"}).exitCode, 0);
                   }},
        NoticeCase{"Reset", [](TempBackplane&) { EXPECT_EQ(RunZelsim({"reset"}).exitCode, 0); }},
        NoticeCase{"BridgePollThatFoundSomethingNew",
                   [](TempBackplane& r) { EXPECT_TRUE(r.Handle().Bridged().ApplyDeviceLevels(3, 0x1, 0x0)); },
                   BridgeSlotThree},
        NoticeCase{"BridgeLinkLost", [](TempBackplane& r) { r.Handle().Bridged().LinkDown(3, "timed out"); },
                   BridgeSlotThree},
        NoticeCase{"BridgeLinkBackWithTheWordsItHad",
                   [](TempBackplane& r) { EXPECT_TRUE(r.Handle().Bridged().ApplyDeviceLevels(3, 0x0, 0x0)); },
                   [](TempBackplane& r) {
                       BridgeSlotThree(r);
                       r.Handle().Bridged().LinkDown(3, "timed out");
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeWaitTest, AChangeMadeBeforeTheSleepIsNotSleptThrough)
{
    TempBackplane rack;
    backplane::ChangeWait wait(rack.Handle().Changes());
    ASSERT_TRUE(rack.Modules().WriteOutputs(1, 16, 0x1));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait.Sleep(kLongSleep));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongSleep / 2);
}

TEST(ChangeWaitTest, WithoutAChangeItSleepsToItsLimit)
{
    TempBackplane rack;
    BridgeSlotThree(rack);
    // A write made before the wait starts is not one to wake it for, nor a
    // poll that found what the last one did.
    ASSERT_TRUE(rack.Modules().WriteOutputs(1, 16, 0x1));
    backplane::ChangeWait wait(rack.Handle().Changes());
    ASSERT_TRUE(rack.Handle().Bridged().ApplyDeviceLevels(3, 0x0, 0x0));
    EXPECT_FALSE(wait.Sleep(std::chrono::milliseconds(50)));
}

} // namespace

// The logins zelweb holds and the slowing of failed ones: a token is good
// until it expires or is closed, and each failure from an address makes it
// wait longer, whatever other addresses do.

#include "LoginThrottle.h"
#include "SessionTable.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace std::chrono_literals;

TEST(SessionTable, TokenNamesItsUserUntilItExpires)
{
    web::SessionTable sessions(10min);
    auto start = web::SessionTable::Clock::now();
    std::string token = sessions.Open({"ann", true}, start);
    ASSERT_EQ(token.size(), 64u);
    const web::SessionUser* user = sessions.Find(token, start + 9min);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->name, "ann");
    EXPECT_TRUE(user->canWrite);
    EXPECT_EQ(sessions.Find(token, start + 10min), nullptr);
    // Expired is gone for good, even if the clock were to say otherwise.
    EXPECT_EQ(sessions.Find(token, start), nullptr);
}

TEST(SessionTable, ClosedTokenIsNoLongerGood)
{
    web::SessionTable sessions(10min);
    auto now = web::SessionTable::Clock::now();
    std::string ann = sessions.Open({"ann", true}, now);
    std::string bob = sessions.Open({"bob", false}, now);
    sessions.Close(ann);
    EXPECT_EQ(sessions.Find(ann, now), nullptr);
    ASSERT_NE(sessions.Find(bob, now), nullptr);
    EXPECT_FALSE(sessions.Find(bob, now)->canWrite);
    EXPECT_EQ(sessions.Find("", now), nullptr);
    EXPECT_EQ(sessions.Find(bob.substr(0, 63), now), nullptr);
}

TEST(SessionTable, TokensAreUnlikeEachOther)
{
    web::SessionTable sessions(10min);
    std::set<std::string> tokens;
    for (int login = 0; login < 100; ++login)
        tokens.insert(sessions.Open({"ann", true}, web::SessionTable::Clock::now()));
    EXPECT_EQ(tokens.size(), 100u);
}

TEST(LoginThrottle, EachFailureDoublesTheWaitOfItsAddressAlone)
{
    web::LoginThrottle throttle;
    auto now = web::LoginThrottle::Clock::now();
    EXPECT_EQ(throttle.WaitLeft("192.0.2.1", now), 0s);
    std::chrono::seconds expected[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
    for (std::chrono::seconds wait : expected) {
        throttle.Failed("192.0.2.1", now);
        EXPECT_EQ(throttle.WaitLeft("192.0.2.1", now), wait);
    }
    EXPECT_EQ(throttle.WaitLeft("192.0.2.2", now), 0s);
    EXPECT_EQ(throttle.WaitLeft("192.0.2.1", now + 60s), 0s);
    throttle.Succeeded("192.0.2.1");
    throttle.Failed("192.0.2.1", now);
    EXPECT_EQ(throttle.WaitLeft("192.0.2.1", now), 1s);
}

} // namespace

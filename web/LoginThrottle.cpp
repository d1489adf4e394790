/*
 * Keeps for each address a count of failures and the time it is free again. WaitLeft only reads,
 * so the caller has to ask it before a try and report the outcome with Failed or Succeeded.
 */
#include "LoginThrottle.h"

#include <algorithm>

namespace web {

std::chrono::seconds LoginThrottle::WaitLeft(const std::string& address, Clock::time_point now) const
{
    auto found = addresses_.find(address);
    if (found == addresses_.end() || now >= found->second.freeAt)
        return std::chrono::seconds(0);
    // Rounded up, so 0.3 seconds left gives 1 and never the 0 that means free.
    return std::chrono::ceil<std::chrono::seconds>(found->second.freeAt - now);
}

void LoginThrottle::Failed(const std::string& address, Clock::time_point now)
{
    if (addresses_.size() >= kMostAddresses && addresses_.count(address) == 0)
        ForgetFreeSoonest();
    Failures& failures = addresses_[address];
    // The waits run 1, 2, 4, 8, 16, 32 and then 60 seconds, where 64 is cut. Capping the count at
    // 16 keeps the shift from overflowing.
    failures.count = std::min(failures.count + 1, 16);
    std::chrono::seconds wait = std::min(kFirstWait * (1 << (failures.count - 1)), kLongestWait);
    failures.freeAt = now + wait;
}

void LoginThrottle::Succeeded(const std::string& address)
{
    addresses_.erase(address);
}

void LoginThrottle::ForgetFreeSoonest()
{
    auto soonest = std::min_element(addresses_.begin(), addresses_.end(), [](const auto& left, const auto& right) {
        return left.second.freeAt < right.second.freeAt;
    });
    if (soonest != addresses_.end())
        addresses_.erase(soonest);
}

} // namespace web

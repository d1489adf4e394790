#pragma once

// Failed logins slowed per address: after each failure the address waits
// before it may try again, twice as long as after the one before, up to a
// minute, so that guessing a password from one address takes years. A
// good login clears the address. Used by the server's one network thread
// alone.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace web {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kFirstWait{1};
    static constexpr std::chrono::seconds kLongestWait{60};
    // Addresses kept at most; the one free soonest is forgotten first.
    static constexpr std::size_t kMostAddresses = 4096;

    // How long the address must still wait; zero when it may try now.
    std::chrono::seconds WaitLeft(const std::string& address, Clock::time_point now) const;
    void Failed(const std::string& address, Clock::time_point now);
    void Succeeded(const std::string& address);

private:
    struct Failures {
        int count = 0;
        Clock::time_point freeAt;
    };

    void ForgetFreeSoonest();

    std::map<std::string, Failures> addresses_;
};

} // namespace web

#pragma once

// The logins zelweb holds: a random token per login, given to the browser
// in a cookie, that names the user until it expires or is logged out. Only
// the server's table makes a token good, so a logout ends it for good even
// if the cookie is kept. Used by the server's one network thread alone.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace web {

struct SessionUser {
    std::string name;
    bool canWrite = false;
};

class SessionTable {
public:
    using Clock = std::chrono::steady_clock;

    // More logins than this at once drop the one that expires first.
    static constexpr std::size_t kMostSessions = 1024;

    explicit SessionTable(std::chrono::minutes lifetime) : lifetime_(lifetime) {}

    // A new token of 256 random bits, in hex; empty when the kernel gives
    // no random bytes.
    std::string Open(SessionUser user, Clock::time_point now);
    // The token's user while it is good; nullptr once expired or closed.
    const SessionUser* Find(std::string_view token, Clock::time_point now);
    void Close(std::string_view token);

    std::chrono::minutes Lifetime() const { return lifetime_; }

private:
    struct Entry {
        SessionUser user;
        Clock::time_point expires;
    };

    void DropFirstToExpire();

    std::chrono::minutes lifetime_;
    std::unordered_map<std::string, Entry> sessions_;
};

} // namespace web

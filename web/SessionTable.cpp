/*
 * Keeps logins in a hash table keyed by token. Open adds an entry with a fixed end, Find returns
 * its user or erases it once that end is reached, and Close erases it on request. Find does not
 * extend a login, and an expired one nobody asks for stays until Open needs the room.
 */
#include "SessionTable.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace web {

namespace {

std::string RandomToken()
{
    std::array<std::uint8_t, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked for, so the loop goes on from where it
        // stopped.
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got <= 0)
            return {};
        filled += static_cast<std::size_t>(got);
    }
    constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (std::uint8_t byte : bytes) {
        // High half first: 0xA7 becomes "a7", and 32 bytes become 64 digits.
        token += digits[byte >> 4];
        token += digits[byte & 0xF];
    }
    return token;
}

} // namespace

std::string SessionTable::Open(SessionUser user, Clock::time_point now)
{
    std::string token = RandomToken();
    if (token.empty())
        return token;
    if (sessions_.size() >= kMostSessions)
        DropFirstToExpire();
    sessions_[token] = Entry{std::move(user), now + lifetime_};
    return token;
}

const SessionUser* SessionTable::Find(std::string_view token, Clock::time_point now)
{
    auto found = sessions_.find(std::string(token));
    if (found == sessions_.end())
        return nullptr;
    if (now >= found->second.expires) {
        sessions_.erase(found);
        return nullptr;
    }
    // Points into the table, so it holds only until the entry is erased, which a later Open can do
    // too.
    return &found->second.user;
}

void SessionTable::Close(std::string_view token)
{
    sessions_.erase(std::string(token));
}

void SessionTable::DropFirstToExpire()
{
    auto first = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& left, const auto& right) {
        return left.second.expires < right.second.expires;
    });
    if (first != sessions_.end())
        sessions_.erase(first);
}

} // namespace web

#pragma once

// The users who may log in to zelweb and their password hashes, one a line:
//
//     NAME:rw:$argon2id$v=19$m=65536,t=3,p=1$SALT$HASH
//
// with rw for a user who may write and ro for one who may only look. The
// file is the user's own and readable by nobody else; zelweb passwd writes
// it whole, through a new file moved over the old one, so a reader never
// sees half of it.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace web {

struct WebUser {
    bool canWrite = false;
    std::string hash;

    bool operator==(const WebUser&) const = default;
};

using WebUsers = std::map<std::string, WebUser>;

// 1 to 64 letters, digits, '.', '_' or '-': a name that fits on a line and
// in a log line as it is.
bool IsUserName(std::string_view name);

// The users; nullopt with error "FILE: problem" or "FILE:LINE: problem".
std::optional<WebUsers> LoadUsersFile(const std::string& path, std::string& error);

// Writes the users to path, mode 0600, replacing any file there in one
// step; false with error "FILE: problem".
bool SaveUsersFile(const std::string& path, const WebUsers& users, std::string& error);

} // namespace web

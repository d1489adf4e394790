/*
 * Reads and writes the text file of users and their password hashes. A load checks the file's
 * permissions, splits the text into lines and parses each into a map; one bad line fails the whole
 * load. A save builds the full text from the map and swaps it in by rename, so the two directions
 * must agree on the line format.
 */
#include "UsersFile.h"

#include "OwnFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace web {

namespace {

// The message in ReadUserLine spells this limit out, so the two change together.
constexpr std::size_t kLongestName = 64;

// Mode 0640 is refused for its S_IRGRP bit, while 0600 passes. Both refusals set error, so
// LoadUsersFile returns without adding to it.
std::optional<std::string> ReadPrivateText(const std::string& path, std::string& error)
{
    std::string problem;
    std::optional<std::string> text = tool::ReadOwnFile(path, problem);
    if (!text) {
        error = path + " " + problem;
        return std::nullopt;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        error = path + " is readable by others (chmod 600 " + path + ")";
        return std::nullopt;
    }
    return text;
}

// "NAME:rw:HASH"; the problem of a line that is not one.
std::optional<std::string> ReadUserLine(const std::string& line, WebUsers& users)
{
    // For "ann:rw:$argon2id$..." the colons are at 3 and 6, which gives name "ann" and role "rw";
    // the rest of the line is the hash. Without a first colon, npos is passed on, and the search
    // does not start again at npos + 1, which is 0.
    std::size_t first = line.find(':');
    std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos)
        return "must be NAME:rw:HASH or NAME:ro:HASH";
    std::string name = line.substr(0, first);
    std::string role = line.substr(first + 1, second - first - 1);
    std::string hash = line.substr(second + 1);
    if (!IsUserName(name))
        return "user name '" + name + "' must be 1 to 64 letters, digits, '.', '_' or '-'";
    if (role != "rw" && role != "ro")
        return "role '" + role + "' must be rw or ro";
    if (!hash.starts_with("$argon2id$"))
        return "the hash of " + name + " is not an Argon2id hash (set it with zelweb passwd)";
    // emplace leaves an existing entry alone and reports false, so a second line cannot quietly
    // replace the first.
    if (!users.emplace(name, WebUser{role == "rw", hash}).second)
        return "user " + name + " is named twice";
    return std::nullopt;
}

bool WriteWhole(int fd, const std::string& text)
{
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. EINTR is
    // retried; 0 counts as failure, or the loop might not end.
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t some = ::write(fd, text.data() + written, text.size() - written);
        if (some < 0 && errno == EINTR)
            continue;
        if (some <= 0)
            return false;
        written += static_cast<std::size_t>(some);
    }
    return true;
}

} // namespace

bool IsUserName(std::string_view name)
{
    if (name.empty() || name.size() > kLongestName)
        return false;
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

std::optional<WebUsers> LoadUsersFile(const std::string& path, std::string& error)
{
    std::optional<std::string> text = ReadPrivateText(path, error);
    if (!text)
        return std::nullopt;
    WebUsers users;
    std::istringstream lines(*text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // A '\r' left from CRLF would become part of the hash and keep a blank line from being
        // seen as empty.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        if (std::optional<std::string> problem = ReadUserLine(line, users)) {
            error = path + ":" + std::to_string(number) + ": " + *problem;
            return std::nullopt;
        }
    }
    return users;
}

bool SaveUsersFile(const std::string& path, const WebUsers& users, std::string& error)
{
    std::string text = "# zelweb's users: NAME:rw|ro:HASH, written by zelweb passwd\n";
    for (const auto& [name, user] : users)
        text += name + (user.canWrite ? ":rw:" : ":ro:") + user.hash + "\n";
    // A leftover from an interrupted save goes first, since O_EXCL refuses an existing file.
    std::string fresh = path + ".new";
    ::unlink(fresh.c_str());
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = fresh + " cannot be made: " + std::strerror(errno);
        return false;
    }
    // The data is synced before the rename, so path does not come to name a file whose content is
    // not yet on disk. errno is kept because close may change it.
    bool written = WriteWhole(fd, text) && ::fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    if (!written || ::rename(fresh.c_str(), path.c_str()) != 0) {
        error = path + " cannot be written: " + std::strerror(written ? errno : saved);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

} // namespace web

#pragma once

// The keys of one table of a file of settings, each read and checked for
// its type (and an integer for its range) with the same words in every
// file: "KEY must be an integer", "KEY 70000 is not 1 to 65535", "KEY must
// be a string", "KEY must not be empty", "KEY must be true or false",
// "missing KEY". What a key means is the reader's; so are checks of more
// than one key.
//
// A key absent leaves the value as it was, the reader's default. The keys
// asked for are the ones known, so that what is left over can be refused
// as unknown.

#include "ConfigProblem.h"

#include <toml++/toml.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

class ConfigTable {
public:
    explicit ConfigTable(const toml::table& table) : table_(table) {}

    const toml::table& Table() const { return table_; }
    int Line() const { return LineOf(table_); }
    // The line of a key that was given, else the table's.
    int LineOfKey(const char* key) const;
    bool Has(const char* key) const { return table_.contains(key); }

    // The key's node, nullptr when absent.
    const toml::node* Take(const char* key);

    // "missing KEY" at the table's line; but a key of the table that is a
    // slip for it is named instead, as the user's mistake.
    std::optional<ConfigProblem> Required(const char* key);

    std::optional<ConfigProblem> Integer(const char* key, int low, int high, int& value);
    // A string that is not empty.
    std::optional<ConfigProblem> Text(const char* key, std::string& value);
    std::optional<ConfigProblem> Flag(const char* key, bool& value);
    // "KEY PATH: REASON" at the key's line when the file a key names (a
    // certificate, a key) cannot be read now; nullopt for an empty path.
    std::optional<ConfigProblem> Unreadable(const char* key, const std::string& path) const;
    // "KEY must be SHAPE" for anything but an array; whether it may be
    // empty, and what its entries may be, is the reader's.
    std::optional<ConfigProblem> Array(const char* key, const char* shape, const toml::array*& array);

    // The first key of the table not among known, with the known key it
    // is likely a slip for.
    std::optional<ConfigProblem> UnknownKey(std::span<const std::string_view> known) const;
    // The same, known being the keys asked for so far.
    std::optional<ConfigProblem> UnknownKey() const;

private:
    bool Asked(std::string_view key) const;

    const toml::table& table_;
    std::vector<std::string> asked_;
};

// "WHAT must be a table" for any other node.
std::optional<ConfigProblem> TableProblem(const toml::node& node, const std::string& what);

} // namespace tool

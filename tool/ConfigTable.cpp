/*
 * Reads single keys out of one parsed TOML table, checking type and value before writing to the
 * caller's variable, so that an absent or refused scalar leaves it unchanged. The typed reads go
 * through Take, which notes the key as asked for whether or not it is there. UnknownKey() compares
 * the table with that list, so it must run after the reads of all keys, optional ones included.
 * Required checks presence only; the value needs its own read.
 */
#include "ConfigTable.h"

#include "UnknownKey.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tool {

int ConfigTable::LineOfKey(const char* key) const
{
    const toml::node* node = table_.get(key);
    return node != nullptr ? LineOf(*node) : Line();
}

std::optional<ConfigProblem> ConfigTable::Unreadable(const char* key, const std::string& path) const
{
    // access answers for the process's real user ID at this moment; a later open can still fail.
    if (path.empty() || ::access(path.c_str(), R_OK) == 0)
        return std::nullopt;
    return ConfigProblem{LineOfKey(key), std::string(key) + " " + path + ": " + std::strerror(errno)};
}

const toml::node* ConfigTable::Take(const char* key)
{
    // Required followed by a typed read takes the same key twice; it is listed once.
    if (!Asked(key))
        asked_.emplace_back(key);
    return table_.get(key);
}

std::optional<ConfigProblem> ConfigTable::Required(const char* key)
{
    if (Take(key) != nullptr)
        return std::nullopt;
    // The missing key is the only candidate, and keys already asked for are passed over, since
    // they are known and so no slips. The problem then points at the mistyped key's line, not the
    // table's.
    const std::string_view wanted[] = {key};
    for (auto&& [given, node] : table_) {
        if (!Asked(given.str()) && !NearestKey(given.str(), wanted).empty())
            return ProblemAt(node, UnknownKeyText(given.str(), wanted));
    }
    return ConfigProblem{Line(), std::string("missing ") + key};
}

std::optional<ConfigProblem> ConfigTable::Integer(const char* key, int low, int high, int& value)
{
    const toml::node* node = Take(key);
    if (node == nullptr)
        return std::nullopt;
    const toml::value<std::int64_t>* number = node->as_integer();
    if (number == nullptr)
        return ProblemAt(*node, std::string(key) + " must be an integer");
    // Compared as 64 bits before the cast to int, so that 4294967297 is refused rather than cut to
    // 1.
    if (number->get() < low || number->get() > high)
        return ProblemAt(*node, std::string(key) + " " + std::to_string(number->get()) + " is not " +
                                    std::to_string(low) + " to " + std::to_string(high));
    value = static_cast<int>(number->get());
    return std::nullopt;
}

std::optional<ConfigProblem> ConfigTable::Text(const char* key, std::string& value)
{
    const toml::node* node = Take(key);
    if (node == nullptr)
        return std::nullopt;
    const toml::value<std::string>* text = node->as_string();
    if (text == nullptr)
        return ProblemAt(*node, std::string(key) + " must be a string");
    if (text->get().empty())
        return ProblemAt(*node, std::string(key) + " must not be empty");
    value = text->get();
    return std::nullopt;
}

std::optional<ConfigProblem> ConfigTable::Flag(const char* key, bool& value)
{
    const toml::node* node = Take(key);
    if (node == nullptr)
        return std::nullopt;
    const toml::value<bool>* flag = node->as_boolean();
    if (flag == nullptr)
        return ProblemAt(*node, std::string(key) + " must be true or false");
    value = flag->get();
    return std::nullopt;
}

std::optional<ConfigProblem> ConfigTable::Array(const char* key, const char* shape, const toml::array*& array)
{
    const toml::node* node = Take(key);
    if (node == nullptr)
        return std::nullopt;
    // A wrong type sets array to nullptr here, while an absent key leaves it untouched; a caller
    // that starts with nullptr can tell the absent key by it.
    array = node->as_array();
    if (array == nullptr)
        return ProblemAt(*node, std::string(key) + " must be " + shape);
    return std::nullopt;
}

std::optional<ConfigProblem> ConfigTable::UnknownKey(std::span<const std::string_view> known) const
{
    for (auto&& [key, node] : table_) {
        if (std::find(known.begin(), known.end(), key.str()) == known.end())
            return ProblemAt(node, UnknownKeyText(key.str(), known));
    }
    return std::nullopt;
}

std::optional<ConfigProblem> ConfigTable::UnknownKey() const
{
    // These views point into the strings of asked_, which does not change during the call.
    const std::vector<std::string_view> known(asked_.begin(), asked_.end());
    return UnknownKey(known);
}

bool ConfigTable::Asked(std::string_view key) const
{
    return std::find(asked_.begin(), asked_.end(), key) != asked_.end();
}

std::optional<ConfigProblem> TableProblem(const toml::node& node, const std::string& what)
{
    if (node.is_table())
        return std::nullopt;
    return ProblemAt(node, what + " must be a table");
}

} // namespace tool

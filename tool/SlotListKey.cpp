/*
 * Fills a set of slot numbers from an array key of a settings table, leaving the type check to
 * ConfigTable and refusing the list at its first bad entry.
 */
#include "SlotListKey.h"

#include <cstdint>
#include <string>

namespace tool {

std::optional<ConfigProblem> ReadSlotList(ConfigTable& table, const char* key, int slotCount, std::set<int>& slots)
{
    const char* shape = "a list of slots, such as [1, 2]";
    const toml::array* array = nullptr;
    if (std::optional<ConfigProblem> problem = table.Array(key, shape, array))
        return problem;
    if (array == nullptr)
        return std::nullopt;
    if (array->empty())
        return ProblemAt(*array, std::string(key) + " must be " + shape);
    // Cleared only now, so that an absent, mistyped or empty list leaves the earlier slots; a bad
    // entry further on leaves the set partly filled.
    slots.clear();
    for (const toml::node& element : *array) {
        const toml::value<std::int64_t>* number = element.as_integer();
        if (number == nullptr || number->get() < 1 || number->get() > slotCount)
            return ProblemAt(*array, std::string(key) + " must hold slots 1 to " + std::to_string(slotCount));
        // insert gives false for a number already held: [1, 2, 1] stops at its third entry.
        if (!slots.insert(static_cast<int>(number->get())).second)
            return ProblemAt(*array, std::string(key) + " names slot " + std::to_string(number->get()) + " twice");
    }
    return std::nullopt;
}

} // namespace tool

#include "UnknownKey.h"

#include <algorithm>
#include <vector>

namespace tool {

namespace {

// The edits (a letter changed, added, dropped, or two swapped) that make
// one word of the other.
std::size_t EditDistance(std::string_view from, std::string_view to)
{
    std::vector<std::vector<std::size_t>> distance(from.size() + 1, std::vector<std::size_t>(to.size() + 1));
    for (std::size_t i = 0; i <= from.size(); ++i)
        distance[i][0] = i;
    for (std::size_t j = 0; j <= to.size(); ++j)
        distance[0][j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        for (std::size_t j = 1; j <= to.size(); ++j) {
            std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
            distance[i][j] =
                std::min({distance[i - 1][j] + 1, distance[i][j - 1] + 1, distance[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1])
                distance[i][j] = std::min(distance[i][j], distance[i - 2][j - 2] + 1);
        }
    }
    return distance[from.size()][to.size()];
}

} // namespace

// Two edits in a short key would make nearly any other short key its
// "slip", so a key of four letters or fewer may be one edit away only.
std::string_view NearestKey(std::string_view key, std::span<const std::string_view> known)
{
    const std::size_t nearEnough = key.size() <= 4 ? 1 : 2;
    std::string_view nearest;
    std::size_t nearestDistance = nearEnough + 1;
    for (std::string_view candidate : known) {
        if (std::size_t distance = EditDistance(key, candidate); distance < nearestDistance) {
            nearest = candidate;
            nearestDistance = distance;
        }
    }
    return nearest;
}

std::string UnknownKeyText(std::string_view key, std::span<const std::string_view> known)
{
    std::string text = "unknown key '" + std::string(key) + "'";
    if (std::string_view nearest = NearestKey(key, known); !nearest.empty())
        text += " (did you mean '" + std::string(nearest) + "'?)";
    return text;
}

} // namespace tool

#include "Topics.h"

#include "Rack.h"

#include <vector>

namespace mqtt {

namespace {

// Empty levels are kept: "a//b" gives "a", "" and "b". The views point into the caller's text,
// which must outlive them.
std::vector<std::string_view> Levels(std::string_view topic)
{
    std::vector<std::string_view> levels;
    for (;;) {
        std::size_t slash = topic.find('/');
        levels.push_back(topic.substr(0, slash));
        if (slash == std::string_view::npos)
            return levels;
        topic.remove_prefix(slash + 1);
    }
}

// A number low to high written plainly in decimal, else 0.
int SmallNumber(std::string_view text, int low, int high)
{
    // Two digits at most, so the sum cannot overflow; "07" is refused, leaving one spelling per
    // number. 0 can mean failure because callers pass a low of 1.
    if (text.empty() || text.size() > 2 || text[0] == '0')
        return 0;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    return number >= low && number <= high ? number : 0;
}

TopicMeaning MeaningInSlot(int slot, const std::vector<std::string_view>& rest)
{
    TopicMeaning meaning{TopicKind::Unknown, slot, 0};
    if (rest.size() == 1 && (rest[0] == "state" || rest[0] == "result"))
        meaning.kind = TopicKind::Published;
    else if (rest.size() == 2 && (rest[0] == "di" || rest[0] == "do") &&
             SmallNumber(rest[1], 1, backplane::kMaxChannels) != 0)
        meaning.kind = TopicKind::Published;
    else if (rest.size() == 2 && rest[0] == "do" && rest[1] == "set")
        meaning.kind = TopicKind::WriteWord;
    else if (rest.size() == 2 && rest[0] == "latches" && rest[1] == "clear")
        meaning.kind = TopicKind::ClearLatches;
    else if (rest.size() == 3 && rest[0] == "do" && rest[2] == "set") {
        meaning.channel = SmallNumber(rest[1], 1, backplane::kMaxChannels);
        if (meaning.channel != 0)
            meaning.kind = TopicKind::WriteChannel;
    }
    return meaning;
}

} // namespace

TopicMeaning MeaningOf(const Topics& topics, std::string_view topic)
{
    if (!topic.starts_with(topics.prefix + "/"))
        return TopicMeaning{};
    std::vector<std::string_view> levels = Levels(topic.substr(topics.prefix.size() + 1));
    if (levels.size() == 1 && (levels[0] == "status" || levels[0] == "result"))
        return TopicMeaning{TopicKind::Published};
    if (levels.size() < 3 || levels[0] != "slot")
        return TopicMeaning{};
    int slot = SmallNumber(levels[1], 1, backplane::kSlotCount);
    if (slot == 0)
        return TopicMeaning{};
    return MeaningInSlot(slot, std::vector<std::string_view>(levels.begin() + 2, levels.end()));
}

} // namespace mqtt

/*
 * Turns the gpio keys of one slot's table into a GpioSlot, key by key, and stops at the first
 * problem, which carries the line of the file to show. Both line lists are read before anything
 * that depends on them: the test for missing lists, the search for duplicates and the range of the
 * initial outputs. A slot that came back with a problem may be partly filled.
 */
#include "GpioRackKeys.h"

#include "Rack.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace bridge {

namespace {

// Each channel has one bit in a 32-bit word such as doInitial, so a longer list would have lines
// without a bit.
constexpr std::size_t kMaxLines = 32;

using tool::ConfigProblem;
using tool::ConfigTable;
using tool::LineOf;
using tool::ProblemAt;

std::optional<ConfigProblem> ReadChip(ConfigTable& table, GpioSlot& gpio)
{
    // A missing key ends the read here, which is why the node taken next is used without a null
    // test.
    if (std::optional<ConfigProblem> problem = table.Required("chip"))
        return problem;
    const toml::node* node = table.Take("chip");
    const toml::value<std::string>* text = node->as_string();
    if (text == nullptr || text->get().empty())
        return ProblemAt(*node, "chip must be a non-empty string: the chip's label, name or path");
    gpio.chip = text->get();
    return std::nullopt;
}

// The TOML type decides what an entry means: 3 is an offset, while "3" in quotes is a line name.
// The file line is set first, so that both errors below can give it.
std::optional<ConfigProblem> ReadLineRef(const char* key, const toml::node& entry, GpioLineRef& ref)
{
    ref.fileLine = LineOf(entry);
    if (const toml::value<std::int64_t>* offset = entry.as_integer()) {
        // Tested while still 64 bits wide: cast first, -1 would turn into a large unsigned offset
        // and 4294967296 into 0.
        if (offset->get() < 0 || offset->get() > 0xffff)
            return ConfigProblem{ref.fileLine,
                                 std::string(key) + ": offset " + std::to_string(offset->get()) + " is not 0 to 65535"};
        ref.line = static_cast<unsigned>(offset->get());
        return std::nullopt;
    }
    const toml::value<std::string>* name = entry.as_string();
    if (name == nullptr || name->get().empty())
        return ConfigProblem{ref.fileLine, std::string(key) + " entries must be line offsets or line names"};
    ref.line = name->get();
    return std::nullopt;
}

// An absent list is empty; a present one has 1 to 32 entries, none twice.
std::optional<ConfigProblem> ReadLines(ConfigTable& table, const char* key, std::vector<GpioLineRef>& lines)
{
    const toml::array* entries = nullptr;
    if (std::optional<ConfigProblem> problem = table.Array(key, "an array of line offsets or names", entries))
        return problem;
    // An absent key is no problem at this point; ReadGpioKeys reports the list as missing once
    // both have been read. An empty array is refused below instead, at its own line.
    if (entries == nullptr)
        return std::nullopt;
    if (entries->empty() || entries->size() > kMaxLines)
        return ProblemAt(*entries, std::string(key) + " must have 1 to 32 entries");
    for (const toml::node& entry : *entries) {
        GpioLineRef ref;
        if (std::optional<ConfigProblem> problem = ReadLineRef(key, entry, ref))
            return problem;
        lines.push_back(std::move(ref));
    }
    return std::nullopt;
}

// The same offset or name twice, in one list or across the two.
std::optional<ConfigProblem> CheckNoLineTwice(const GpioSlot& gpio)
{
    // Variants of different kinds are unequal, so offset 3 and the name "3" can stand together. An
    // offset and a name that mean the same line also pass, since only the chip can tell;
    // CheckGpioLines finds those when the chip is present.
    std::set<std::variant<unsigned, std::string>> seen;
    for (const std::vector<GpioLineRef>* lines : {&gpio.diLines, &gpio.doLines}) {
        for (const GpioLineRef& ref : *lines) {
            // The later entry is the one reported, so a line in both lists is shown at its place
            // in do_lines.
            if (!seen.insert(ref.line).second)
                return ConfigProblem{ref.fileLine, "line " + ref.Text() + " is listed twice"};
        }
    }
    return std::nullopt;
}

// A key whose string value is one of a few names, each standing for a value.
template <typename Value>
std::optional<ConfigProblem> ReadChoice(ConfigTable& table, const char* key,
                                        std::initializer_list<std::pair<const char*, Value>> choices, Value& value)
{
    const toml::node* node = table.Take(key);
    // An absent key leaves value as it was, so the default set in GpioSlot stands.
    if (node == nullptr)
        return std::nullopt;
    std::string names;
    for (const auto& [name, choice] : choices)
        names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
    const toml::value<std::string>* text = node->as_string();
    if (text == nullptr)
        return ProblemAt(*node, std::string(key) + " must be one of " + names);
    for (const auto& [name, choice] : choices) {
        // The match is exact, case included: "Pull-Up" is refused.
        if (text->get() == name) {
            value = choice;
            return std::nullopt;
        }
    }
    return ProblemAt(*node, std::string(key) + " \"" + text->get() + "\" is not one of " + names);
}

// The initial outputs may set only channels the slot has.
std::optional<ConfigProblem> ReadInitial(ConfigTable& table, GpioSlot& gpio)
{
    const toml::node* node = table.Take("do_initial");
    if (node == nullptr)
        return std::nullopt;
    const toml::value<std::int64_t>* word = node->as_integer();
    std::uint32_t mask = backplane::ChannelMask(static_cast<int>(gpio.doLines.size()));
    // The mask serves as the upper limit because its bits are the lowest ones, one for each line:
    // with 4 do_lines it is 15, so 15 sets all four and 16 is refused. The comparison is made in
    // 64 bits, and a word that passes fits the cast below.
    if (word == nullptr || word->get() < 0 || word->get() > mask)
        return ProblemAt(*node, "do_initial must be a word of the " + std::to_string(gpio.doLines.size()) +
                                    " do_lines, 0 to " + std::to_string(mask));
    gpio.doInitial = static_cast<std::uint32_t>(word->get());
    return std::nullopt;
}

} // namespace

std::optional<ConfigProblem> ReadGpioKeys(ConfigTable& table, GpioSlot& gpio)
{
    std::optional<ConfigProblem> problem;
    // The chain runs left to right and ends at the first step that gives a problem, so later keys
    // are then not read.
    if ((problem = ReadChip(table, gpio)) || (problem = ReadLines(table, "di_lines", gpio.diLines)) ||
        (problem = ReadLines(table, "do_lines", gpio.doLines)))
        return problem;
    // The backplane's modules have 1 to 32 channels of each kind.
    for (const auto& [key, lines] : {std::pair{"di_lines", &gpio.diLines}, std::pair{"do_lines", &gpio.doLines}}) {
        // A list still empty here had no key, and so no line of its own; the table's line is given
        // instead.
        if (lines->empty())
            return ConfigProblem{table.Line(), std::string("missing ") + key};
    }
    if ((problem = CheckNoLineTwice(gpio)) || (problem = table.Flag("di_active_low", gpio.diActiveLow)) ||
        (problem = table.Flag("do_active_low", gpio.doActiveLow)) ||
        (problem = ReadChoice(table, "di_bias",
                              {{"as-is", GpioBias::AsIs},
                               {"disable", GpioBias::Disable},
                               {"pull-up", GpioBias::PullUp},
                               {"pull-down", GpioBias::PullDown}},
                              gpio.diBias)) ||
        (problem = ReadChoice(table, "do_drive",
                              {{"push-pull", GpioDrive::PushPull},
                               {"open-drain", GpioDrive::OpenDrain},
                               {"open-source", GpioDrive::OpenSource}},
                              gpio.doDrive)))
        return problem;
    // Comes after do_lines, whose size sets the range.
    return ReadInitial(table, gpio);
}

} // namespace bridge

// zelsim's commands as its man page and its bash completion offer them
// agree with what the built zelsim says in --help, read at run time, so that
// a command added, renamed or given other arguments shows up in all three.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A word for sh, whatever it holds.
std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The standard output of a command line, one entry per line.
Lines OutputOf(const std::vector<std::string>& command)
{
    std::string line;
    for (const std::string& word : command)
        line += Quoted(word) + " ";
    Lines lines;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    std::string text;
    std::array<char, 4096> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        text += buffer.data();
    ::pclose(pipe);
    std::istringstream stream(text);
    for (std::string entry; std::getline(stream, entry);)
        lines.push_back(entry);
    return lines;
}

// "zelsim NAME ARGUMENTS" of each command in --help's list, in its order.
Lines HelpUsages()
{
    Lines usages;
    const std::regex usage(R"(^  (zelsim \S.*?)(\s{2,}.*)?$)");
    for (const std::string& line : OutputOf({ZELSIM_PATH, "--help"})) {
        std::smatch match;
        if (std::regex_match(line, match, usage))
            usages.push_back(match[1]);
    }
    return usages;
}

// The usage lines of the man page's COMMANDS section, without the markup:
// *bold*, _underlined_ and the ++ line breaks.
Lines ManPageUsages()
{
    std::ifstream page(ZELSIM_MAN_PAGE);
    Lines usages;
    bool inCommands = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with("# "))
            inCommands = line == "# COMMANDS";
        if (!inCommands || !line.starts_with("*zelsim "))
            continue;
        line = std::regex_replace(line, std::regex(R"(\+\+$)"), "");
        line = std::regex_replace(line, std::regex(R"(\*)"), "");
        line = std::regex_replace(line, std::regex(R"((^| |\[)_(\S+?)_(?=$| |\]|\|))"), "$1$2");
        usages.push_back(line);
    }
    return usages;
}

TEST(ZelsimManPage, ListsEveryCommandWithTheArgumentsOfHelp)
{
    const Lines help = HelpUsages();
    ASSERT_GE(help.size(), 10u) << "zelsim --help lists its commands";
    EXPECT_EQ(ManPageUsages(), help);
}

// What the completion offers after the words typed so far; the last word is
// the one being completed.
Lines Completions(const Lines& typed)
{
    std::vector<std::string> command{
        "bash",
        "--norc",
        "-c",
        R"(source "$0" && COMP_WORDS=("${@:2}") && COMP_CWORD=$(($# - 2)) && _zelsim "$1" && printf '%s\n' "${COMPREPLY[@]}")",
        ZELSIM_COMPLETION,
        ZELSIM_PATH,
        "zelsim"};
    command.insert(command.end(), typed.begin(), typed.end());
    Lines offered = OutputOf(command);
    std::erase(offered, "");
    return offered;
}

TEST(ZelsimCompletion, OffersTheCommandsOfHelp)
{
    Lines names;
    for (const std::string& usage : HelpUsages()) {
        const std::string name = usage.substr(7, usage.find(' ', 7) - 7);
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    names.push_back("--help");
    EXPECT_EQ(Completions({""}), names);
}

struct CompletionRow {
    const char* name;
    Lines typed;
    Lines offered;
};

void PrintTo(const CompletionRow& row, std::ostream* out)
{
    *out << row.name;
}

class ZelsimArgumentCompletion : public testing::TestWithParam<CompletionRow> {};

TEST_P(ZelsimArgumentCompletion, OffersWhatTheArgumentTakes)
{
    EXPECT_EQ(Completions(GetParam().typed), GetParam().offered);
}

const Lines slots{"1", "2", "3", "4", "5", "6", "7"};
const Lines onOff{"on", "off"};

INSTANTIATE_TEST_SUITE_P(
    Arguments, ZelsimArgumentCompletion,
    testing::Values(CompletionRow{"CommandByPrefix", {"s"}, {"status", "set-di", "serve"}},
                    CompletionRow{"SlotOfGet", {"get", ""}, slots}, CompletionRow{"SlotOfSetDi", {"set-di", ""}, slots},
                    CompletionRow{"WordIsFree", {"set-di", "1", ""}, {}},
                    CompletionRow{"ChannelCountsAreFree", {"insert", "3", ""}, {}},
                    CompletionRow{"LoopbackOnOff", {"loopback", "2", ""}, onOff},
                    CompletionRow{
                        "FaultCalls", {"fault", ""}, {"open", "read", "latch-high", "latch-low", "clear", "write"}},
                    CompletionRow{"SlotOfAFault", {"fault", "write", ""}, slots},
                    CompletionRow{"FaultOnOff", {"fault", "latch-low", "3", "o"}, onOff},
                    CompletionRow{"OpenFaultOnOff", {"fault", "open", ""}, onOff},
                    CompletionRow{"NothingAfterTheOpenFault", {"fault", "open", "on", ""}, {}},
                    CompletionRow{"TraceFollow", {"trace", ""}, {"--follow"}},
                    CompletionRow{"RunOptions", {"run", "--"}, {"--junit", "--tap", "--keep-rack"}},
                    CompletionRow{"StatusTakesNothing", {"status", ""}, {}}),
    [](const testing::TestParamInfo<CompletionRow>& info) { return std::string(info.param.name); });

} // namespace

// zelsim's commands as its man page and its bash completion offer them
// agree with what the built zelsim says in --help, read at run time, so that
// a command added, renamed or given other arguments shows up in all three.

#include "ShellCompletion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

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
    Lines words{"zelsim"};
    words.insert(words.end(), typed.begin(), typed.end());
    return ::Completions(ZELSIM_COMPLETION, "_zelsim", ZELSIM_PATH, words);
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
    names.push_back("--version");
    EXPECT_EQ(Completions({""}), names);
}

// The options in the usage of each command's --help, then --help itself.
// The options of every usage line of a command (trace has two), in order.
TEST(ZelsimCompletion, OffersTheOptionsOfEveryCommand)
{
    const std::regex option(R"(--[a-z][a-z-]*)");
    std::vector<std::pair<std::string, Lines>> commands;
    for (const std::string& usage : HelpUsages()) {
        const std::string name = usage.substr(7, usage.find(' ', 7) - 7);
        if (commands.empty() || commands.back().first != name)
            commands.emplace_back(name, Lines{});
        Lines& options = commands.back().second;
        for (auto match = std::sregex_iterator(usage.begin(), usage.end(), option); match != std::sregex_iterator();
             ++match) {
            if (std::find(options.begin(), options.end(), match->str()) == options.end())
                options.push_back(match->str());
        }
    }
    for (auto& [name, options] : commands) {
        options.push_back("--help");
        EXPECT_EQ(Completions({name, "--"}), options) << name;
    }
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
    testing::Values(CompletionRow{"CommandByPrefix", {"s"}, {"status", "set-di", "stuck", "serve"}},
                    CompletionRow{"StuckChannelSide", {"stuck", "3", ""}, {"DI", "DO"}},
                    CompletionRow{"StuckLevels", {"stuck", "3", "DI4", ""}, {"high", "low", "off"}},
                    CompletionRow{"WatchdogOff", {"watchdog", "3", ""}, {"off"}},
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
                    CompletionRow{"TraceOptions", {"trace", ""}, {"--follow", "--vcd", "--slot", "--since"}},
                    CompletionRow{"SlotOfATraceDiagram", {"trace", "--vcd", "f.vcd", "--slot", ""}, slots},
                    CompletionRow{"SecondsAreFree", {"trace", "--since", ""}, {}},
                    CompletionRow{"ServeOptions", {"serve", ""}, {"--listen", "--read-only"}},
                    CompletionRow{"ServeOptionByPrefix", {"serve", "--r"}, {"--read-only"}},
                    CompletionRow{"ListenAddressIsFree", {"serve", "--listen", ""}, {}},
                    CompletionRow{"HelpOfACommandWithArguments", {"get", "-"}, {"--help"}},
                    CompletionRow{"VersionByPrefix", {"--v"}, {"--version"}},
                    CompletionRow{"StatusTakesNothing", {"status", ""}, {}}),
    [](const testing::TestParamInfo<CompletionRow>& info) { return std::string(info.param.name); });

} // namespace

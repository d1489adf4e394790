// zelbridge's bash completion: the options of the built zelbridge's --help,
// and a file after the options that take one.

#include "ShellCompletion.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Puts the program's name before the typed words, as the shared function expects it first: {"--c"}
// becomes "zelbridge" "--c", so COMP_CWORD is 1 and points at "--c".
Lines Completions(const Lines& typed)
{
    Lines words{"zelbridge"};
    words.insert(words.end(), typed.begin(), typed.end());
    // The leading :: is needed, since the one-argument function here hides the shared one from
    // plain lookup.
    return ::Completions(ZELBRIDGE_COMPLETION, "_zelbridge", ZELBRIDGE_PATH, words);
}

// The typed words leave out the program's name, and the offers are compared in order as well as
// content.
struct CompletionRow {
    const char* name;
    Lines typed;
    Lines offered;
};

void PrintTo(const CompletionRow& row, std::ostream* out)
{
    *out << row.name;
}

class ZelbridgeCompletion : public testing::TestWithParam<CompletionRow> {};

TEST_P(ZelbridgeCompletion, OffersWhatTheWordTakes)
{
    EXPECT_EQ(Completions(GetParam().typed), GetParam().offered);
}

// The file rows type this path less its last eight characters, so it must be longer than that, and
// no other file beside it may start with the same shortened name.
const std::string kExample = std::string(EXAMPLE_RACK_FILE);

INSTANTIATE_TEST_SUITE_P(
    Words, ZelbridgeCompletion,
    testing::Values(CompletionRow{"EveryOption", {""}, {"--rack", "--check", "--help", "--version"}},
                    CompletionRow{"OptionByPrefix", {"--c"}, {"--check"}},
                    CompletionRow{"FileOfRack", {"--rack", kExample.substr(0, kExample.size() - 8)}, {kExample}},
                    CompletionRow{"FileOfCheck", {"--check", kExample.substr(0, kExample.size() - 8)}, {kExample}},
                    CompletionRow{"OptionAfterCheck", {"--check", "--h"}, {"--help"}}),
    [](const testing::TestParamInfo<CompletionRow>& info) { return std::string(info.param.name); });

} // namespace

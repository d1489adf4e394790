// The reader of a file of settings, on real files in a folder of the
// test's own, read by a small reader of its own kind: a host it needs, a
// port, a flag, a list and a table. A table of the files it refuses, each
// named by file and line, with the words every reader of the rack shares.

#include "ConfigFile.h"
#include "ConfigTable.h"

#include "FolderCase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;

struct Settings {
    std::string host;
    int port = 80;
    bool verbose = false;
    const toml::array* names = nullptr;
};

std::optional<tool::ConfigProblem> ReadSettings(const toml::table& root, Settings& settings)
{
    tool::ConfigTable table(root);
    std::optional<tool::ConfigProblem> problem;
    if ((problem = table.Required("host")) || (problem = table.Text("host", settings.host)) ||
        (problem = table.Integer("port", 1, 65535, settings.port)) ||
        (problem = table.Flag("verbose", settings.verbose)) ||
        (problem = table.Array("names", "a list of names", settings.names)))
        return problem;
    if (const toml::node* extra = table.Take("extra")) {
        if ((problem = tool::TableProblem(*extra, "extra")))
            return problem;
    }
    return table.UnknownKey();
}

class ConfigFileCase : public FolderCase {
protected:
    std::string Write(const std::string& text, mode_t mode = 0600)
    {
        std::string path = folder + "/settings.toml";
        std::ofstream(path) << text;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    std::optional<std::string> Read(const std::string& path, Settings& settings)
    {
        return tool::ReadOwnConfigFile(path, [&](const toml::table& root) { return ReadSettings(root, settings); });
    }
};

TEST_F(ConfigFileCase, AFileWithoutProblemsIsRead)
{
    Settings settings;
    std::optional<std::string> error = Read(Write("host = \"h\"\nport = 8080\nnames = []\n[extra]\n"), settings);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(settings.host, "h");
    EXPECT_EQ(settings.port, 8080);
    EXPECT_FALSE(settings.verbose);
    ASSERT_NE(settings.names, nullptr);
}

TEST_F(ConfigFileCase, AFileRefusedAsTheUsersOwnIsNamedWithoutALine)
{
    Settings settings;
    std::string path = Write("host = \"h\"\n", 0622);
    EXPECT_EQ(Read(path, settings), path + ": is writable by others");
}

struct RefusedRow {
    const char* name;
    std::string text;
    std::string expected; // ":LINE: problem" after the path; a \0 stands for the end of the error
};

void PrintTo(const RefusedRow& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedConfigFile : public ConfigFileCase, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedConfigFile, NamesTheFileTheLineAndTheProblem)
{
    std::string path = Write(GetParam().text);
    Settings settings;
    std::string error = Read(path, settings).value_or("(read)") + '\0';
    EXPECT_EQ(error.substr(0, path.size() + GetParam().expected.size()), path + GetParam().expected);
}

const std::string kHost = "host = \"h\"\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedConfigFile,
    ::testing::Values(
        RefusedRow{"IntegerOfTheWrongType", kHost + "\nport = \"80\"\n", ":3: port must be an integer\0"s},
        RefusedRow{"IntegerOutOfRange", kHost + "port = 65536\n", ":2: port 65536 is not 1 to 65535\0"s},
        RefusedRow{"TextOfTheWrongType", "host = 1\n", ":1: host must be a string\0"s},
        RefusedRow{"EmptyText", "host = \"\"\n", ":1: host must not be empty\0"s},
        RefusedRow{"FlagOfTheWrongType", kHost + "verbose = \"yes\"\n", ":2: verbose must be true or false\0"s},
        RefusedRow{"ArrayOfTheWrongType", kHost + "names = \"a\"\n", ":2: names must be a list of names\0"s},
        RefusedRow{"TableOfTheWrongType", kHost + "extra = 1\n", ":2: extra must be a table\0"s},
        RefusedRow{"MissingKey", "port = 1\n", ":1: missing host\0"s},
        RefusedRow{"UnknownKey", kHost + "colour = 1\n", ":2: unknown key 'colour'\0"s},
        RefusedRow{"MisspeltKey", kHost + "\nprot = 1\n", ":3: unknown key 'prot' (did you mean 'port'?)\0"s},
        // Two edits would make nearly any short key a slip for another.
        RefusedRow{"ShortKeyTwoEditsAway", kHost + "pt = 1\n", ":2: unknown key 'pt'\0"s},
        RefusedRow{"LongKeyTwoEditsAway", kHost + "vrebsoe = true\n",
                   ":2: unknown key 'vrebsoe' (did you mean 'verbose'?)\0"s},
        // The slip is named rather than the key it stands for missing.
        RefusedRow{"MisspeltRequiredKey", "port = 1\nhsot = \"h\"\n",
                   ":2: unknown key 'hsot' (did you mean 'host'?)\0"s},
        RefusedRow{"KeySetTwice", kHost + "port = 1\nport = 2\n",
                   ":3: port: set twice? (Error while parsing key-value pair: cannot redefine existing"},
        RefusedRow{"TableDefinedTwice", kHost + "[extra]\n[extra]\n", ":3: [extra] is defined twice\0"s},
        // toml++ words this one from the quoted key, garbled.
        RefusedRow{"QuotedTableDefinedTwice", "[extra.\"a b\"]\n[extra.\"a b\"]\n",
                   ":2: [extra.\"a b\"] is defined twice\0"s},
        RefusedRow{"UnterminatedString", "host = \"h\nport = 1\n",
                   ":1: host: unterminated string? (Error while parsing string"},
        RefusedRow{"BareWord", "host = localhost\n", ":1: host: a text needs quotes? (Error while parsing value"},
        RefusedRow{"BareWordLikeABoolean", "host = tcp\n",
                   ":1: host: a text needs quotes? (Error while parsing boolean"},
        RefusedRow{"OtherSyntax", "host = \"h\" 2\n", ":1: Error while parsing"},
        // A string with a NUL, which every C string it becomes would cut,
        // anywhere: read through ConfigTable, in a list, in a table the
        // reader leaves to itself, or as a key.
        RefusedRow{"NulInAText", "host = \"h\\u0000ost\"\n", ":1: host must not hold NUL (\\u0000)\0"s},
        RefusedRow{"NulInAList", kHost + "names = [\"a\", \"b\\u0000\"]\n", ":2: names must not hold NUL (\\u0000)\0"s},
        RefusedRow{"NulInAnUnreadTable", kHost + "[extra]\nlabel = \"\\u0000\"\n",
                   ":3: label must not hold NUL (\\u0000)\0"s},
        RefusedRow{"NulInAKey", kHost + "\"a\\u0000b\" = 1\n", ":2: a key must not hold NUL (\\u0000)\0"s}),
    [](const ::testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

} // namespace

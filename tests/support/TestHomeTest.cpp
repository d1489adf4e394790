// The test harness gives every test a home of its own: HOME and the XDG
// folders point into the temporary test home, never at the user's real ones,
// and the programs that pick their files from those folders (zelsim and the
// library, making the default backplane) write under the test home only.

#include "ZelsimProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::optional<std::string> Environment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// A real folder as the user's own programs would find it: the variable ctest
// was started with, else its XDG default under the real home.
std::optional<fs::path> RealFolder(const std::string& name, const char* underHome)
{
    if (std::optional<std::string> real = Environment("IOPANEL_REAL_" + name))
        return fs::path(*real);
    std::optional<std::string> home = Environment("IOPANEL_REAL_HOME");
    if (!home || underHome == nullptr)
        return std::nullopt;
    return fs::path(*home) / underHome;
}

// Every file and folder under the places where our programs would write into
// the real folders, with its modification time.
std::map<std::string, fs::file_time_type> RealPlacesOfOurs()
{
    std::vector<fs::path> places{fs::path("/tmp") / ("zelsdk-" + std::to_string(::geteuid()))};
    if (auto runtime = RealFolder("XDG_RUNTIME_DIR", nullptr))
        places.push_back(*runtime / "zelsdk");
    if (auto state = RealFolder("XDG_STATE_HOME", ".local/state"))
        places.push_back(*state / "zelsdk");
    if (auto config = RealFolder("XDG_CONFIG_HOME", ".config")) {
        places.push_back(*config / "Local AppWizard-Generated Applications");
        places.push_back(*config / "Local AppWizard-Generated Applications.conf");
    }
    std::map<std::string, fs::file_time_type> found;
    std::error_code error;
    for (const fs::path& place : places) {
        if (!fs::exists(place, error))
            continue;
        found[place.string()] = fs::last_write_time(place, error);
        if (!fs::is_directory(place, error))
            continue;
        for (fs::recursive_directory_iterator it(place, error), end; !error && it != end; it.increment(error))
            found[it->path().string()] = fs::last_write_time(it->path(), error);
    }
    return found;
}

struct FolderRow {
    const char* name;
};

void PrintTo(const FolderRow& row, std::ostream* out)
{
    *out << row.name;
}

class TestHomeFolder : public testing::TestWithParam<FolderRow> {};

TEST_P(TestHomeFolder, PointsIntoTheTestHomeAndNotAtTheRealOne)
{
    const std::optional<std::string> testHome = Environment("IOPANEL_TEST_HOME");
    ASSERT_TRUE(testHome) << "the tests run without the harness's environment (run them through ctest)";
    const std::optional<std::string> value = Environment(GetParam().name);
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->starts_with(*testHome + "/")) << *value;
    EXPECT_TRUE(fs::is_directory(*value)) << *value;
    EXPECT_NE(value, Environment(std::string("IOPANEL_REAL_") + GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Folders, TestHomeFolder,
                         testing::Values(FolderRow{"HOME"}, FolderRow{"XDG_CONFIG_HOME"}, FolderRow{"XDG_STATE_HOME"},
                                         FolderRow{"XDG_RUNTIME_DIR"}),
                         [](const testing::TestParamInfo<FolderRow>& info) { return std::string(info.param.name); });

TEST(TestHome, DefaultBackplaneIsMadeUnderTheTestHomeAndNothingUnderTheRealFolders)
{
    const std::optional<std::string> testHome = Environment("IOPANEL_TEST_HOME");
    ASSERT_TRUE(testHome) << "the tests run without the harness's environment (run them through ctest)";
    ::unsetenv("ZELSDK_BACKPLANE");
    const std::map<std::string, fs::file_time_type> before = RealPlacesOfOurs();

    const ZelsimResult reset = RunZelsim({"reset"});
    const ZelsimResult status = RunZelsim({"status"});

    EXPECT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_EQ(status.exitCode, 0) << status.err;
    bool made = false;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(*testHome))
        made = made || entry.path().filename() == "backplane";
    EXPECT_TRUE(made) << "no backplane under " << *testHome;
    EXPECT_EQ(RealPlacesOfOurs(), before) << "something was written under the real folders";
}

} // namespace

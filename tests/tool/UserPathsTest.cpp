// The user's folders: each XDG variable when it holds an absolute path, else
// the folder below $HOME that it stands for. Each row also sets the other
// variable, so that a function reading the wrong one fails.

#include "UserPaths.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct FolderRow {
    const char* name;
    std::string (*folder)();
    const char* variable;
    const char* otherVariable;
    const char* value; // nullptr for unset
    const char* expected;
};

void PrintTo(const FolderRow& row, std::ostream* out)
{
    *out << row.name;
}

class UserPaths : public ::testing::TestWithParam<FolderRow> {};

TEST_P(UserPaths, FollowTheVariableOnlyWhenItIsAbsolute)
{
    const FolderRow& row = GetParam();
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv variable(row.variable, row.value);
    ScopedEnv other(row.otherVariable, "/the/other/folder");

    EXPECT_EQ(row.folder(), row.expected);
}

constexpr const char* kConfig = "XDG_CONFIG_HOME";
constexpr const char* kState = "XDG_STATE_HOME";

INSTANTIATE_TEST_SUITE_P(
    Folders, UserPaths,
    ::testing::Values(
        FolderRow{"ConfigFromItsVariable", tool::ConfigHome, kConfig, kState, "/etc/xdg/me", "/etc/xdg/me"},
        FolderRow{"ConfigUnset", tool::ConfigHome, kConfig, kState, nullptr, "/home/someone/.config"},
        FolderRow{"ConfigEmpty", tool::ConfigHome, kConfig, kState, "", "/home/someone/.config"},
        FolderRow{"ConfigRelative", tool::ConfigHome, kConfig, kState, "my/config", "/home/someone/.config"},
        FolderRow{"StateFromItsVariable", tool::StateHome, kState, kConfig, "/var/me", "/var/me"},
        FolderRow{"StateUnset", tool::StateHome, kState, kConfig, nullptr, "/home/someone/.local/state"},
        FolderRow{"StateEmpty", tool::StateHome, kState, kConfig, "", "/home/someone/.local/state"},
        FolderRow{"StateRelative", tool::StateHome, kState, kConfig, "state", "/home/someone/.local/state"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

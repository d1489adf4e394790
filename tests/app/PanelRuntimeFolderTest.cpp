// The built iopanel started, offscreen, from a session that names no
// runtime folder (root in a shell from su or sudo): it gives Qt a private
// one of the user's own in the temporary folder, so that Qt says nothing
// about its runtime folder, and it names none that another user could have put
// there.

#include "TempBackplane.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;

enum class Before { Nothing, OpenFolder, Link };

struct RuntimeRow {
    const char* name;
    Before before; // what is at the folder's name when the panel starts
    bool named;    // whether Qt is given it, and so says nothing
};

void PrintTo(const RuntimeRow& row, std::ostream* out)
{
    *out << row.name;
}

class PanelRuntimeFolder : public ::testing::TestWithParam<RuntimeRow> {
protected:
    TempBackplane home;
    const std::filesystem::path folder = home.Directory() + "/iopanel-runtime-" + std::to_string(::geteuid());

    void Prepare(Before before)
    {
        if (before == Before::OpenFolder) {
            std::filesystem::create_directory(folder);
            std::filesystem::permissions(folder, std::filesystem::perms(0755));
        }
        if (before == Before::Link) {
            std::filesystem::create_directory(home.Directory() + "/elsewhere");
            std::filesystem::create_directory_symlink(home.Directory() + "/elsewhere", folder);
        }
    }

    // What the panel wrote to stderr until Qt had made its platform theme,
    // which it does after it asked for the runtime folder.
    std::string StartUpErrors()
    {
        TestProcess panel({"/usr/bin/env", "-u", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM=offscreen",
                           "QT_LOGGING_RULES=qt.qpa.theme.debug=true", "TMPDIR=" + home.Directory(),
                           "HOME=" + home.Directory(), IOPANEL_PATH});
        EXPECT_TRUE(panel.WaitForError("Successfully created platform theme", 20s));
        return panel.Stop(SIGKILL).err;
    }
};

TEST_P(PanelRuntimeFolder, QtIsGivenOnlyAPrivateFolderOfTheUsersOwn)
{
    Prepare(GetParam().before);

    std::string errors = StartUpErrors();

    EXPECT_EQ(errors.find("QStandardPaths: ") == std::string::npos, GetParam().named) << errors;
    if (GetParam().named) {
        struct stat status {};
        ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(status.st_uid, ::geteuid());
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, PanelRuntimeFolder,
                         ::testing::Values(RuntimeRow{"MadeWhenMissing", Before::Nothing, true},
                                           RuntimeRow{"OneOfTheUsersOwnMadePrivate", Before::OpenFolder, true},
                                           RuntimeRow{"ALinkIsNotFollowed", Before::Link, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

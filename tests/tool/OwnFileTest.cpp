// The check of a user's settings file, on real files in a folder of the
// test's own: a table of the files it refuses, each with the words zelbridge
// shows, and a file of the user's own read whole.

#include "OwnFile.h"

#include "FolderCase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace {

std::string WriteFile(const std::string& folder, const std::string& text, mode_t mode)
{
    std::string path = folder + "/rack.toml";
    std::ofstream(path) << text;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

using OwnFileCase = FolderCase;

TEST_F(OwnFileCase, AFileOfYourOwnIsReadWhole)
{
    // As large as may be, and readable by others, which is allowed.
    std::string written(tool::kMaxOwnFileBytes, 'r');
    written.back() = '\n';
    std::string path = WriteFile(folder, written, 0644);
    std::string problem;

    std::optional<std::string> text = tool::ReadOwnFile(path, problem);

    ASSERT_TRUE(text) << problem;
    EXPECT_EQ(*text, written);
    EXPECT_EQ(problem, "");
}

struct RefusalRow {
    const char* name;
    // Makes what the path names in the test's folder, and gives the path.
    std::string (*make)(const std::string& folder);
    const char* problem;
};

void PrintTo(const RefusalRow& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedOwnFile : public OwnFileCase, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(RefusedOwnFile, IsNotReadAndSaysWhy)
{
    std::string path = GetParam().make(folder);
    std::string problem;

    std::optional<std::string> text = tool::ReadOwnFile(path, problem);

    EXPECT_FALSE(text);
    EXPECT_EQ(problem, GetParam().problem);
}

std::string LinkToAGoodFile(const std::string& folder)
{
    std::string target = WriteFile(folder, "", 0600);
    std::string link = folder + "/link.toml";
    EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    return link;
}

std::string TheFolder(const std::string& folder)
{
    return folder;
}

std::string Missing(const std::string& folder)
{
    return folder + "/none.toml";
}

std::string WritableByGroup(const std::string& folder)
{
    return WriteFile(folder, "", 0620);
}

std::string WritableByOthers(const std::string& folder)
{
    return WriteFile(folder, "", 0602);
}

// Given away when the test runs as root, else a file that root owns.
std::string OfAnotherOwner(const std::string& folder)
{
    if (::geteuid() != 0)
        return "/etc/passwd";
    std::string path = WriteFile(folder, "", 0600);
    EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    return path;
}

// One byte more than a settings file may have.
std::string LargerThanTheLimit(const std::string& folder)
{
    return WriteFile(folder, std::string(tool::kMaxOwnFileBytes + 1, '#'), 0600);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedOwnFile,
    ::testing::Values(RefusalRow{"SymbolicLink", LinkToAGoodFile, "is a symbolic link"},
                      RefusalRow{"Directory", TheFolder, "is not a regular file"},
                      RefusalRow{"Missing", Missing, "cannot be opened: No such file or directory"},
                      RefusalRow{"WritableByGroup", WritableByGroup, "is writable by others"},
                      RefusalRow{"WritableByOthers", WritableByOthers, "is writable by others"},
                      RefusalRow{"OfAnotherOwner", OfAnotherOwner, "is not owned by you"},
                      RefusalRow{"LargerThanOneMebibyte", LargerThanTheLimit, "is larger than 1 MiB"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Placing a new file by a temporary name, as the library does on a
// filesystem without unnamed files: what a placement leaves in the
// directory is the file alone, with the temporaries of processes that died
// while placing theirs gone and every other name kept, and the file at the
// name is the one the placement asked for.

#include "TempBackplane.h"

#include "FileCreation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// What a placement killed midway left beside the file, and what another
// file's placement did.
const std::string kStaleTemporary = ".backplane.new-0123456789abcdef";
const std::string kOtherFilesTemporary = ".other.new-0123456789abcdef";

struct PlacementCase {
    const char* name;
    bool fileThere;
    backplane::Placement placement;
    // slot 1's outputs in the file at the name afterwards: those of the file
    // there, or the default rack's
    std::uint32_t outputsAfter;
};

void PrintTo(const PlacementCase& row, std::ostream* out)
{
    *out << row.name;
}

constexpr std::uint32_t kOutputsThere = 0x1;

void WriteFile(const std::string& path)
{
    std::ofstream(path) << "half";
}

std::vector<std::string> SortedEntries(const std::string& directory)
{
    std::vector<std::string> names = DirectoryEntries(directory);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::uint32_t> OutputsInFileAt(const std::string& path)
{
    backplane::FileError error;
    std::optional<backplane::Backplane> opened = backplane::Backplane::Open(path, error);
    if (!opened)
        return std::nullopt;
    return opened->Simulator().Snapshot(1).levels.doWord;
}

class PlacedFile : public ::testing::TestWithParam<PlacementCase> {
protected:
    TempBackplane backplane;
};

TEST_P(PlacedFile, LeavesTheFileAloneWithNoTemporaryOfItsName)
{
    const PlacementCase& row = GetParam();
    if (row.fileThere) {
        ASSERT_TRUE(backplane.Modules().WriteOutputs(1, 16, kOutputsThere));
    }
    WriteFile(backplane.Directory() + "/" + kStaleTemporary);
    WriteFile(backplane.Directory() + "/" + kOtherFilesTemporary);
    int directoryFd = ::open(backplane.Directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directoryFd, 0);

    backplane::FileError error = backplane::PlaceByTemporaryName(directoryFd, "backplane", row.placement);
    ::close(directoryFd);

    EXPECT_EQ(error.problem, backplane::FileProblem::None) << backplane::DescribeFileError(error);
    EXPECT_EQ(SortedEntries(backplane.Directory()), (std::vector<std::string>{kOtherFilesTemporary, "backplane"}));
    EXPECT_EQ(OutputsInFileAt(backplane.Path()), row.outputsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, PlacedFile,
    ::testing::Values(PlacementCase{"MakesAMissingFile", false, backplane::Placement::KeepExisting, 0},
                      PlacementCase{"KeepsTheFileThere", true, backplane::Placement::KeepExisting, kOutputsThere},
                      PlacementCase{"ReplacesTheFileThere", true, backplane::Placement::ReplaceExisting, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The watch on the file a long-running program serves, against what other
// processes really do to it: each way of leaving the file is told in its own
// words, and a file that is only used, however busily, is never taken for
// left.

#include "BackplaneWatch.h"
#include "FileChanges.h"
#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// In place, as a program that knows nothing of the file's layout might.
void WriteOverTheHeader(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char junk[8] = {'J', 'U', 'N', 'K', 'J', 'U', 'N', 'K'};
    EXPECT_EQ(::pwrite(fd, junk, sizeof junk, 0), static_cast<ssize_t>(sizeof junk));
    ::close(fd);
}

std::vector<FileChange> EveryWayOfLeaving()
{
    std::vector<FileChange> changes(std::begin(kFileChanges), std::end(kFileChanges));
    changes.push_back(
        {"WrittenOver", [](const std::string& path) { WriteOverTheHeader(path); }, "was written over: it ", false});
    return changes;
}

class LeftFileTest : public testing::TestWithParam<FileChange> {};

TEST_P(LeftFileTest, IsToldInItsOwnWords)
{
    TempBackplane rack;
    service::BackplaneWatch watch(rack.Handle());
    ASSERT_EQ(watch.FileLeft(), std::nullopt);
    GetParam().apply(rack.Path());
    std::optional<std::string> left = watch.FileLeft();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->rfind(GetParam().said, 0), 0u) << *left;
}

INSTANTIATE_TEST_SUITE_P(EachWay, LeftFileTest, testing::ValuesIn(EveryWayOfLeaving()),
                         [](const testing::TestParamInfo<FileChange>& info) { return FileChangeName(info.param); });

TEST(BackplaneWatchTest, AFileInUseIsNotLeft)
{
    TempBackplane rack;
    service::BackplaneWatch watch(rack.Handle());
    rack.Sim().InsertModule(3, 16, 16);
    rack.Sim().SetInputs(3, 0xbeef);
    // Another process's open of the same path neither replaces nor resizes it.
    ASSERT_EQ(RunZelsim({"set-di", "3", "0x1"}).exitCode, 0);
    EXPECT_EQ(watch.FileLeft(), std::nullopt);
}

} // namespace

// The path and the file: every uart_Open takes the file the path names at
// that moment, while a port opened earlier keeps its own file, as a file
// descriptor does; a process goes on opening across any number of replaced
// files; a process killed while making the file leaves nothing beside it,
// and one placing it by a temporary name leaves no temporary of its name;
// and `zelsim reset` replaces a backplane of another version, one cut short
// or one grown longer, and nothing else.

#include "ScopedPort.h"
#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "Backplane.h"
#include "BackplaneFile.h"
#include "BackplaneImage.h"
#include "FileCreation.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The DO word of slot 1 in the file the path names now, read through a
// mapping of its own.
std::optional<std::uint32_t> OutputsInFileAt(const std::string& path)
{
    backplane::FileError error;
    std::optional<backplane::Backplane> backplane = backplane::Backplane::Open(path, error);
    if (!backplane)
        return std::nullopt;
    return backplane->Simulator().Snapshot(1).levels.doWord;
}

// Makes a good backplane file at path, from scratch.
void MakeBackplaneAt(const std::string& path)
{
    backplane::FileError error;
    ASSERT_TRUE(backplane::OpenBackplaneFile(path, error)) << backplane::DescribeFileError(error);
}

struct ReplacementCase {
    const char* name;
    std::function<void(const std::string& path)> replace;
};

void PrintTo(const ReplacementCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReplacedFile : public ::testing::TestWithParam<ReplacementCase> {
protected:
    TempBackplane backplane;
};

TEST_P(ReplacedFile, NextOpenTakesTheNewFileAndEarlierPortsKeepTheOld)
{
    ScopedPort earlier;
    ASSERT_EQ(zel_WriteDO(earlier.Get(), 1, 16, 0x1), 1);
    GetParam().replace(backplane.Path());

    ScopedPort later;
    ASSERT_NE(later.Get(), nullptr);
    EXPECT_EQ(zel_WriteDO(later.Get(), 1, 16, 0x2), 1);
    EXPECT_EQ(zel_WriteDO(earlier.Get(), 1, 16, 0x3), 1);

    EXPECT_EQ(OutputsInFileAt(backplane.Path()), 0x2u);
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    EXPECT_EQ(zel_ReadDIO(earlier.Get(), 1, 16, 16, &di, &dout), 1);
    EXPECT_EQ(dout, 0x3u);
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, ReplacedFile,
    ::testing::Values(ReplacementCase{"Removed", [](const std::string& path) { ::unlink(path.c_str()); }},
                      ReplacementCase{"RenamedAway",
                                      [](const std::string& path) {
                                          ASSERT_EQ(::rename(path.c_str(), (path + ".old").c_str()), 0);
                                      }},
                      ReplacementCase{"ReplacedByRename",
                                      [](const std::string& path) {
                                          MakeBackplaneAt(path + ".new");
                                          ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// The virtual memory of this process, in kB.
long VirtualMemoryKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::stol(line.substr(7));
    }
    return -1;
}

// The files in the directory that this process maps.
std::set<std::string> MappedFilesIn(const std::string& directory)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::set<std::string> files;
    while (std::getline(maps, line)) {
        if (std::size_t at = line.find(" " + directory + "/"); at != std::string::npos)
            files.insert(line.substr(at + 1));
    }
    return files;
}

// The DO word of slot 1 as the file at path holds it, read from the file.
std::uint32_t OutputsReadFrom(const std::string& path)
{
    std::uint64_t levels = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::pread(fd, &levels, sizeof levels, offsetof(backplane::BackplaneImage, slots[0].levels)) < 0)
        levels = 0;
    if (fd >= 0)
        ::close(fd);
    return backplane::DoHalf(levels);
}

// Far more files than the library can hold mapped at once, taken in turn
// from a pool and moved to the path, each while the previous port is still
// open, so that two are in use at times. Each write must land in the file
// the path names.
TEST(ManyReplacements, OpenKeepsWorkingAndMemoryStaysBounded)
{
    constexpr int kReplacements = 10000;
    constexpr int kPoolFiles = 300;
    static_assert(kPoolFiles > 256, "more files than the library maps at once");
    TempBackplane backplane;
    auto pooled = [&](int round) { return backplane.Directory() + "/pool-" + std::to_string(round % kPoolFiles); };
    for (int file = 0; file < kPoolFiles; ++file)
        MakeBackplaneAt(pooled(file));
    [[maybe_unused]] long memoryBefore = VirtualMemoryKb();

    int failures = 0;
    PortHandle previous = nullptr;
    for (int round = 0; round < kReplacements; ++round) {
        ASSERT_EQ(::rename(pooled(round).c_str(), backplane.Path().c_str()), 0);
        PortHandle port = uart_Open(L"");
        std::uint32_t word = (static_cast<std::uint32_t>(round) & 0xfffe) | 1;
        bool wrote = port != nullptr && zel_WriteDO(port, 1, 16, word) == 1;
        failures += wrote && OutputsReadFrom(backplane.Path()) == word ? 0 : 1;
        if (previous != nullptr)
            failures += uart_Close(previous) == 1 ? 0 : 1;
        previous = port;
        ASSERT_EQ(::rename(backplane.Path().c_str(), pooled(round).c_str()), 0);
    }
    uart_Close(previous);
    // The file of the last open stays mapped, idle, until an open finds the
    // path naming another file: this one.
    MakeBackplaneAt(backplane.Path());
    uart_Close(uart_Open(L""));

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(MappedFilesIn(backplane.Directory()), std::set<std::string>{backplane.Path()});
#ifndef __SANITIZE_ADDRESS__ // whose heap quarantine keeps freed memory
    // Every image the library may keep, and then some.
    constexpr long kBoundKb = 2 * 256 * static_cast<long>(sizeof(backplane::BackplaneImage)) / 1024;
    EXPECT_LT(VirtualMemoryKb() - memoryBefore, kBoundKb);
#endif
}

// Makes the file over and over in a child, killed at random moments.
// Straight through the backplane's own open, so that each round creates.
TEST(KilledCreator, LeavesNothingBesideTheFile)
{
    constexpr int kKills = 40;
    TempBackplane backplane;
    std::minstd_rand random(12345);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    for (int kill = 0; kill < kKills; ++kill) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                ::unlink(backplane.Path().c_str());
                backplane::FileError error;
                backplane::OpenBackplaneFile(backplane.Path(), error);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + delayUs(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }

    std::vector<std::string> left = DirectoryEntries(backplane.Directory());
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"backplane"}) << ::testing::PrintToString(left);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a placement killed midway left beside the file, and what another
// file's placement did.
const std::string kStaleTemporary = ".backplane.new-0123456789abcdef";
const std::string kOtherFilesTemporary = ".other.new-0123456789abcdef";

// A placement by a temporary name, as on a filesystem without unnamed
// files, and slot 1's outputs in the file at the name after it: those of
// the file there, or the default rack's.
struct PlacementCase {
    const char* name;
    bool fileThere;
    backplane::Placement placement;
    std::uint32_t outputsAfter;
};

void PrintTo(const PlacementCase& row, std::ostream* out)
{
    *out << row.name;
}

constexpr std::uint32_t kOutputsThere = 0x1;

class PlacedFile : public ::testing::TestWithParam<PlacementCase> {
protected:
    TempBackplane backplane;
};

// The temporaries of processes that died while placing theirs go, every
// other name stays.
TEST_P(PlacedFile, LeavesTheFileAloneWithNoTemporaryOfItsName)
{
    const PlacementCase& row = GetParam();
    if (row.fileThere) {
        ASSERT_TRUE(backplane.Modules().WriteOutputs(1, 16, kOutputsThere));
    }
    WriteBytes(backplane.Directory() + "/" + kStaleTemporary, "half");
    WriteBytes(backplane.Directory() + "/" + kOtherFilesTemporary, "half");
    int directoryFd = ::open(backplane.Directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directoryFd, 0);

    backplane::FileError error = backplane::PlaceByTemporaryName(directoryFd, "backplane", row.placement);
    ::close(directoryFd);

    EXPECT_EQ(error.problem, backplane::FileProblem::None) << backplane::DescribeFileError(error);
    std::vector<std::string> left = DirectoryEntries(backplane.Directory());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{kOtherFilesTemporary, "backplane"}));
    EXPECT_EQ(OutputsInFileAt(backplane.Path()), row.outputsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, PlacedFile,
    ::testing::Values(PlacementCase{"MakesAMissingFile", false, backplane::Placement::KeepExisting, 0},
                      PlacementCase{"KeepsTheFileThere", true, backplane::Placement::KeepExisting, kOutputsThere},
                      PlacementCase{"ReplacesTheFileThere", true, backplane::Placement::ReplaceExisting, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A file at the path that zelsim refuses, and whether `zelsim reset` may
// replace it.
struct OutdatedCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool replaced;
};

void PrintTo(const OutdatedCase& row, std::ostream* out)
{
    *out << row.name;
}

class OutdatedFile : public ::testing::TestWithParam<OutdatedCase> {
protected:
    TempBackplane backplane;
};

const std::string kResetHint = "; run 'zelsim reset' to replace it with the default rack";

TEST_P(OutdatedFile, ResetReplacesOnlyABackplaneOfAnotherVersionOrSize)
{
    const OutdatedCase& row = GetParam();
    MakeBackplaneAt(backplane.Path());
    row.make(backplane.Path());
    // What a reset killed midway once left beside the file.
    const std::string debris = backplane.Directory() + "/.backplane.new-0123456789abcdef";
    WriteBytes(debris, "half");
    std::string before = ReadBytes(backplane.Path());

    ZelsimResult status = RunZelsim({"status"});
    ZelsimResult reset = RunZelsim({"reset"});

    EXPECT_EQ(status.exitCode, 1);
    EXPECT_EQ(status.err.find(kResetHint) != std::string::npos, row.replaced) << status.err;
    if (row.replaced) {
        EXPECT_EQ(reset.exitCode, 0) << reset.err;
        EXPECT_EQ(RunZelsim({"status"}).exitCode, 0);
        EXPECT_EQ(DirectoryEntries(backplane.Directory()), std::vector<std::string>{"backplane"});
        PortHandle port = uart_Open(L"");
        EXPECT_NE(port, nullptr);
        uart_Close(port);
    } else {
        EXPECT_EQ(reset.exitCode, 1);
        EXPECT_EQ(reset.err, status.err);
        EXPECT_TRUE(ReadBytes(backplane.Path()) == before) << "the file was changed";
    }
}

auto PatchedWord(std::size_t offset, std::uint32_t word)
{
    return [=](const std::string& path) {
        std::string bytes = ReadBytes(path);
        std::memcpy(bytes.data() + offset, &word, sizeof word);
        WriteBytes(path, bytes);
    };
}

// The file at that size, cut short or grown with zeros.
auto TruncatedTo(off_t size)
{
    return [=](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), size), 0); };
}

INSTANTIATE_TEST_SUITE_P(
    Outdated, OutdatedFile,
    ::testing::Values(
        OutdatedCase{"OtherVersion",
                     PatchedWord(offsetof(backplane::BackplaneImage, header.version), backplane::kBackplaneVersion + 1),
                     true},
        OutdatedCase{"CutShort", TruncatedTo(100), true}, OutdatedCase{"CutToNothing", TruncatedTo(0), true},
        OutdatedCase{"GrownLonger", TruncatedTo(static_cast<off_t>(sizeof(backplane::BackplaneImage)) + 1), true},
        OutdatedCase{"NotABackplaneOfOtherSize", [](const std::string& path) { WriteBytes(path, "someone's notes\n"); },
                     false},
        OutdatedCase{"WrongMagic", PatchedWord(offsetof(backplane::BackplaneImage, header.magic), 0), false},
        OutdatedCase{"CorruptSlotTable", PatchedWord(offsetof(backplane::BackplaneImage, slots[2].config), 0xffffffff),
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes over the file's first bytes in place, as another program might.
void OverwriteStart(const std::string& path, const char* bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes, std::strlen(bytes), 0), static_cast<ssize_t>(std::strlen(bytes)));
    ::close(fd);
}

// The library keeps a file mapped while a port uses it, and idle after the
// last port closes; either way, a header written over since is refused at
// the next open, as zelsim refuses it, and taken again once it checks.
class ScribbledHeader : public ::testing::TestWithParam<bool> {
protected:
    TempBackplane backplane;
};

TEST_P(ScribbledHeader, TheNextOpenRefusesItUntilItChecksAgain)
{
    bool portStaysOpen = GetParam();
    PortHandle earlier = uart_Open(L"");
    ASSERT_NE(earlier, nullptr);
    if (!portStaysOpen) {
        ASSERT_EQ(uart_Close(earlier), 1);
    }
    std::string magic = backplane.FileBytes().substr(0, 4);

    OverwriteStart(backplane.Path(), "JUNK");
    EXPECT_EQ(uart_Open(L""), nullptr);
    EXPECT_EQ(RunZelsim({"status"}).exitCode, 1);

    OverwriteStart(backplane.Path(), magic.c_str());
    ScopedPort later;
    EXPECT_NE(later.Get(), nullptr);
    if (portStaysOpen) {
        EXPECT_EQ(uart_Close(earlier), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Mappings, ScribbledHeader, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "InUse" : "Idle"; });

} // namespace

// The backplane file: where it lives, how it is made, and which files are
// refused. A refused file must make uart_Open return NULL and zelsim exit 1,
// and be left exactly as it was.

#include "ScopedEnv.h"
#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "BackplaneCheck.h"
#include "BackplaneFile.h"
#include "BackplaneImage.h"
#include "BackplanePath.h"
#include "DefaultRack.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Any uid without a special meaning here will do, as long as it is not the one the tests run
// under. The cases that use it run only when the effective uid is 0, so 4242 is then somebody
// else's, and chown needs no account to exist for it.
constexpr uid_t kForeignUid = 4242;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// setuid, setgid and sticky bits as well as the permissions, so a comparison with 0700 also proves
// that none of those is set. If lstat fails, the zeroed status makes the result 0.
mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Truncates and rewrites the existing file instead of replacing it, so inode, owner and mode stay
// as they were. The cases that patch a word depend on this: the content must be the only thing
// that differs.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, with no error, so callers that care
// compare the size or the whole state.
std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct PathCase {
    const char* name;
    const char* backplane;  // ZELSDK_BACKPLANE, or nullptr for unset
    const char* runtimeDir; // XDG_RUNTIME_DIR, or nullptr for unset
    const char* stateHome;  // XDG_STATE_HOME, or nullptr for unset
    const char* home;       // HOME, or nullptr for unset
    std::string expected;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const PathCase& row, std::ostream* out)
{
    *out << row.name;
}

class BackplaneLocation : public ::testing::TestWithParam<PathCase> {};

// The four guards set or unset every variable the rows vary, so the environment the tests were
// started in cannot change the outcome.
TEST_P(BackplaneLocation, FollowsTheEnvironment)
{
    const PathCase& row = GetParam();
    ScopedEnv backplane("ZELSDK_BACKPLANE", row.backplane);
    ScopedEnv runtime("XDG_RUNTIME_DIR", row.runtimeDir);
    ScopedEnv state("XDG_STATE_HOME", row.stateHome);
    ScopedEnv home("HOME", row.home);

    EXPECT_EQ(backplane::BackplanePath(), row.expected);
}

// The effective uid is part of the name, so users sharing /tmp get different directories: uid 1000
// gives /tmp/zelsdk-1000/backplane.
const std::string kTmpFallback = "/tmp/zelsdk-" + std::to_string(::geteuid()) + "/backplane";

// The rows go down the order of precedence, and most leave lower-ranked variables set to show that
// they lose. In RelativeRuntimeDirIsIgnored, "run/user/7" has no leading slash, so the choice
// falls through to /h/s although the runtime directory ranks higher. The last argument turns each
// row's name into the test's name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Environment, BackplaneLocation,
    ::testing::Values(
        PathCase{"NamedFileWins", "/srv/rack/bp", "/run/user/7", "/h/s", "/h", "/srv/rack/bp"},
        PathCase{"RuntimeDir", nullptr, "/run/user/7", "/h/s", "/h", "/run/user/7/zelsdk/backplane"},
        PathCase{"EmptyNameIsUnset", "", "/run/user/7", nullptr, nullptr, "/run/user/7/zelsdk/backplane"},
        PathCase{"StateHomeWithoutRuntimeDir", nullptr, nullptr, "/h/s", "/h", "/h/s/zelsdk/backplane"},
        PathCase{"RelativeRuntimeDirIsIgnored", nullptr, "run/user/7", "/h/s", "/h", "/h/s/zelsdk/backplane"},
        PathCase{"StateHomeDefaultsUnderHome", nullptr, nullptr, nullptr, "/h", "/h/.local/state/zelsdk/backplane"},
        PathCase{"RelativeStateHomeIsIgnored", nullptr, nullptr, "h/s", "/h", "/h/.local/state/zelsdk/backplane"},
        PathCase{"RelativeHomeIsIgnored", nullptr, nullptr, nullptr, "h", kTmpFallback},
        PathCase{"NothingSet", nullptr, nullptr, nullptr, nullptr, kTmpFallback}),
    [](const auto& info) { return std::string(info.param.name); });

class BackplaneFile : public ::testing::Test {
protected:
    TempBackplane backplane;
};

TEST_F(BackplaneFile, FirstOpenMakesTheDefaultRackPrivately)
{
    // This directory does not exist yet, so the open has to make it as well as the file, and both
    // modes are checked below.
    std::string directory = backplane.Directory() + "/rack";
    std::string path = directory + "/backplane";
    ScopedEnv named("ZELSDK_BACKPLANE", path.c_str());

    PortHandle port = uart_Open(L"");
    ASSERT_NE(port, nullptr);
    uart_Close(port);

    EXPECT_EQ(ModeOf(directory), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);
    // The file must be the only entry, so nothing used while making it, such as a temporary file,
    // may stay behind.
    EXPECT_EQ(DirectoryEntries(directory), std::vector<std::string>{"backplane"});
    std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), sizeof(backplane::BackplaneImage));
    // The bytes are copied into a real image, because a string's buffer promises neither the type
    // nor its alignment.
    backplane::BackplaneImage image;
    std::memcpy(&image, bytes.data(), sizeof image);
    // Slots are numbered from 1 but stored from 0, so slot 3 is slots[2].
    auto slot = [&](int n) { return backplane::DecodeConfig(image.slots[n - 1].config); };
    EXPECT_TRUE(slot(1).present && slot(1).diChannels == 16 && slot(1).doChannels == 16 && !slot(1).loopback);
    EXPECT_TRUE(slot(2).present && slot(2).diChannels == 32 && slot(2).doChannels == 32 && slot(2).loopback);
    for (int n = 3; n <= backplane::kSlotCount; ++n)
        EXPECT_FALSE(slot(n).present) << "slot " << n;
}

TEST_F(BackplaneFile, WithoutANamedFileItLivesInTheRuntimeDir)
{
    // A null value unsets the variable for this scope; otherwise the named file would win over the
    // runtime directory.
    ScopedEnv unnamed("ZELSDK_BACKPLANE", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", backplane.Directory().c_str());

    PortHandle port = uart_Open(L"");
    ASSERT_NE(port, nullptr);
    uart_Close(port);

    EXPECT_EQ(ModeOf(backplane.Directory() + "/zelsdk"), 0700u);
    EXPECT_EQ(ModeOf(backplane.Directory() + "/zelsdk/backplane"), 0600u);
}

// Without a runtime directory the file goes under the state directory,
// which may not exist yet either, rather than in /tmp, where another user
// could take the name first.
TEST_F(BackplaneFile, WithoutARuntimeDirItLivesInTheStateDirMadeAsNeeded)
{
    // All three higher-ranked variables are unset, which leaves HOME to decide. HOME is the empty
    // temporary directory, so every level below it has to be made by the open.
    ScopedEnv unnamed("ZELSDK_BACKPLANE", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    ScopedEnv home("HOME", backplane.Directory().c_str());

    PortHandle port = uart_Open(L"");
    ASSERT_NE(port, nullptr);
    uart_Close(port);

    for (const char* made : {"/.local", "/.local/state", "/.local/state/zelsdk"})
        EXPECT_EQ(ModeOf(backplane.Directory() + made), 0700u) << made;
    EXPECT_EQ(ModeOf(backplane.Directory() + "/.local/state/zelsdk/backplane"), 0600u);
}

TEST_F(BackplaneFile, ProcessesOpeningAtOnceAllGetTheOneFile)
{
    constexpr int kProcesses = 8;
    // The pipe is a starting gate. A read on it returns only when every copy of the write end is
    // closed, so each child closes its inherited copy first, and closing the parent's copy after
    // the last fork then releases all of them together.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Wait for the start signal: the pipe's write end closing.
            char ignored = 0;
            ::close(start[1]);
            (void)::read(start[0], &ignored, 1);
            // The exit status is the child's only report: 0 needs both a port and a close that
            // returns 1. Leaving through _exit keeps the child from running the destructors and
            // test reporting it inherited from the parent.
            PortHandle port = uart_Open(L"");
            ::_exit(port != nullptr && uart_Close(port) == 1 ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Each child's calls are in the one file's trace.
    std::set<std::uint32_t> opened;
    // Trace entries carry the caller's pid, so eight different pids with a successful open prove
    // that all the children used this file. Had two of them each made a file and one replaced the
    // other, the loser's entry would be missing here.
    for (const backplane::CallEvent& event : backplane.Calls()) {
        if (event.call == backplane::TracedCall::Open && event.result)
            opened.insert(event.pid);
    }
    EXPECT_EQ(opened.size(), static_cast<std::size_t>(kProcesses));
    EXPECT_EQ(DirectoryEntries(backplane.Directory()), std::vector<std::string>{"backplane"});
}

// The size has to be judged before anything is read: 3 bytes and 0 bytes are too short for a
// header and give WrongSize. With the right size and every byte 0xff, the version and clock are
// nonsense too, but the magic is what gets reported.
TEST(BackplaneImageCheck, TakesArbitraryBytes)
{
    std::vector<std::byte> bytes(sizeof(backplane::BackplaneImage), std::byte{0xff});
    std::span<const std::byte> clock = std::span(bytes).subspan(backplane::TraceClockOffset());
    EXPECT_EQ(backplane::CheckBackplaneImage(bytes, clock, bytes.size()), backplane::ImageProblem::WrongMagic);
    EXPECT_EQ(backplane::CheckBackplaneImage(std::span(bytes).first(3), {}, 3), backplane::ImageProblem::WrongSize);
    EXPECT_EQ(backplane::CheckBackplaneImage({}, {}, 0), backplane::ImageProblem::WrongSize);
}

// A file or directory that must be refused, and how to make it.
struct RefusedCase {
    const char* name;
    // Runs inside the test, after the fixture has made its temporary directory. It may change
    // ZELSDK_BACKPLANE, so the test works out the path only afterwards.
    std::function<void(TempBackplane&)> make;
    bool needsRoot;
    const char* complaint; // what zelsim's message says
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedFile : public ::testing::TestWithParam<RefusedCase> {
protected:
    TempBackplane backplane;
};

// Holds the full st_mode, file type included, so a link swapped for a file would show even with
// equal permissions. Timestamps are not compared.
struct FileState {
    std::string bytes;
    mode_t mode;
    uid_t owner;
    bool operator==(const FileState&) const = default;
};

// A missing path gives nullopt, which equals another nullopt, so the comparison also notices a
// file that appears or vanishes. Only regular files are read: opening a FIFO for reading would
// block until a writer came.
std::optional<FileState> StateOf(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileState{S_ISREG(status.st_mode) ? ReadBytes(path) : std::string(), status.st_mode, status.st_uid};
}

TEST_P(RefusedFile, IsNeitherUsedNorTouched)
{
    const RefusedCase& row = GetParam();
    if (row.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "making a file of another owner needs root";
    row.make(backplane);
    // A case may point ZELSDK_BACKPLANE elsewhere.
    std::string path = std::getenv("ZELSDK_BACKPLANE");
    // Everything before the last slash: "/a/link/backplane" gives "/a/link". The link itself is
    // then examined, because StateOf does not follow it.
    std::string directory = path.substr(0, path.rfind('/'));
    std::optional<FileState> before = StateOf(path);
    std::optional<FileState> directoryBefore = StateOf(directory);

    // The same refusal is tested twice, through the library in this process and through zelsim in
    // a process of its own.
    EXPECT_EQ(uart_Open(L""), nullptr);
    ZelsimResult zelsim = RunZelsim({"status"});

    EXPECT_EQ(zelsim.exitCode, 1);
    EXPECT_EQ(zelsim.out, "");
    // The first newline must be the last character, so the message is a single line. For empty
    // output both sides wrap to npos and are equal; the two searches below are what rule that out.
    EXPECT_EQ(zelsim.err.find('\n'), zelsim.err.size() - 1) << zelsim.err;
    // The space after the path makes sure that the message names exactly this path and not a
    // longer one that begins with it.
    EXPECT_NE(zelsim.err.find("backplane " + path + " "), std::string::npos) << zelsim.err;
    EXPECT_NE(zelsim.err.find(row.complaint), std::string::npos) << zelsim.err;
    EXPECT_EQ(StateOf(path), before);
    EXPECT_EQ(StateOf(directory), directoryBefore);
}

// Makes a good backplane at the path, from another process, so that this
// one has no recent check of the path to reuse once a case has changed it.
void MakeGoodBackplane()
{
    ASSERT_EQ(RunZelsim({"status"}).exitCode, 0);
}

// Returns the change instead of making it, because the table of cases is built before any fixture
// exists. The mode is captured by value since this function has returned by the time the change
// runs. A failing ASSERT inside leaves only the lambda, not the test that called it.
auto Chmod(mode_t mode)
{
    return [=](TempBackplane& backplane) {
        MakeGoodBackplane();
        ASSERT_EQ(::chmod(backplane.Path().c_str(), mode), 0);
    };
}

auto ChmodDirectory(mode_t mode)
{
    return [=](TempBackplane& backplane) {
        MakeGoodBackplane();
        ASSERT_EQ(::chmod(backplane.Directory().c_str(), mode), 0);
    };
}

// The change is relative to the one valid size: -1 and 1 test either side of it, and minus the
// whole size leaves an empty file.
auto Resized(long change)
{
    return [=](TempBackplane& backplane) {
        MakeGoodBackplane();
        ASSERT_EQ(::truncate(backplane.Path().c_str(), static_cast<off_t>(sizeof(backplane::BackplaneImage)) + change),
                  0);
    };
}

// Overwrites one 32-bit word at an offset into the file.
auto Patched(std::size_t offset, std::uint32_t word)
{
    // The word is stored in the machine's own byte order, as the image's fields are. Size, owner
    // and mode stay good, so only the patched field can cause the refusal.
    return [=](TempBackplane& backplane) {
        MakeGoodBackplane();
        std::string bytes = ReadBytes(backplane.Path());
        std::memcpy(bytes.data() + offset, &word, sizeof word);
        WriteBytes(backplane.Path(), bytes);
    };
}

// The target is a good backplane, so the link is the only reason to refuse. It is made under
// another name because symlink fails if the path already exists.
void SymlinkToGoodFile(TempBackplane& backplane)
{
    std::string real = backplane.Directory() + "/real";
    {
        ScopedEnv other("ZELSDK_BACKPLANE", real.c_str());
        MakeGoodBackplane();
    }
    ASSERT_EQ(::symlink(real.c_str(), backplane.Path().c_str()), 0);
}

// The file and its real directory are both good, and only the route through the link is not. The
// variable is left naming that route, since the test takes the path from it.
void InSymlinkedDirectory(TempBackplane& backplane)
{
    std::string real = backplane.Directory() + "/real";
    std::string link = backplane.Directory() + "/link";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    {
        ScopedEnv direct("ZELSDK_BACKPLANE", (real + "/backplane").c_str());
        MakeGoodBackplane();
    }
    ::setenv("ZELSDK_BACKPLANE", (link + "/backplane").c_str(), 1);
}

void NotARegularFile(TempBackplane& backplane)
{
    ASSERT_EQ(::mkfifo(backplane.Path().c_str(), 0600), 0);
}

// Root could still read and write the file after this, so the refusal has to come from the
// ownership check and not from a failed system call.
auto Chown(bool directory)
{
    return [=](TempBackplane& backplane) {
        MakeGoodBackplane();
        const std::string& path = directory ? backplane.Directory() : backplane.Path();
        ASSERT_EQ(::chown(path.c_str(), kForeignUid, kForeignUid), 0);
    };
}

// Each row spoils one property of a good setup. Mode 0620 adds only group write, 0602 only write
// for others, and 0703 lets others write and search the directory. The size is cast to long before
// it is negated because sizeof is unsigned. The patch to slots[2] spoils slot 3, which the default
// rack leaves empty.
INSTANTIATE_TEST_SUITE_P(
    Refused, RefusedFile,
    ::testing::Values(
        RefusedCase{"WritableByGroup", Chmod(0620), false, "is writable by others"},
        RefusedCase{"WritableByOthers", Chmod(0602), false, "is writable by others"},
        RefusedCase{"DirectoryWritableByOthers", ChmodDirectory(0703), false, "directory that others can write"},
        RefusedCase{"Symlink", SymlinkToGoodFile, false, "is a symbolic link"},
        RefusedCase{"DirectoryIsSymlink", InSymlinkedDirectory, false, "directory that is a symbolic link"},
        RefusedCase{"NotARegularFile", NotARegularFile, false, "is not a regular file"},
        RefusedCase{"Truncated", Resized(-1), false, "has the wrong size"},
        RefusedCase{"Empty", Resized(-static_cast<long>(sizeof(backplane::BackplaneImage))), false,
                    "has the wrong size"},
        RefusedCase{"TooLong", Resized(1), false, "has the wrong size"},
        RefusedCase{"WrongMagic", Patched(offsetof(backplane::BackplaneImage, header.magic), 0x21544f4e), false,
                    "wrong magic"},
        RefusedCase{"WrongVersion",
                    Patched(offsetof(backplane::BackplaneImage, header.version), backplane::kBackplaneVersion + 1),
                    false, "version"},
        RefusedCase{"CorruptTraceClock", Patched(offsetof(backplane::BackplaneImage, clock.source), 7), false,
                    "corrupt"},
        RefusedCase{"CorruptSlotTable", Patched(offsetof(backplane::BackplaneImage, slots[2].config), 0xffffffff),
                    false, "corrupt"},
        RefusedCase{"ForeignOwner", Chown(false), true, "is not owned by you"},
        RefusedCase{"DirectoryOfForeignOwner", Chown(true), true, "directory that is not owned by you"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain file when checked but a symbolic link when opened, swapped in
// between by another process (see SymlinkBeforeOpen.cpp, preloaded into
// zelsim): the open refuses it, and the file it points to is left as it was.
TEST_F(BackplaneFile, FileSwappedForASymlinkBetweenCheckAndOpenIsRefused)
{
    MakeGoodBackplane();
    std::string target = backplane.Directory() + "/real";
    {
        ScopedEnv other("ZELSDK_BACKPLANE", target.c_str());
        MakeGoodBackplane();
    }
    std::optional<FileState> targetBefore = StateOf(target);
    ZelsimResult zelsim{};
    {
        // Set just around this run, so the good files above are made without the preload. This
        // process is not affected, because the loader reads the variable only when a program
        // starts.
        ScopedEnv preload("LD_PRELOAD", SYMLINK_BEFORE_OPEN);
        // Under AddressSanitizer, whose runtime must otherwise come first.
        ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
        ScopedEnv swapTo("SYMLINK_BEFORE_OPEN_TARGET", target.c_str());
        // The command is one that writes, so a followed link would show as a change in the target.
        zelsim = RunZelsim({"set-di", "1", "0x1"});
    }
    // Confirms that the swap took place; without it the checks below would say nothing about the
    // race.
    struct stat status {};
    ASSERT_EQ(::lstat(backplane.Path().c_str(), &status), 0);
    ASSERT_TRUE(S_ISLNK(status.st_mode)) << "the file was never swapped";
    EXPECT_EQ(zelsim.exitCode, 1);
    EXPECT_NE(zelsim.err.find("is a symbolic link"), std::string::npos) << zelsim.err;
    EXPECT_TRUE(StateOf(target) == targetBefore) << "the file the link points to was changed";
}

// What happens to the file while this process has it mapped, with a port
// open on it or idle after the last port closed: the open of a mapped file
// looks at the path's status and the mapped header alone, and the directory
// only once the path names another file.
struct UnsafeLaterCase {
    const char* name;
    std::function<void(TempBackplane&)> make;
    bool needsRoot;
};

void PrintTo(const UnsafeLaterCase& row, std::ostream* out)
{
    *out << row.name;
}

// Each change is paired with a flag that tells whether the port stays open while the change is
// made.
class MadeUnsafeWhileMapped : public ::testing::TestWithParam<std::tuple<UnsafeLaterCase, bool>> {
protected:
    TempBackplane backplane;
};

// A process that has the file mapped keeps no stale trust in it: once the
// file turns unsafe, the very next open refuses it.
TEST_P(MadeUnsafeWhileMapped, TheNextOpenRefusesIt)
{
    const auto& [row, portStaysOpen] = GetParam();
    if (row.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "making a file of another owner needs root";
    PortHandle port = uart_Open(L"");
    ASSERT_NE(port, nullptr);
    // Closing before the change gives the idle case, in which the process holds no port when the
    // file turns unsafe.
    if (!portStaysOpen) {
        ASSERT_EQ(uart_Close(port), 1);
    }
    row.make(backplane);

    EXPECT_EQ(uart_Open(L""), nullptr);
    if (portStaysOpen) {
        uart_Close(port);
    }
}

// Unlike Chmod, this does not make the file first: the test's own open already has, and the point
// is to change that mapped file.
auto ChmodNow(mode_t mode)
{
    return [=](TempBackplane& backplane) { ASSERT_EQ(::chmod(backplane.Path().c_str(), mode), 0); };
}

auto ResizedNow(long change)
{
    return [=](TempBackplane& backplane) {
        ASSERT_EQ(::truncate(backplane.Path().c_str(), static_cast<off_t>(sizeof(backplane::BackplaneImage)) + change),
                  0);
    };
}

// A good file put at the path once the directory lets others do so.
void ReplacedInDirectoryOthersCanWrite(TempBackplane& backplane)
{
    std::string other = backplane.Directory() + "/other";
    {
        ScopedEnv elsewhere("ZELSDK_BACKPLANE", other.c_str());
        MakeGoodBackplane();
    }
    // The replacement is a good file with a good owner and mode, so only its directory can give it
    // away. The rename puts a different inode at the path, which is what makes the next open look
    // at the directory again.
    ASSERT_EQ(::chmod(backplane.Directory().c_str(), 0703), 0);
    ASSERT_EQ(::rename(other.c_str(), backplane.Path().c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MadeUnsafeWhileMapped,
    ::testing::Combine(
        ::testing::Values(UnsafeLaterCase{"WritableByGroup", ChmodNow(0620), false},
                          UnsafeLaterCase{"WritableByOthers", ChmodNow(0602), false},
                          UnsafeLaterCase{"ForeignOwner",
                                          [](TempBackplane& backplane) {
                                              ASSERT_EQ(::chown(backplane.Path().c_str(), kForeignUid, kForeignUid), 0);
                                          },
                                          true},
                          UnsafeLaterCase{"CutByOneByte", ResizedNow(-1), false},
                          UnsafeLaterCase{"GrownByOneByte", ResizedNow(1), false},
                          UnsafeLaterCase{"OtherVersionWrittenInPlace",
                                          [](TempBackplane& backplane) {
                                              // Length, owner, mode and inode end up as before, so
                                              // the path's status shows nothing and the refusal
                                              // must come from the header. No call may touch the
                                              // mapping while the file is briefly empty.
                                              std::string bytes = ReadBytes(backplane.Path());
                                              std::uint32_t version = backplane::kBackplaneVersion + 1;
                                              std::memcpy(bytes.data() +
                                                              offsetof(backplane::BackplaneImage, header.version),
                                                          &version, sizeof version);
                                              WriteBytes(backplane.Path(), bytes);
                                          },
                                          false},
                          UnsafeLaterCase{"ReplacedInDirectoryOthersCanWrite", ReplacedInDirectoryOthersCanWrite,
                                          false}),
        ::testing::Bool()),
    [](const auto& info) {
        // Gives names such as WritableByGroupInUse and WritableByGroupIdle.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "InUse" : "Idle");
    });

// A small filesystem of its own, mounted for the test and unmounted after.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        mountPoint_ = backplane.Directory() + "/small";
        ASSERT_EQ(::mkdir(mountPoint_.c_str(), 0700), 0);
        // The mode keeps the mount's root private, so the directory check passes and the missing
        // blocks are the only thing wrong. A skip here also skips the test body, but TearDown
        // still runs.
        if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override
    {
        // Unmounts only what SetUp mounted. Detaching succeeds even if something still has a file
        // there open or mapped, and it happens before the fixture's temporary directory is
        // destroyed.
        if (mounted_)
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }

    TempBackplane backplane;
    std::string mountPoint_;
    bool mounted_ = false;
};

// Writes a good image with holes where its trace ring is, then fills the
// filesystem so that the holes can never be given blocks.
void MakeSparseBackplaneOnFullDisk(const std::string& path, const std::string& filler)
{
    backplane::BackplaneImage image{};
    backplane::BuildDefaultImage(image);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Gives the file its full length without allocating blocks. The two writes below then fill the
    // part before the trace ring and the clock, leaving the ring as holes, so the size and
    // contents pass for a good image.
    ASSERT_EQ(::ftruncate(fd, sizeof image), 0);
    ASSERT_EQ(::pwrite(fd, &image, offsetof(backplane::BackplaneImage, trace), 0),
              static_cast<ssize_t>(offsetof(backplane::BackplaneImage, trace)));
    ASSERT_EQ(::pwrite(fd, &image.clock, sizeof image.clock, offsetof(backplane::BackplaneImage, clock)),
              static_cast<ssize_t>(sizeof image.clock));
    ::close(fd);
    int fill = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fill, 0);
    std::vector<char> block(4096, 'x');
    // Runs until a write fails for lack of space. A short write still counts as progress, so the
    // loop also uses up a last partial block.
    while (::write(fill, block.data(), block.size()) > 0) {
    }
    ::close(fill);
}

TEST_F(FullDisk, SparseFileWhoseBlocksCannotBeHadIsRefusedUntouched)
{
    const std::string path = mountPoint_ + "/backplane";
    MakeSparseBackplaneOnFullDisk(path, mountPoint_ + "/filler");
    ::setenv("ZELSDK_BACKPLANE", path.c_str(), 1);
    // Holes read as zeros, so the whole file can be compared before and after without giving it
    // blocks.
    std::string before = ReadBytes(path);

    // In a child, because a write to a hole would kill it with SIGBUS.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(uart_Open(L"") == nullptr ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ZelsimResult zelsim = RunZelsim({"status"});

    // A child killed by a signal has not exited normally, so a SIGBUS fails here instead of ending
    // the test program.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(zelsim.exitCode, 1);
    EXPECT_EQ(zelsim.err,
              "zelsim: backplane " + path + " has blocks that cannot be allocated: No space left on device\n");
    // Compared as a plain condition, so a failure prints the short message and not two whole
    // images.
    EXPECT_TRUE(ReadBytes(path) == before) << "the file was changed";
}

} // namespace

// The log of the long-running programs on a pipe or a socket that is not
// read: a line never waits for the reader, and once the reader reads again
// every line kept comes out in order, followed by how many were dropped
// meanwhile; and on a file, which is always read, every line.

#include "QueuedLog.h"
#include "Within.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <ostream>
#include <regex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kLines = 10000;

// What the pipe holds until it has been silent for a moment.
std::string ReadUntilQuiet(int fd)
{
    std::string text;
    char chunk[65536];
    pollfd entry{fd, POLLIN, 0};
    while (::poll(&entry, 1, 500) > 0) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

// The two ends of what the log is written to, with room for a few lines.
struct LogChannel {
    const char* name;
    bool (*open)(int ends[2]);
};

void PrintTo(const LogChannel& channel, std::ostream* out)
{
    *out << channel.name;
}

bool OpenPipe(int ends[2])
{
    return ::pipe2(ends, O_CLOEXEC) == 0 && ::fcntl(ends[0], F_SETPIPE_SZ, 4096) >= 0;
}

// As the journal takes a service's output.
bool OpenSocket(int ends[2])
{
    int small = 4096;
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0 &&
           ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small) == 0 &&
           ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small) == 0;
}

class QueuedLogOn : public ::testing::TestWithParam<LogChannel> {};

TEST_P(QueuedLogOn, ALineNeverWaitsForAReaderThatDoesNotRead)
{
    int ends[2];
    ASSERT_TRUE(GetParam().open(ends));
    std::string text;
    {
        service::QueuedLog log("test", ends[1]);
        auto logged = std::async(std::launch::async, [&] {
            for (int line = 0; line < kLines; ++line)
                log.Line("line " + std::to_string(line));
        });
        EXPECT_EQ(logged.wait_for(5s), std::future_status::ready) << "a line waited for the reader";
        // The lines kept in memory leave as the reader takes them.
        std::thread reader([&] { text = ReadUntilQuiet(ends[0]); });
        logged.wait();
        log.Drain();
        reader.join();
    }
    EXPECT_EQ(text.rfind("test: line 0\n", 0), 0u) << text.substr(0, 100);
    std::smatch dropped;
    ASSERT_TRUE(
        std::regex_search(text, dropped, std::regex("test: ([0-9]+) log lines dropped: the log was not read\n$")))
        << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
    int written = static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
    EXPECT_EQ(written + std::stoi(dropped[1]), kLines);
    ::close(ends[0]);
    ::close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Channels, QueuedLogOn,
                         ::testing::Values(LogChannel{"Pipe", OpenPipe}, LogChannel{"Socket", OpenSocket}),
                         [](const ::testing::TestParamInfo<LogChannel>& info) { return info.param.name; });

// Lines dropped only while too many wait: a log on a file, whose reader
// always keeps up, loses none however many lines it has written in all;
// and the program's end waits for no reader when nothing is left to take.
TEST(QueuedLog, AFileGetsEveryLineAndTheEndWaitsForNothing)
{
    int file = ::memfd_create("log", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    {
        service::QueuedLog log("test", file);
        for (int line = 0; line < kLines; ++line)
            log.Line("line " + std::to_string(line));
        auto start = std::chrono::steady_clock::now();
        log.Drain();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "the drain waited with nothing left";
    }
    std::string text(static_cast<std::size_t>(::lseek(file, 0, SEEK_END)), '\0');
    ASSERT_EQ(::pread(file, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kLines);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    ::close(file);
}

} // namespace

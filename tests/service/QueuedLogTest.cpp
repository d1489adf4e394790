// The log of the long-running programs on a pipe that is not read: a line never
// waits for the reader, and once the reader reads again every line kept
// comes out in order, followed by how many were dropped meanwhile.

#include "QueuedLog.h"
#include "Within.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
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

TEST(QueuedLog, ALineNeverWaitsForAReaderThatDoesNotRead)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_GE(::fcntl(ends[0], F_SETPIPE_SZ, 4096), 0);
    std::string text;
    {
        service::QueuedLog log("test", ends[1]);
        auto logged = std::async(std::launch::async, [&] {
            for (int line = 0; line < kLines; ++line)
                log.Line("line " + std::to_string(line));
        });
        EXPECT_EQ(logged.wait_for(5s), std::future_status::ready) << "a line waited for the reader";
        logged.wait();
        // The lines kept in memory leave as the reader takes them.
        std::thread reader([&] { text = ReadUntilQuiet(ends[0]); });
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

} // namespace

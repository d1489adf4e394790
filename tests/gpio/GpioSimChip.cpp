/*
 * Builds a simulated GPIO chip out of gpio-sim's configfs directories and drives its lines through
 * sysfs. The constructor lays out the chip, one bank and the named lines, then makes it live; the
 * destructor takes it down and removes the directories from the inside out. The kernel's name for
 * the chip is held only while it is live, and the line paths are built from it, so pulls and reads
 * of a line need a live chip.
 */
#include "GpioSimChip.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kConfigRoot = "/sys/kernel/config/gpio-sim";

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

void MakeDirectory(const std::string& path)
{
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path << ": " << std::strerror(errno);
}

} // namespace

void WriteAttribute(const std::string& path, const std::string& text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // A failed ASSERT returns from this function alone, so the caller carries on with its next
    // step.
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ssize_t written = ::write(fd, text.data(), text.size());
    // Kept before close, which may set errno itself.
    int error = errno;
    ::close(fd);
    ASSERT_EQ(written, static_cast<ssize_t>(text.size())) << path << ": " << std::strerror(error);
}

std::string ReadAttribute(const std::string& path)
{
    char buffer[256];
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // EXPECT, since ASSERT cannot return from a function with a result; a failed read gives an
    // empty string, which Value takes as low.
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    if (fd < 0)
        return "";
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 ? Trimmed(std::string(buffer, static_cast<std::size_t>(got))) : "";
}

GpioSimChip::GpioSimChip(int lineCount, const std::map<int, std::string>& names) : lineCount_(lineCount), names_(names)
{
    static std::atomic<int> made{0};
    // The process id and a counter keep labels apart: process 412 makes iopanel-412-0, then
    // iopanel-412-1.
    label_ = "iopanel-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    directory_ = std::string(kConfigRoot) + "/" + label_;
    MakeDirectory(directory_);
    MakeDirectory(directory_ + "/bank0");
    WriteAttribute(directory_ + "/bank0/num_lines", std::to_string(lineCount));
    WriteAttribute(directory_ + "/bank0/label", label_);
    for (const auto& [offset, name] : names)
        WriteAttribute(MakeLineDirectory(offset) + "/name", name);
    // Comes after the names, as gpio-sim refuses changes to the layout of a live chip.
    SetLive(true);
    device_ = ReadAttribute(directory_ + "/dev_name");
}

GpioSimChip::~GpioSimChip()
{
    if (!name_.empty())
        WriteAttribute(directory_ + "/live", "0");
    // A hog lies inside its line's directory, which cannot be removed before it.
    for (int offset : hogs_)
        ::rmdir((LineDirectory(offset) + "/hog").c_str());
    for (int offset : lineDirectories_)
        ::rmdir(LineDirectory(offset).c_str());
    ::rmdir((directory_ + "/bank0").c_str());
    ::rmdir(directory_.c_str());
}

void GpioSimChip::SetLive(bool live)
{
    WriteAttribute(directory_ + "/live", live ? "1" : "0");
    // Read again each time, as the kernel may number the chip differently when it returns.
    name_ = live ? ReadAttribute(directory_ + "/bank0/chip_name") : "";
}

std::string GpioSimChip::LineDirectory(int offset) const
{
    return directory_ + "/bank0/line" + std::to_string(offset);
}

std::string GpioSimChip::MakeLineDirectory(int offset)
{
    // A line named in the constructor and hogged later already has its directory; a second mkdir
    // would fail the test.
    if (lineDirectories_.insert(offset).second)
        MakeDirectory(LineDirectory(offset));
    return LineDirectory(offset);
}

void GpioSimChip::Hog(int offset, const std::string& consumer)
{
    std::string hog = MakeLineDirectory(offset) + "/hog";
    MakeDirectory(hog);
    WriteAttribute(hog + "/name", consumer);
    hogs_.insert(offset);
}

void GpioSimChip::Unhog(int offset)
{
    EXPECT_EQ(::rmdir((LineDirectory(offset) + "/hog").c_str()), 0) << std::strerror(errno);
    hogs_.erase(offset);
}

std::string GpioSimChip::LinePath(int offset, const char* attribute) const
{
    return "/sys/devices/platform/" + device_ + "/" + name_ + "/sim_gpio" + std::to_string(offset) + "/" + attribute;
}

void GpioSimChip::Pull(int offset, bool up) const
{
    WriteAttribute(LinePath(offset, "pull"), up ? "pull-up" : "pull-down");
}

bool GpioSimChip::Value(int offset) const
{
    return ReadAttribute(LinePath(offset, "value")) == "1";
}

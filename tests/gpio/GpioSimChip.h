#pragma once

// A chip of the kernel's GPIO simulator (gpio-sim), made through configfs
// for one test and taken away with it: its lines' inputs are driven by
// writing their sysfs "pull", and what a requester drives on them is read
// from their sysfs "value". Needs root and a kernel with gpio-sim, as the
// test guest (scripts/gpio-guest) has.

#include <map>
#include <set>
#include <string>

class GpioSimChip {
public:
    // A live chip of lineCount lines, with the names given to some.
    explicit GpioSimChip(int lineCount, const std::map<int, std::string>& names = {});
    ~GpioSimChip();
    GpioSimChip(const GpioSimChip&) = delete;
    GpioSimChip& operator=(const GpioSimChip&) = delete;

    // What survives the chip being disabled and enabled again.
    const std::string& Label() const { return label_; }
    // gpiochipN, as it is now.
    const std::string& Name() const { return name_; }

    // Pulls the line up or down, as a signal at an input would.
    void Pull(int offset, bool up) const;
    // The sysfs file Pull writes, for a program that pulls the line itself.
    std::string PullAttribute(int offset) const { return LinePath(offset, "pull"); }
    // What the line carries now: what its requester drives, or its pull.
    bool Value(int offset) const;
    // Takes the chip away (as a device unbound) or brings it back.
    void SetLive(bool live);
    // The kernel holds the line (a hog) under the consumer's name from the
    // chip's next coming live, as another program that took it first would;
    // Unhog lets it go from then on. Only while the chip is not live.
    void Hog(int offset, const std::string& consumer);
    void Unhog(int offset);

private:
    std::string LinePath(int offset, const char* attribute) const;
    // The line's directory in configfs, and the same made on first use.
    std::string LineDirectory(int offset) const;
    std::string MakeLineDirectory(int offset);

    std::string directory_; // in configfs
    std::string device_;    // gpio-sim.N
    std::string name_;
    std::string label_;
    int lineCount_;
    std::map<int, std::string> names_;
    std::set<int> lineDirectories_; // made in configfs, for names or hogs
    std::set<int> hogs_;
};

// Writes the text to a sysfs or configfs file in one write; fails the test
// when it cannot.
void WriteAttribute(const std::string& path, const std::string& text);
std::string ReadAttribute(const std::string& path);

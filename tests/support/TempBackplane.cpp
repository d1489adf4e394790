/*
 * Gives a test its own backplane path in a new directory, published through the environment for
 * the code under test. Nothing is opened until Handle() is called, and the destructor undoes it
 * all: handle, variable, then directory.
 */
#include "TempBackplane.h"

#include <dirent.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

std::string MakeUniqueDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zelsdk-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make a test directory from " + pattern);
    return name.data();
}

} // namespace

TempBackplane::TempBackplane() : directory_(MakeUniqueDirectory()), path_(directory_ + "/backplane")
{
    ::setenv("ZELSDK_BACKPLANE", path_.c_str(), 1);
}

TempBackplane::~TempBackplane()
{
    backplane_.reset();
    ::unsetenv("ZELSDK_BACKPLANE");
    std::error_code ignored;
    // Restores the owner's rights first, as a directory left read-only could not be emptied;
    // errors are swallowed because a destructor must not throw.
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(directory_, ignored);
}

const backplane::Backplane& TempBackplane::Handle()
{
    // Opened once; later calls return the same object.
    if (!backplane_) {
        backplane::FileError error;
        backplane_ = backplane::Backplane::Open(path_, error);
        if (!backplane_)
            throw std::runtime_error("test backplane " + path_ + " " + backplane::DescribeFileError(error));
    }
    return *backplane_;
}

std::string TempBackplane::FileBytes() const
{
    std::ifstream file(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Gives an empty list too when the directory cannot be opened.
std::vector<std::string> DirectoryEntries(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

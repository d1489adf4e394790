/*
 * Gives a test its own backplane file and removes it afterwards. The constructor makes a unique
 * directory and points the environment at a file in it that does not exist yet. Trace(), Calls(),
 * CallsMade() and Image() all go through Sim(), so the first of them to be called maps the file.
 * The environment variable belongs to the whole process, so two of these objects alive at once
 * would redirect each other's opens.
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
    // mkdtemp overwrites the X's in place, so it needs a writable, terminated buffer.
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
    // Goes before the mapping, because it was built on the mapping's image.
    backplane_.reset();
    mapping_.reset();
    ::unsetenv("ZELSDK_BACKPLANE");
    std::error_code ignored;
    // A test may have taken rights away from the directory, and removal needs them back. The
    // error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(directory_, ignored);
}

zelsdk::Backplane& TempBackplane::Sim()
{
    if (!backplane_) {
        zelsdk::FileError error;
        std::optional<zelsdk::BackplaneFile> file = zelsdk::OpenBackplaneFile(path_, error);
        if (file)
            mapping_ = zelsdk::MappedBackplane::Map(*file, error);
        // Covers a failed open as well as a failed map; error comes from whichever step failed.
        if (!mapping_)
            throw std::runtime_error("test backplane " + path_ + " " + zelsdk::DescribeFileError(error));
        backplane_.emplace(mapping_->Image());
    }
    return *backplane_;
}

zelsdk::CallTrace TempBackplane::Trace()
{
    return zelsdk::CallTrace(Image());
}

std::vector<zelsdk::CallEvent> TempBackplane::Calls()
{
    return zelsdk::ReadWholeTrace(Image()).events;
}

std::uint64_t TempBackplane::CallsMade()
{
    zelsdk::CallTraceArea& trace = Image().trace;
    std::uint64_t made = 0;
    for (zelsdk::TraceRing& ring : trace.rings)
        made += zelsdk::Shared(ring.next).load() - zelsdk::Shared(ring.start).load();
    return made + zelsdk::Shared(trace.overflow.next).load() - zelsdk::Shared(trace.overflow.start).load();
}

zelsdk::BackplaneImage& TempBackplane::Image()
{
    Sim();
    return mapping_->Image();
}

std::string TempBackplane::FileBytes() const
{
    std::ifstream file(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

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

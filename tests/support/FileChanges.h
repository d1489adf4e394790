#pragma once

// What another program may do to a backplane file under a program that
// keeps it open (zelsim serve, zelbridge, zelmqtt), as a table for the tests that
// show such a program notices: remove it, put a copy in its place in one
// step (as an editor or a restore from a backup would), or cut it short.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

struct FileChange {
    const char* name;
    void (*apply)(const std::string& path);
    // What the program says of the file after its path.
    const char* said;
    // Whether the file the path names after it can be opened.
    bool usableAfter;
};

inline void PrintTo(const FileChange& row, std::ostream* out)
{
    *out << row.name;
}

inline void RemoveFile(const std::string& path)
{
    std::remove(path.c_str());
}

inline void ReplaceByACopy(const std::string& path)
{
    std::string copy = path + ".copy";
    std::ofstream(copy, std::ios::binary) << std::ifstream(path, std::ios::binary).rdbuf();
    ::chmod(copy.c_str(), 0600);
    std::rename(copy.c_str(), path.c_str());
}

// To its first page, which holds the header: only its size tells.
inline void CutToTheFirstPage(const std::string& path)
{
    ::truncate(path.c_str(), 4096);
}

inline void Empty(const std::string& path)
{
    ::truncate(path.c_str(), 0);
}

inline const FileChange kFileChanges[] = {
    {"Removed", RemoveFile, "was removed", true},
    {"ReplacedByACopy", ReplaceByACopy, "was replaced by another file", true},
    {"CutToTheFirstPage", CutToTheFirstPage, "was cut short", false},
    {"Emptied", Empty, "was cut short", false},
};

inline std::string FileChangeName(const FileChange& row)
{
    return row.name;
}

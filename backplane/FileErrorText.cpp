/*
 * Turns a FileError into the end of a sentence, such as "is not a regular file", for the caller to
 * put after the file's path or name. Problems that come from a failed system call add the system's
 * text for the stored errno, and a wrong size quotes the size found beside the expected one.
 */
#include "FileError.h"

#include "BackplaneImage.h"

#include <system_error>

namespace backplane {

namespace {

std::string Message(int errorNumber)
{
    // Returns a string of its own, where strerror may share a buffer between threads.
    return std::system_category().message(errorNumber);
}

} // namespace

std::string DescribeFileError(const FileError& error)
{
    // Empty unless the error is marked replaceable, and added to two texts alone, wrong size and
    // wrong version.
    const std::string resetHint = error.replaceable ? "; run 'zelsim reset' to replace it with the default rack" : "";
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a problem without a text.
    switch (error.problem) {
    case FileProblem::None:
        return "is usable";
    case FileProblem::NoFileName:
        return "names no file";
    case FileProblem::RelativePath:
        return "is a relative path; every program on the rack must use the same file wherever it was started, so "
               "ZELSDK_BACKPLANE must be an absolute path";
    case FileProblem::DirectoryUnusable:
        return "is in a directory that cannot be used: " + Message(error.error);
    case FileProblem::DirectoryIsSymlink:
        return "is in a directory that is a symbolic link";
    case FileProblem::DirectoryNotOwned:
        return "is in a directory that is not owned by you";
    case FileProblem::DirectoryWritableByOthers:
        return "is in a directory that others can write";
    case FileProblem::CannotCreate:
        return "cannot be created: " + Message(error.error);
    case FileProblem::CannotOpen:
        return "cannot be opened: " + Message(error.error);
    case FileProblem::IsSymlink:
        return "is a symbolic link";
    case FileProblem::NotRegularFile:
        return "is not a regular file";
    case FileProblem::NotOwned:
        return "is not owned by you";
    case FileProblem::WritableByOthers:
        return "is writable by others";
    case FileProblem::WrongSize:
        return "has the wrong size (" + std::to_string(error.size) + " bytes, expected " +
               std::to_string(sizeof(BackplaneImage)) + ")" + resetHint;
    case FileProblem::WrongMagic:
        return "is not a backplane file (wrong magic)";
    case FileProblem::WrongVersion:
        return "has a backplane version this zelsdk does not know" + resetHint;
    case FileProblem::CorruptTables:
        return "has a corrupt header or slot table";
    case FileProblem::CannotAllocate:
        return "has blocks that cannot be allocated: " + Message(error.error);
    case FileProblem::CannotMap:
        return "cannot be mapped: " + Message(error.error);
    }
    // Reached when the problem holds a value outside the enum.
    return "cannot be used";
}

} // namespace backplane

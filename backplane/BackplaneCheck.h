#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Whether some bytes are a backplane image this version can use: the right
// size, magic and version, and a header, trace clock and slot table that
// decode. The trace rings are not checked; every record in them checks
// itself when read.
//
// Works on a copy of the file's start, so it can be given arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace backplane {

enum class ImageProblem {
    None,
    WrongSize,
    WrongMagic,
    WrongVersion,
    CorruptTables,
};

// How many leading bytes of a file CheckBackplaneImage looks at, and where
// the trace clock it looks at too lies, past the trace rings.
std::size_t CheckedPrefixSize();
std::size_t TraceClockOffset();

// fileStart holds the first min(fileSize, CheckedPrefixSize()) bytes of a file
// of fileSize bytes, fileClock those of its trace clock that it has.
ImageProblem CheckBackplaneImage(std::span<const std::byte> fileStart, std::span<const std::byte> fileClock,
                                 std::uint64_t fileSize);

} // namespace backplane

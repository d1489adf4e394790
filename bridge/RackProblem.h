#pragma once

// A problem found at a line of the rack file, for the one error line that
// refuses the file.

#include <string>

namespace bridge {

struct RackProblem {
    int line;
    std::string text;
};

} // namespace bridge

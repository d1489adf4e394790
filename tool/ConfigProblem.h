#pragma once

// A problem found at a line of a file of the user's settings: what the one
// error line that refuses the file says, "FILE:LINE: problem", is made of it.

#include <toml++/toml.h>

#include <string>

namespace tool {

struct ConfigProblem {
    int line;
    std::string text;
};

// The line (from 1) where the node was written.
inline int LineOf(const toml::node& node)
{
    return static_cast<int>(node.source().begin.line);
}

inline ConfigProblem ProblemAt(const toml::node& node, std::string text)
{
    return ConfigProblem{LineOf(node), std::move(text)};
}

} // namespace tool

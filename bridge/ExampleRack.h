#pragma once

// Where the example rack file is for the zelbridge that runs, to point a
// user without a rack file at it: installed, in zelsdk-tools' documentation
// folder under the prefix the program runs from; in a build tree, beside
// the program, where the build copies it.

#include <string>

namespace bridge {

// The first of the two places that holds the file; the installed one when
// neither does (a system that leaves out documentation files).
std::string ExampleRackPath();

} // namespace bridge

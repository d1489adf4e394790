#pragma once

// Whether an endpoint as a rack file gives it can be one, checked when the
// file is read so that a mistake is named at its line rather than met later
// as a link that never comes up.

#include <optional>
#include <string>

namespace bridge {

// Why the device is no serial line the bridge could use, as the end of a
// sentence that starts with its name (": No such file or directory", " is
// not a serial line (a terminal device)"); nullopt when it is one.
std::optional<std::string> SerialLineProblem(const std::string& device);

// Why the host cannot be given to the TCP link as it is ("host \"...\" has
// a port in it: give it as port = 502"); nullopt for an address or a name
// alone.
std::optional<std::string> HostProblem(const std::string& host);

} // namespace bridge

#include "EndpointChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bridge {

// The device is opened to ask (without becoming the controlling terminal,
// without waiting for a modem), as a character device such as /dev/null
// would pass every other test.
std::optional<std::string> SerialLineProblem(const std::string& device)
{
    struct stat status {};
    if (::stat(device.c_str(), &status) != 0)
        return std::string(": ") + std::strerror(errno);
    if (!S_ISCHR(status.st_mode))
        return std::string(" is not a character device");
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string(" cannot be opened: ") + std::strerror(errno) +
               (errno == EACCES ? " (on Debian, the dialout group may use serial lines)" : "");
    termios settings{};
    bool terminal = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    if (!terminal)
        return std::string(" is not a serial line (a terminal device)");
    return std::nullopt;
}

// A host given as "ADDRESS:PORT" or "[IPV6]:PORT" would be looked up as a
// name and fail with an address that misleads; an IPv6 address alone has
// two colons or more and stays as it is.
std::optional<std::string> HostProblem(const std::string& host)
{
    std::size_t colon = host.rfind(':');
    bool bracketed = host.starts_with('[');
    if (!bracketed && (colon == std::string::npos || host.find(':') != colon))
        return std::nullopt;
    std::size_t closing = host.rfind(']');
    bool portAfter = colon != std::string::npos && (closing == std::string::npos || colon > closing);
    std::string port = portAfter ? host.substr(colon + 1) : "";
    std::string hint = port.empty() ? "" : ": give it as port = " + port;
    if (bracketed)
        return "host \"" + host + "\" must be the address alone, an IPv6 one without brackets" + hint;
    return "host \"" + host + "\" has a port in it" + hint;
}

} // namespace bridge

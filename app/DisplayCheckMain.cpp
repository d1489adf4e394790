// The panel's check for a display on its own, built in a second with no
// Qt: scripts/run-panel runs it before it builds the panel, which takes
// minutes, to say at once what the panel would say. Exit status: 0 with a
// display; 1, saying so, without one.

#include "DisplayCheck.h"

#include <cstdio>
#include <optional>
#include <string>

int main()
{
    std::optional<std::string> message = NoDisplayMessage();
    if (!message)
        return 0;
    std::fprintf(stderr, "iopanel: %s\n", message->c_str());
    return 1;
}

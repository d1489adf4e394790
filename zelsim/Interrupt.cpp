#include "Interrupt.h"

#include "CheckedOutput.h"
#include "Die.h"
#include "InterruptibleStdout.h"
#include "StopSignals.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace zelsim {

int RunUntilInterrupted(std::chrono::milliseconds period, const std::function<void()>& round)
{
    tool::StopSignals stop = tool::StopSignals::WatchOrDie();
    // What the stop cuts short is dropped, not reported: ending was asked for.
    tool::InterruptibleStdout output(stop);
    for (;;) {
        round();
        int error = tool::FlushOutput();
        if (stop.Wait(std::chrono::milliseconds(0)))
            break;
        if (error != 0)
            tool::DieOutputFailed(error);
        if (stop.Wait(period))
            break;
    }
    return EXIT_SUCCESS;
}

} // namespace zelsim

/*
 * Checks the file before each beat, so that no beat follows a check that found it left; a stop
 * signal ends the loop after a beat.
 */
#include "RunUntilStopped.h"

namespace service {

std::optional<std::string> RunUntilStopped(const tool::StopSignals& stop, const BackplaneWatch& watch,
                                           std::chrono::milliseconds period, const std::function<void()>& beat)
{
    do {
        if (std::optional<std::string> left = watch.FileLeft())
            return left;
        beat();
    } while (!stop.Wait(period));
    return std::nullopt;
}

} // namespace service

#include "Interrupt.h"

#include <csignal>
#include <ctime>

namespace zelsim {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void NoteInterrupt(int)
{
    interrupted = 1;
}

} // namespace

void StopOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted()
{
    return interrupted != 0;
}

void PauseMilliseconds(int milliseconds)
{
    struct timespec pause {
        milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L
    };
    nanosleep(&pause, nullptr);
}

} // namespace zelsim

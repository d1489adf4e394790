#pragma once

// Waiting for a state with a deadline rather than sleeping for a guess.

#include <chrono>
#include <functional>
#include <thread>

// Polls until done, every 2 ms; false once the limit has passed.
inline bool Within(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

#pragma once

// A child process killed in the middle of its changes, for the kill tests:
// it runs a step in a loop until it is killed.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <random>
#include <thread>

// Forks a child that runs the step in a loop until it is killed, waits
// until it is well into its loop, lets it run for a random moment more,
// and kills it.
inline void KillMidLoop(const std::function<void()>& step, std::mt19937& random)
{
    auto* steps = static_cast<std::atomic<std::uint32_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<std::uint32_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(steps, MAP_FAILED);
    new (steps) std::atomic<std::uint32_t>(0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) {
            step();
            steps->fetch_add(1, std::memory_order_relaxed);
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (steps->load() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::munmap(steps, sizeof(std::atomic<std::uint32_t>));
}

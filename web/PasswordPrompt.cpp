/*
 * Takes both entries through one helper before judging either, then checks in a fixed order:
 * something read, both alike, long enough. The helper turns echo off only around its own read.
 * Prompts go to stderr, which leaves standard output free.
 */
#include "PasswordPrompt.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace web {

namespace {

// The message in AskNewPassword spells this number out, so the two change together.
constexpr std::size_t kShortestPassword = 8;

// One line of standard input; on a terminal, with the echo off meanwhile.
std::optional<std::string> ReadSecretLine(const char* prompt)
{
    bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool read = static_cast<bool>(std::getline(std::cin, line));
    // Restored before the result is looked at, so that end of input leaves the terminal echoing
    // too.
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!read)
        return std::nullopt;
    // A line piped in with CRLF endings still has its carriage return after getline; it is no part
    // of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

std::optional<std::string> AskNewPassword(const std::string& user, std::string& problem)
{
    std::string first = "New password for " + user + ": ";
    std::optional<std::string> password = ReadSecretLine(first.c_str());
    std::optional<std::string> again = ReadSecretLine("The same again: ");
    if (!password || !again) {
        problem = "no password was given (it is read twice from standard input)";
        return std::nullopt;
    }
    if (*password != *again) {
        problem = "the two passwords differ";
        return std::nullopt;
    }
    if (password->size() < kShortestPassword) {
        problem = "the password must have at least 8 characters";
        return std::nullopt;
    }
    return password;
}

} // namespace web

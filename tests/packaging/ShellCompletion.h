#pragma once

// The output of command lines run by sh, and what a bash completion
// function offers after the words typed so far, as bash would run it.

#include <array>
#include <cstdio>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// A word for sh, whatever it holds.
inline std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The standard output of a command line, one entry per line.
inline Lines OutputOf(const std::vector<std::string>& command)
{
    std::string line;
    for (const std::string& word : command)
        line += Quoted(word) + " ";
    Lines lines;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    std::string text;
    std::array<char, 4096> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        text += buffer.data();
    ::pclose(pipe);
    std::string entry;
    for (char c : text) {
        if (c != '\n') {
            entry += c;
        } else {
            lines.push_back(entry);
            entry.clear();
        }
    }
    if (!entry.empty())
        lines.push_back(entry);
    return lines;
}

// What the completion function of the script offers for the program after
// the words typed so far (the program's name first); the last word is the
// one being completed.
inline Lines Completions(const char* script, const char* function, const char* program, const Lines& typed)
{
    std::vector<std::string> command{
        "bash",
        "--norc",
        "-c",
        std::string(R"(source "$0" && COMP_WORDS=("${@:2}") && COMP_CWORD=$(($# - 2)) && )") + function +
            R"( "$1" && printf '%s\n' "${COMPREPLY[@]}")",
        script,
        program};
    command.insert(command.end(), typed.begin(), typed.end());
    Lines offered = OutputOf(command);
    std::erase(offered, "");
    return offered;
}

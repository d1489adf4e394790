/*
 * Runs `zelsim trace`, keeps the lines shaped like a change record and compares their texts with
 * what a test wants. Lines of another shape are skipped without an error.
 */
#include "TracedChanges.h"

#include "ZelsimProcess.h"

#include <algorithm>
#include <regex>
#include <sstream>

std::vector<TracedChange> TracedChangesOf(const std::string& traceOutput)
{
    static const std::regex change("^time=[0-9]+\\.[0-9]{6} pid=([0-9]+) tid=([0-9]+) (event=.*)$");
    std::vector<TracedChange> changes;
    std::istringstream lines(traceOutput);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, change))
            changes.push_back({match[1], match[2], match[3]});
    }
    return changes;
}

std::vector<TracedChange> TracedChanges()
{
    return TracedChangesOf(RunZelsim({"trace"}).out);
}

std::vector<std::string> TracedChangeTexts()
{
    std::vector<std::string> texts;
    for (const TracedChange& change : TracedChanges())
        texts.push_back(change.text);
    return texts;
}

bool HoldsInOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted)
{
    auto next = texts.begin();
    for (const std::string& text : wanted) {
        next = std::find(next, texts.end(), text);
        if (next == texts.end())
            return false;
        // Steps past the match, so one text cannot serve two wanted ones: {a, a} is not held by
        // {a, b}, but is by {a, b, a}.
        ++next;
    }
    return true;
}

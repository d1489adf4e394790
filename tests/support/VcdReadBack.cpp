/*
 * Has zelsim draw a diagram, then runs sigrok-cli and vcd2fst on the file and turns sigrok's own
 * VCD output into a list of changes. A failure of a tool becomes text in the result rather than a
 * test assertion, so callers check `read` or the returned complaint first.
 */
#include "VcdReadBack.h"

#include "TestProcess.h"
#include "ZelsimProcess.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

void PrintTo(const VcdChange& change, std::ostream* out)
{
    *out << change.time << " " << change.wire << "=" << change.value;
}

SigrokReading ReadWithSigrok(const std::string& path)
{
    SigrokReading reading;
    TestProcess sigrok({"/usr/bin/sigrok-cli", "-I", "vcd", "-i", path, "-O", "vcd"});
    ProcessResult result = sigrok.Finish(std::chrono::seconds(60));
    // Text on stderr counts as a failure even after exit status 0, since a reader may warn about a
    // file and still accept it.
    if (result.exitCode != 0 || !result.err.empty()) {
        reading.complaint = "sigrok-cli exited " + std::to_string(result.exitCode) + ": " + result.err;
        return reading;
    }
    reading.read = true;
    std::map<std::string, std::string> names;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "$var") {
            std::string type, width, code, name;
            words >> type >> width >> code >> name;
            // The declarations come before the first time line, so each code is known by the time
            // a change uses it.
            names[code] = name;
            reading.wires.push_back(name);
        } else if (!word.empty() && word[0] == '#') {
            std::uint64_t time = std::stoull(word.substr(1));
            reading.lastTime = time;
            // A time line carries its changes with it: `#10 1! 0"` gives two changes at 10, the
            // first character being the value and the rest the wire's code.
            while (words >> word)
                reading.changes.push_back({time, names[word.substr(1)], word[0]});
        }
    }
    return reading;
}

std::vector<std::pair<std::uint64_t, char>> ChangesOf(const SigrokReading& reading, const std::string& wire)
{
    std::vector<std::pair<std::uint64_t, char>> changes;
    for (const VcdChange& change : reading.changes) {
        if (change.wire == wire)
            changes.emplace_back(change.time, change.value);
    }
    return changes;
}

std::string Vcd2fstComplaint(const std::string& path)
{
    std::string fst = path + ".fst";
    TestProcess vcd2fst({"/usr/bin/vcd2fst", path, fst});
    ProcessResult result = vcd2fst.Finish(std::chrono::seconds(60));
    ::unlink(fst.c_str());
    if (result.exitCode == 0 && result.err.empty())
        return "";
    return "vcd2fst exited " + std::to_string(result.exitCode) + ": " + result.err;
}

std::uint64_t OldestRecordTime(const backplane::TraceBatch& trace)
{
    // Starts at the largest value, so that any record's time is smaller; a trace without records
    // gives that value back.
    std::uint64_t oldest = ~std::uint64_t{0};
    if (!trace.events.empty())
        oldest = trace.events.front().time;
    // Looks only at the front of each list, which relies on calls and changes each being in time
    // order.
    if (!trace.changes.empty())
        oldest = std::min(oldest, trace.changes.front().time);
    return oldest;
}

SigrokReading TraceDiagram(const std::string& directory, const std::vector<std::string>& args)
{
    std::string path = directory + "/trace.vcd";
    std::vector<std::string> command{"trace", "--vcd", path};
    command.insert(command.end(), args.begin(), args.end());
    ZelsimResult drawn = RunZelsim(command);
    if (drawn.exitCode != 0)
        return SigrokReading{
            false, "zelsim trace exited " + std::to_string(drawn.exitCode) + ": " + drawn.err, {}, 0, {}};
    SigrokReading reading = ReadWithSigrok(path);
    // vcd2fst runs even when sigrok-cli failed, and its complaint is appended, so a test's message
    // shows both verdicts.
    if (std::string complaint = Vcd2fstComplaint(path); !complaint.empty()) {
        reading.read = false;
        reading.complaint += complaint;
    }
    return reading;
}

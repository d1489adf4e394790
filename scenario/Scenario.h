#pragma once

// A scenario file as read and checked: the rack its cases need, the program
// under test, and the cases, each a list of steps run in order. Every word,
// slot and time in it has been checked against the rack it declares, so a
// run needs no more checks of the file. Each step keeps its line for the
// reports.

#include "Rig.h"
#include "SlotConfig.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace scenario {

// A slot the cases use. The other slots of the rack stay as they are.
struct RackSlot {
    int slot = 0;
    int diChannels = 0;
    int doChannels = 0;
    bool loopback = false;
    // A real module kept in step by zelbridge: the runner checks it is there
    // with these channel counts, and leaves its inputs to the device.
    bool bridged = false;
};

// How the program under test is started for each case and when its steps
// may begin.
struct ProgramLaunch {
    std::vector<std::string> command; // argv; argv[0] found on PATH unless it has a slash
    std::string ready;                // text its stdout shows once it is ready, or ""
    int readyMs = 0;                  // else how long it is given to get ready
    int timeoutMs = 5000;             // the longest wait for the ready text
};

// The words of a slot an expectation can check.
enum class SlotWord { Di, Do, DiHigh, DiLow, DoHigh, DoLow };

struct SlotExpect {
    int slot = 0;
    SlotWord word = SlotWord::Di;
    std::uint32_t value = 0;
    std::uint32_t mask = 0; // the module's channels when the file gives none
};

struct ProgramExpect {
    bool running = true; // else exited
    std::optional<int> code;
};

enum class OutputStream { Either, Stdout, Stderr };

struct OutputExpect {
    std::string text;
    OutputStream stream = OutputStream::Either;
};

struct Expect {
    std::variant<SlotExpect, ProgramExpect, OutputExpect> what;
    int withinMs = 0; // 0: it must hold at once
    int forMs = 0;    // then it must hold throughout this long
};

struct SetDi {
    int slot = 0;
    std::uint32_t word = 0;
};

struct PulseDi {
    int slot = 0;
    std::uint32_t channels = 0;
    int widthMs = 0; // 0: both edges in one step, no reader sees the other level
};

struct WaitMs {
    int ms = 0;
};

struct Fault {
    bool open = false; // uart_Open's fault, which has no slot
    backplane::FaultCall call = backplane::FaultCall::Read;
    int slot = 0;
    bool on = true;
};

struct ClearLatches {
    int slot = 0;
};

struct WriteDo {
    int slot = 0;
    std::uint32_t word = 0;
    std::uint32_t mask = 0; // the channels written; the module's outputs when the file gives none
};

// A wire made, or the wires into some inputs taken off.
struct WireUp {
    backplane::Wire wire;
};

struct Unwire {
    int slot = 0;
    std::uint32_t inputs = 0;
};

struct Stuck {
    int slot = 0;
    bool output = false;
    int channel = 0; // 1-based
    backplane::StuckLevel level = backplane::StuckLevel::High;
};

struct PowerCycle {
    int slot = 0;
    int offMs = 0;
};

struct Watchdog {
    int slot = 0;
    int timeoutMs = 0; // 0: off
    std::uint32_t safe = 0;
};

using StepAction = std::variant<SetDi, PulseDi, WaitMs, Fault, ClearLatches, WriteDo, WireUp, Unwire, Stuck, PowerCycle,
                                Watchdog, Expect>;

struct Step {
    int line = 0;
    StepAction action;
};

struct Case {
    std::string name;
    int line = 0;
    std::vector<Step> steps;
};

struct Scenario {
    std::string path;
    std::string name;
    std::vector<RackSlot> rack;         // in slot order
    std::vector<backplane::Wire> wires; // made after the slots, before each case
    std::optional<ProgramLaunch> program;
    std::vector<Case> cases;

    // The declared slot, or nullptr.
    const RackSlot* Slot(int slot) const;
};

} // namespace scenario

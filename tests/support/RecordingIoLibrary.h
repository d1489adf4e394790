/*
 * Each override first appends its line to the journal and then answers, so a call set to fail is
 * recorded like any other. A test sets the public words and flags before the code under test runs;
 * both reads hand them out through Answer. Open gives out one fixed handle, which Port turns back
 * into a plain word, so journal lines are the same from run to run.
 */
#pragma once

// IoLibrary fake that answers from preset words and results, and records
// every call with its arguments as one line of its journal, in order; the
// fields of a test may note their reads and writes in the same journal.

#include "CallJournal.h"
#include "IoLibrary.h"

#include <cstdint>
#include <string>

class RecordingIoLibrary final : public IoLibrary {
public:
    struct Words {
        std::uint32_t di = 0;
        std::uint32_t doWord = 0;
    };

    // What the fake answers.
    Words current;
    Words highLatch;
    Words lowLatch;
    bool readDioSucceeds = true;
    bool readHighLatchSucceeds = true;
    bool readLowLatchSucceeds = true;
    bool clearSucceeds = true;
    bool writeSucceeds = true;

    // Every call in order, e.g. "ReadDio(port, slot=3, di_total=16, do_total=8)".
    CallJournal journal;

    // No open or closed state is kept: a second Open gives the same handle, and calls after Close
    // are answered as before.
    PortHandle Open(const wchar_t* port) override
    {
        journal.push_back("Open(\"" + Narrow(port) + "\")");
        return handle_;
    }

    bool Close(PortHandle port) override
    {
        journal.push_back("Close(" + Port(port) + ")");
        return true;
    }

    bool ReadDio(PortHandle port, int slot, int diTotal, int doTotal, std::uint32_t& diWord,
                 std::uint32_t& doWord) override
    {
        journal.push_back("ReadDio(" + Port(port) + Target(slot, diTotal, doTotal) + ")");
        return Answer(readDioSucceeds, current, diWord, doWord);
    }

    bool ReadDioLatch(PortHandle port, int slot, int diTotal, int doTotal, LatchType latch, std::uint32_t& diWord,
                      std::uint32_t& doWord) override
    {
        // Any latch value other than High is answered from the low latch; the journal still shows
        // the number passed.
        const bool high = latch == LatchType::High;
        journal.push_back("ReadDioLatch(" + Port(port) + Target(slot, diTotal, doTotal) +
                          ", latch=" + std::to_string(static_cast<int>(latch)) + ")");
        return high ? Answer(readHighLatchSucceeds, highLatch, diWord, doWord)
                    : Answer(readLowLatchSucceeds, lowLatch, diWord, doWord);
    }

    bool ClearDioLatch(PortHandle port, int slot) override
    {
        journal.push_back("ClearDioLatch(" + Port(port) + ", slot=" + std::to_string(slot) + ")");
        return clearSucceeds;
    }

    bool WriteDo(PortHandle port, int slot, int doTotal, std::uint32_t doWord) override
    {
        journal.push_back("WriteDo(" + Port(port) + ", slot=" + std::to_string(slot) +
                          ", do_total=" + std::to_string(doTotal) + ", do_word=" + std::to_string(doWord) + ")");
        return writeSucceeds;
    }

private:
    // On failure the caller's words keep what they held: with words.di = 5 and diWord = 9, a
    // failed read leaves 9.
    static bool Answer(bool succeeds, const Words& words, std::uint32_t& diWord, std::uint32_t& doWord)
    {
        if (succeeds) {
            diWord = words.di;
            doWord = words.doWord;
        }
        return succeeds;
    }

    // A handle's address differs between runs, so a word stands for it; null or a foreign handle
    // shows as "other-port".
    std::string Port(PortHandle port) const { return port == handle_ ? "port" : "other-port"; }

    static std::string Target(int slot, int diTotal, int doTotal)
    {
        return ", slot=" + std::to_string(slot) + ", di_total=" + std::to_string(diTotal) +
               ", do_total=" + std::to_string(doTotal);
    }

    // Needs a terminated, non-null text. Each unit is cut to one char, so only ASCII is sure to
    // come through unchanged.
    static std::string Narrow(const wchar_t* text)
    {
        std::string narrow;
        for (; *text != L'\0'; ++text)
            narrow += static_cast<char>(*text);
        return narrow;
    }

    int handleTarget_ = 0;
    // A member's address is non-null and shared with no other live object.
    PortHandle handle_ = reinterpret_cast<PortHandle>(&handleTarget_);
};

#pragma once

// One ordered record, as lines of text, of everything a panel command does
// through the test fakes: the library calls (RecordingIoLibrary) and the
// field reads, field writes and boxes (MapPanelFields) in the one order they
// happened, so that a test checks the order of all of them in one assertion.

#include <string>
#include <vector>

using CallJournal = std::vector<std::string>;

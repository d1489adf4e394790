#pragma once

// One click of a panel button in the browser: the button's control id and
// every field's text, run through the panel's own command (PanelCommands.h)
// on the library, and what it changed and said, for the page to show.

#include "ControlIds.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

class IoLibrary;

namespace web {

// {"button": 1015, "fields": {"1018": "1", "1000": "16", ...}}: nullopt
// with the problem for anything else.
struct PanelClick {
    ControlId button = 0;
    std::map<ControlId, std::u16string> fields;
};
std::optional<PanelClick> ReadPanelClick(const nlohmann::json& body, std::string& problem);

// The slot the command acts on, read from its field as the command reads it.
int SlotOfClick(const PanelClick& click);

// Runs the button's command; {"fields": {"1002": "5", ...}, "messages":
// ["Read DIO error", ...]}, the fields it set and the boxes it showed.
nlohmann::json RunPanelClick(const PanelClick& click, IoLibrary& library);

// "Read DIO and Latch Value", for the log.
const char* ButtonName(ControlId button);

} // namespace web

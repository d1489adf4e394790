/*
 * Takes a click from JSON to a command and back. ReadPanelClick checks the body and converts the
 * texts to UTF-16, RunPanelClick runs the command against a BrowserPanelFields and turns what that
 * recorded into UTF-8 JSON. The checks are all in the first step, so a click should reach the
 * others only through it.
 */
#include "PanelRequest.h"

#include "BrowserPanelFields.h"
#include "Utf16Text.h"

#include "FieldFormats.h"
#include "PanelCommands.h"
#include "PanelFields.h"

namespace web {

namespace {

bool IsButton(ControlId id)
{
    return id == IDC_READ_DIO_AND_LATCH || id == IDC_CLEAR_DIO_AND_LATCH || id == IDC_WRITE_DO;
}

// The range takes in every id between its two ends, so a control numbered in between becomes a
// field the browser may send.
bool IsField(ControlId id)
{
    return (id >= IDC_TOTAL_DO && id <= IDC_DO_VALUE_HEX) || id == IDC_SLOT;
}

} // namespace

std::optional<PanelClick> ReadPanelClick(const nlohmann::json& body, std::string& problem)
{
    PanelClick click;
    // The order matters: looking up a missing key in a const JSON object is undefined, and
    // get<int> needs a number.
    if (!body.is_object() || !body.contains("button") || !body["button"].is_number_integer() ||
        !IsButton(static_cast<ControlId>(body["button"].get<int>()))) {
        problem = "button must be 1015, 1016 or 1017";
        return std::nullopt;
    }
    click.button = static_cast<ControlId>(body["button"].get<int>());
    if (!body.contains("fields") || !body["fields"].is_object()) {
        problem = "fields must be an object of control ids and texts";
        return std::nullopt;
    }
    for (const auto& [key, text] : body["fields"].items()) {
        int id = std::atoi(key.c_str());
        // atoi also accepts "01000" or "1000x" as 1000; comparing with the number written out
        // again refuses both, so each field has a single spelling.
        if (!IsField(static_cast<ControlId>(id)) || std::to_string(id) != key || !text.is_string()) {
            problem = "field " + key + " is not a text field of the panel";
            return std::nullopt;
        }
        click.fields[static_cast<ControlId>(id)] = Utf16Of(text.get<std::string>());
    }
    return click;
}

int SlotOfClick(const PanelClick& click)
{
    auto slot = click.fields.find(IDC_SLOT);
    // A click without a slot field counts as slot 0.
    if (slot == click.fields.end())
        return 0;
    // Cut to the length of a short field read before parsing, so longer text does not yield a
    // different slot here.
    return ParseDec(std::u16string_view(slot->second).substr(0, PanelFields::ShortReadLength));
}

nlohmann::json RunPanelClick(const PanelClick& click, IoLibrary& library)
{
    // The fields get their own copy of the texts, so the click stays as it was sent.
    BrowserPanelFields fields(click.fields);
    if (click.button == IDC_READ_DIO_AND_LATCH)
        OnReadDioAndLatch(fields, library);
    else if (click.button == IDC_CLEAR_DIO_AND_LATCH)
        OnClearDioAndLatch(fields, library);
    else
        OnWriteDo(fields, library);

    // Both members start as empty containers, so the page finds them even when the command set and
    // said nothing. A field set twice appears once, with its last text.
    nlohmann::json answer{{"fields", nlohmann::json::object()}, {"messages", nlohmann::json::array()}};
    for (const auto& [id, text] : fields.Changed())
        answer["fields"][std::to_string(id)] = Utf8Of(text);
    for (const std::u16string& message : fields.Messages())
        answer["messages"].push_back(Utf8Of(message));
    return answer;
}

const char* ButtonName(ControlId button)
{
    switch (button) {
    case IDC_READ_DIO_AND_LATCH:
        return "Read DIO and Latch Value";
    case IDC_CLEAR_DIO_AND_LATCH:
        return "Clear DIO and Latch Value";
    case IDC_WRITE_DO:
        return "Write DO";
    default:
        return "?";
    }
}

} // namespace web

#pragma once

// PanelFields over a map of texts keyed by control id. Given a journal, it
// notes each read ("Read(1018)"), each write ("Set(1002, 5)") and each box
// ("Box(Read DIO error)") there, in order with whatever else the journal
// records; every box is also kept on its own.

#include "CallJournal.h"
#include "PanelFields.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class MapPanelFields : public PanelFields {
public:
    explicit MapPanelFields(std::map<ControlId, std::u16string> texts = {}, CallJournal* journal = nullptr)
        : texts_(std::move(texts)), journal_(journal)
    {
    }

    std::u16string ReadFieldAll(ControlId id) override
    {
        Note("Read(" + std::to_string(id) + ")");
        return Text(id);
    }

    void SetField(ControlId id, std::u16string_view text) override
    {
        Note("Set(" + std::to_string(id) + ", " + Narrow(text) + ")");
        texts_[id] = std::u16string(text);
    }

    void ShowError(std::u16string_view message) override
    {
        Note("Box(" + Narrow(message) + ")");
        boxes.emplace_back(message);
    }

    // The text of a control; empty for one never written.
    std::u16string Text(ControlId id) const
    {
        auto found = texts_.find(id);
        return found == texts_.end() ? std::u16string() : found->second;
    }

    std::vector<std::u16string> boxes;

private:
    void Note(std::string entry)
    {
        if (journal_ != nullptr)
            journal_->push_back(std::move(entry));
    }

    // The texts the commands write are ASCII.
    static std::string Narrow(std::u16string_view text)
    {
        std::string narrow;
        for (char16_t unit : text)
            narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
        return narrow;
    }

    std::map<ControlId, std::u16string> texts_;
    CallJournal* journal_;
};

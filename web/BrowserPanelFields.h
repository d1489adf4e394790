#pragma once

// The panel's fields as a browser sent them: one more face of the panel's
// commands, beside the dialog. A command reads the texts the operator
// typed, and what it sets and the boxes it shows are sent back for the
// page to show, in the order the command made them.

#include "PanelFields.h"

#include <map>
#include <string>
#include <vector>

namespace web {

class BrowserPanelFields final : public PanelFields {
public:
    explicit BrowserPanelFields(std::map<ControlId, std::u16string> texts) : texts_(std::move(texts)) {}

    std::u16string ReadFieldAll(ControlId id) override;
    void SetField(ControlId id, std::u16string_view text) override;
    // The box is the page's to show; the command goes on at once.
    void ShowError(std::u16string_view message) override;

    // The fields the command set, with their new texts.
    const std::map<ControlId, std::u16string>& Changed() const { return changed_; }
    const std::vector<std::u16string>& Messages() const { return messages_; }

private:
    std::map<ControlId, std::u16string> texts_;
    std::map<ControlId, std::u16string> changed_;
    std::vector<std::u16string> messages_;
};

} // namespace web

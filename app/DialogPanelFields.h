#pragma once

// PanelFields bound to a dialog's controls: field texts are the controls'
// window texts (a combo box's text part for the slot), and errors are the
// platform's message box with the caption "Ostrel" and no owner window.

#include "PanelFields.h"

class CWnd;

class DialogPanelFields final : public PanelFields {
public:
    explicit DialogPanelFields(CWnd& dialog) : dialog_(dialog) {}

    std::u16string ReadFieldAll(ControlId id) override;
    void SetField(ControlId id, std::u16string_view text) override;
    void ShowError(std::u16string_view message) override;

private:
    CWnd& dialog_;
};

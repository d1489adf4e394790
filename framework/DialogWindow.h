#pragma once

// Internal to the framework: the Qt window of a dialog during its modal run,
// drawn from a template. It turns the window's events into the dialog's
// commands: a button click, or Enter while the button has the focus, is
// BN_CLICKED of its id; Escape is IDCANCEL; a request to close the window, or
// its destruction from outside the program, is the caption's OK command, IDOK
// (IDCANCEL for a template without the caption OK button).

#include "DialogTemplate.h"
#include "ExternalDestroyWatch.h"

#include <QDialog>

#include <vector>

class CCmdTarget;

class DialogWindow final : public QDialog {
public:
    DialogWindow(const DialogTemplate& dialogTemplate, CCmdTarget& commands, QWidget* parent);

    // Adds a text to a combo box's list, in sorted position under CBS_SORT;
    // the text part is left as it was.
    void AddString(ControlId id, std::u16string_view text);

    // Gives the keyboard focus to the first control with WS_TABSTOP.
    void FocusFirstTabStop();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* CreateControl(const DialogControl& control);
    void NameLabelledControls();
    // The template position of the control with this id, which must exist.
    std::size_t IndexOf(ControlId id) const;
    void Command(ControlId id);
    // The command that closing the window stands for.
    ControlId CloseCommand() const;

    const DialogTemplate& template_;
    CCmdTarget& commands_;
    // The template's controls, in template order.
    std::vector<QWidget*> controls_;
    ExternalDestroyWatch destroyWatch_{*this, [this] { Command(CloseCommand()); }};
};

#pragma once

// A dialog run modally from a template of the program's resources. DoModal
// draws the window, applies the template's init data in OnInitDialog, and
// runs the dialog's loop until a command ends it. The OK and Cancel commands
// are handled here, once for every dialog: each ends the run with its own id.

#include "CWnd.h"
#include "Messages.h"

class DialogWindow;
struct DialogResource;

class CDialog : public CWnd {
public:
    explicit CDialog(ResourceId templateId, CWnd* parent = nullptr);

    // Runs the dialog until EndDialog; returns the result given to it, or -1
    // when the template is missing and no dialog could be made.
    int DoModal();

    // Ends the modal run with this result once the current command returns.
    void EndDialog(int result);

protected:
    const CommandTable* GetCommandTable() const override;

    static const CommandTable commandTable;

    // Called once the controls exist, before the dialog is shown: applies the
    // template's init data. True gives the keyboard focus to the first tab
    // stop; false leaves the focus where the override put it.
    virtual bool OnInitDialog();

    void OnOK();
    void OnCancel();

private:
    static const CommandEntry commandEntries[];

    ResourceId templateId_;
    CWnd* parent_;
    const DialogResource* resource_ = nullptr;
    DialogWindow* dialogWindow_ = nullptr;
};

/*
 * Runs a dialog as one blocking call. DoModal finds the template, builds a DialogWindow on its own
 * stack and lends it to this object through dialogWindow_ and Attach for as long as exec runs.
 * OnOK and OnCancel, named in the command table, leave that loop through EndDialog.
 */
#include "CDialog.h"

#include "DialogWindow.h"
#include "Resources.h"

#include <cassert>

const CommandEntry CDialog::commandEntries[] = {
    MakeCommand(BN_CLICKED, IDOK, &CDialog::OnOK),
    MakeCommand(BN_CLICKED, IDCANCEL, &CDialog::OnCancel),
};

constinit const CommandTable CDialog::commandTable{&CCmdTarget::commandTable, commandEntries};

CDialog::CDialog(ResourceId templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

const CommandTable* CDialog::GetCommandTable() const
{
    return &commandTable;
}

int CDialog::DoModal()
{
    assert(dialogWindow_ == nullptr && "the dialog is running already");
    resource_ = ModuleResources().FindDialog(templateId_);
    if (resource_ == nullptr)
        return -1;

    DialogWindow window(*resource_->dialog, *this, parent_ != nullptr ? parent_->Window() : nullptr);
    dialogWindow_ = &window;
    Attach(&window);
    // Runs after Attach, so an override can already reach the controls and set icons.
    if (OnInitDialog())
        window.FocusFirstTabStop();
    const int result = window.exec();
    // The window dies with this function, so both pointers to it are cleared first; the next
    // DoModal asserts that they are null.
    Detach();
    dialogWindow_ = nullptr;
    return result;
}

void CDialog::EndDialog(int result)
{
    assert(dialogWindow_ != nullptr && "no modal run to end");
    dialogWindow_->done(result);
}

bool CDialog::OnInitDialog()
{
    for (const DialogInitEntry& entry : resource_->init) {
        assert(entry.message == CB_ADDSTRING && "init data holds only CB_ADDSTRING");
        dialogWindow_->AddString(entry.id, entry.text);
    }
    return true;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

#pragma once

// The program's only window: the modal main dialog, drawn from template 102.
// It routes its three buttons to the panel commands, which reach its fields
// through a PanelFields binding and the module through an IoLibrary. Closing
// is the base dialog's: the caption's OK button and Escape end the run.

#include "CDialog.h"
#include "DialogPanelFields.h"
#include "ZelsdkLibrary.h"

#include <QIcon>

class IoLibrary;

class CIoPanelDlg : public CDialog {
public:
    // A dialog whose commands use the linked zelsdk library.
    explicit CIoPanelDlg(CWnd* parent = nullptr);
    // A dialog whose commands use `library`, which must outlive it.
    explicit CIoPanelDlg(IoLibrary& library, CWnd* parent = nullptr);
    ~CIoPanelDlg() override = default;

protected:
    const CommandTable* GetCommandTable() const override;
    // The base's step (init data: the slot list), then the big and the small
    // window icon.
    bool OnInitDialog() override;

    static const CommandTable commandTable;

private:
    static const CommandEntry commandEntries[];

    void OnReadDioAndLatch();
    void OnClearDioAndLatch();
    void OnWriteDo();

    QIcon icon_;
    ZelsdkLibrary zelsdk_;
    IoLibrary& library_;
    DialogPanelFields fields_{*this};
};

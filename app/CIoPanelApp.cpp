#include "CIoPanelApp.h"

#include "CIoPanelDlg.h"

constinit const CommandTable CIoPanelApp::commandTable{&CWinApp::commandTable, {}};

// The program's one application object.
CIoPanelApp theApp;

const CommandTable* CIoPanelApp::GetCommandTable() const
{
    return &commandTable;
}

bool CIoPanelApp::InitInstance()
{
    // Only a name: the program keeps no settings.
    SetRegistryKey(u"Local AppWizard-Generated Applications");

    CIoPanelDlg dialog;
    SetMainWnd(&dialog);
    dialog.DoModal();
    return false;
}

/*
 * Turns clicks on the dialog's three buttons into panel commands: the command table maps each
 * button to a member handler, which passes the dialog's field binding and its I/O library to a
 * free function. The two constructors differ only in the library those handlers use.
 */
#include "CIoPanelDlg.h"

#include "CWinApp.h"
#include "ControlIds.h"
#include "PanelCommands.h"
#include "Resource.h"

const CommandEntry CIoPanelDlg::commandEntries[] = {
    MakeCommand(BN_CLICKED, IDC_READ_DIO_AND_LATCH, &CIoPanelDlg::OnReadDioAndLatch),
    MakeCommand(BN_CLICKED, IDC_CLEAR_DIO_AND_LATCH, &CIoPanelDlg::OnClearDioAndLatch),
    MakeCommand(BN_CLICKED, IDC_WRITE_DO, &CIoPanelDlg::OnWriteDo),
};

constinit const CommandTable CIoPanelDlg::commandTable{&CDialog::commandTable, commandEntries};

// library_ refers to this object's own zelsdk_, which is declared before it and so already exists
// here.
CIoPanelDlg::CIoPanelDlg(CWnd* parent)
    : CDialog(IDD_IOPANEL_DIALOG, parent), icon_(AfxGetApp()->LoadIcon(IDR_MAINFRAME)), library_(zelsdk_)
{
}

CIoPanelDlg::CIoPanelDlg(IoLibrary& library, CWnd* parent)
    : CDialog(IDD_IOPANEL_DIALOG, parent), icon_(AfxGetApp()->LoadIcon(IDR_MAINFRAME)), library_(library)
{
}

const CommandTable* CIoPanelDlg::GetCommandTable() const
{
    return &commandTable;
}

bool CIoPanelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(icon_, ICON_BIG);
    SetIcon(icon_, ICON_SMALL);
    return true;
}

// The leading :: picks the free function; the plain name would find this member, which takes no
// arguments.
void CIoPanelDlg::OnReadDioAndLatch()
{
    ::OnReadDioAndLatch(fields_, library_);
}

void CIoPanelDlg::OnClearDioAndLatch()
{
    ::OnClearDioAndLatch(fields_, library_);
}

void CIoPanelDlg::OnWriteDo()
{
    ::OnWriteDo(fields_, library_);
}

/*
 * Each table pairs a dialog's own handlers with its base class's table, so ModalOkDialog's chain
 * runs through FormDialog to CDialog.
 */
#include "TestDialogs.h"

const CommandEntry FormDialog::commandEntries[] = {MakeCommand(BN_CLICKED, IDC_GO, &FormDialog::OnGo)};
const CommandTable FormDialog::commandTable{&CDialog::commandTable, commandEntries};

const CommandEntry ModalOkDialog::commandEntries[] = {MakeCommand(BN_CLICKED, IDOK, &ModalOkDialog::OnOK)};
const CommandTable ModalOkDialog::commandTable{&FormDialog::commandTable, commandEntries};

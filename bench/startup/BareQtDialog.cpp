// The start-up baseline: a plain QDialog holding the panel's 35 widgets, with
// the same texts, font and pixel geometry, made straight from the panel's
// dialog template with no framework around it (no application object,
// command tables, icons or accessible names), and run modally.

#include "DialogUnits.h"
#include "QtText.h"
#include "Resource.h"
#include "Resources.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QWidget* MakeWidget(const DialogControl& control, QDialog& dialog)
{
    switch (control.kind) {
    case ControlKind::Label:
        return new QLabel(ToQString(control.text), &dialog);
    case ControlKind::Edit:
        return new QLineEdit(&dialog);
    case ControlKind::Button:
        return new QPushButton(ToQString(control.text), &dialog);
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(&dialog);
        combo->setEditable(true);
        combo->addItems({"1", "2", "3", "4", "5", "6", "7"});
        return combo;
    }
    }
    return nullptr;
}

} // namespace

int main(int, char** argv)
{
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    const DialogTemplate& form = *ModuleResources().FindDialog(IDD_IOPANEL_DIALOG)->dialog;
    QDialog dialog;
    dialog.setWindowTitle(ToQString(form.caption));
    dialog.setFont(DialogFontFor(form.font));
    const QSize baseUnits = DialogBaseUnits(dialog.font());
    dialog.resize(DialogUnitsToPixels({0, 0, form.width, form.height}, baseUnits).size());
    for (const DialogControl& control : form.controls)
        MakeWidget(control, dialog)->setGeometry(DialogUnitsToPixels(control.rect, baseUnits));
    dialog.exec();
    return 0;
}

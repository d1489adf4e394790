/*
 * Shows a Qt message box on the stack and blocks in exec until it is dismissed, by whatever means,
 * so the result is IDOK each time.
 */
#include "MessageBox.h"

#include "CWnd.h"
#include "QtText.h"

#include <QMessageBox>

#include <cassert>

int MessageBox(CWnd* owner, std::u16string_view text, std::u16string_view caption, [[maybe_unused]] MessageBoxType type)
{
    assert(type == MB_OK && "only MB_OK boxes are offered");
    QMessageBox box(owner != nullptr ? owner->Window() : nullptr);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(ToQString(caption));
    // Keeps markup characters in the text literal.
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(text));
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

#include "MessageBoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

MessageBoxWatcher::MessageBoxWatcher()
{
    qApp->installEventFilter(this);
}

MessageBoxWatcher::~MessageBoxWatcher()
{
    qApp->removeEventFilter(this);
}

bool MessageBoxWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            boxes.push_back({box->windowTitle(), box->text(), box->textFormat(), box->standardButtons(), box->icon(),
                             box->windowModality(), box->parentWidget() != nullptr});
            // Queued, so it runs once the box's exec() loop is running.
            QTimer::singleShot(0, box, [this, box] { Dismiss(box); });
        }
    }
    return false;
}

void MessageBoxWatcher::Dismiss(QMessageBox* box)
{
    QPointer<QMessageBox> alive(box);
    if (whileShown)
        whileShown();
    if (alive.isNull())
        return;
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->done(0); // a box without OK is recorded; the test checks its buttons
}

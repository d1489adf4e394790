#include "ModalRun.h"

#include "CDialog.h"

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

int RunModal(CDialog& dialog, const std::function<void()>& whileUp)
{
    bool ran = false;
    // The actions are bound to this call: should the run never start, they
    // are dropped with `context` rather than run later.
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        ran = true;
        whileUp();
        if (dialog.Window() != nullptr && dialog.Window()->isVisible())
            dialog.EndDialog(endedByTest);
    });
    const int result = dialog.DoModal();
    EXPECT_TRUE(ran) << "the dialog's modal run never started";
    return result;
}

void ClickControl(QWidget* control)
{
    ASSERT_NE(control, nullptr);
    QWidget* window = control->window();
    ASSERT_NE(window->windowHandle(), nullptr);
    const QPoint centre = control->mapTo(window, control->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
}

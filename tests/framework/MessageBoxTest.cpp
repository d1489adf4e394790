// The message box: its caption, text and lone OK button, and its modality,
// which keeps every other window from taking input while it is up.

#include "MessageBox.h"
#include "MessageBoxWatcher.h"
#include "ModalRun.h"
#include "QtPrinters.h"
#include "TestDialogs.h"

#include <gtest/gtest.h>

namespace {

// MessageBox returns only when its box is closed, so each test sets up a MessageBoxWatcher first,
// which records the box and presses OK. The checks then read the watcher's records, and the second
// test also acts while the box is up.
TEST(MessageBoxTest, ShowsPlainTextCaptionAndOnlyOk)
{
    MessageBoxWatcher watcher;

    EXPECT_EQ(MessageBox(nullptr, u"Read <b>DIO</b> error", u"Ostrel", MB_OK), IDOK);

    ASSERT_EQ(watcher.boxes.size(), 1u);
    const MessageBoxWatcher::Box& box = watcher.boxes[0];
    EXPECT_EQ(box.caption, "Ostrel");
    EXPECT_EQ(box.text, "Read <b>DIO</b> error");
    EXPECT_EQ(box.textFormat, Qt::PlainText) << "the text is shown as it stands";
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.modality, Qt::ApplicationModal);
    EXPECT_FALSE(box.hasOwner);
}

TEST(MessageBoxTest, DialogTakesNoClicksWhileABoxIsUp)
{
    MessageBoxWatcher watcher;
    FormDialog dialog;
    dialog.onGo = [] { MessageBox(nullptr, u"busy", u"Ostrel", MB_OK); };
    bool clickedDuringBox = false;
    watcher.whileShown = [&] {
        // Clicks during the first box only. If the click did get through, it would open another
        // box, and clicking again there would nest without end.
        if (!clickedDuringBox) {
            clickedDuringBox = true;
            ClickControl(dialog.GetDlgItem(IDC_GO));
        }
    };

    RunModal(dialog, [&] { ClickControl(dialog.GetDlgItem(IDC_GO)); });

    EXPECT_TRUE(clickedDuringBox);
    // A single "Go" and a single box show that the second click on the same button was not
    // delivered.
    EXPECT_EQ(dialog.commands, std::vector<std::string>{"Go"});
    EXPECT_EQ(watcher.boxes.size(), 1u);
}

} // namespace

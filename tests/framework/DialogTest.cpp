// A dialog drawn from a template and run modally: the controls, their order
// and geometry, the init data, the label names, keys and clicks routed as
// commands, and the ways a run ends.

#include "DialogUnits.h"
#include "ModalRun.h"
#include "QtPrinters.h"
#include "Resources.h"
#include "TestDialogs.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdint>

#include <ostream>

#include <vector>

namespace {

// Each test runs a dialog through RunModal with a callback that inspects or drives the widgets
// while the modal loop is up, then checks the result and the commands recorded in the dialog
// object. Widgets are reached by id through Control or by template position through
// ControlsInOrder, and only inside the callback, as the window is gone once the run ends. Control
// fails the test for an id without a widget but still returns the null pointer, so it does not
// stop its caller. The ending tests vary how the run stops, and a run that nothing else stops
// gives endedByTest.
QWidget* Control(CWnd& dialog, ControlId id)
{
    QWidget* control = dialog.GetDlgItem(id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

// Takes direct children only, so the line edit inside a combo box is not counted as a control. Qt
// keeps children in creation order unless one is raised or lowered, which lets an index here stand
// for a template position.
std::vector<QWidget*> ControlsInOrder(const CWnd& dialog)
{
    const QList<QWidget*> children = dialog.Window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return {children.begin(), children.end()};
}

// Looks at every top-level widget of the application, so it also notices a window left behind that
// the dialog object no longer points to.
bool AnyTopLevelVisible()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            return true;
    return false;
}

TEST(DialogFormTest, DrawsEachControlAsItsKindWhereTheTemplatePutsIt)
{
    FormDialog dialog;
    RunModal(dialog, [&] {
        const DialogTemplate& form = *ModuleResources().FindDialog(IDD_FORM)->dialog;
        // Taken from the font the window really uses, since the expected pixels must scale with
        // the same font as the controls.
        const QSize baseUnits = DialogBaseUnits(dialog.Window()->font());
        const std::vector<QWidget*> controls = ControlsInOrder(dialog);
        // Guards the indexing below. A failed ASSERT leaves only this callback, after which
        // RunModal still ends the dialog.
        ASSERT_EQ(controls.size(), form.controls.size());

        const char* expectedClasses[] = {"QLabel",    "QLineEdit",   "QLabel",     "QComboBox",
                                         "QLineEdit", "QPushButton", "QPushButton"};
        for (std::size_t index = 0; index < controls.size(); ++index) {
            SCOPED_TRACE(testing::Message() << "control #" << index + 1);
            EXPECT_STREQ(controls[index]->metaObject()->className(), expectedClasses[index]);
            const QRect expected = DialogUnitsToPixels(form.controls[index].rect, baseUnits);
            const QRect actual = controls[index]->geometry();
            EXPECT_EQ(actual.topLeft(), expected.topLeft());
            EXPECT_EQ(actual.width(), expected.width());
            // A combo box's template height includes its dropped list.
            if (form.controls[index].kind != ControlKind::ComboBox) {
                EXPECT_EQ(actual.height(), expected.height());
            }
        }
        // These casts are unchecked and rely on the order in expectedClasses: 0 is a label, 1 and
        // 4 are line edits, 5 is a button.
        EXPECT_EQ(static_cast<QLabel*>(controls[0])->text(), "Name");
        EXPECT_EQ(static_cast<QLineEdit*>(controls[4])->text(), "note");
        EXPECT_EQ(static_cast<QPushButton*>(controls[5])->text(), "Go");
        EXPECT_TRUE(static_cast<QLineEdit*>(controls[1])->hasFrame()) << "WS_BORDER";
        EXPECT_FALSE(static_cast<QLineEdit*>(controls[4])->hasFrame()) << "no WS_BORDER";
    });
}

TEST(DialogFormTest, WindowHasCaptionFontAndFixedSizeOfTemplate)
{
    FormDialog dialog;
    RunModal(dialog, [&] {
        QWidget* window = dialog.Window();
        EXPECT_EQ(window->windowTitle(), "Form");
        EXPECT_EQ(window->font().pointSize(), 8);
        // With base units of 7 by 15, for example, 200 x 7 / 4 = 350 and 100 x 15 / 8 = 187.5 give
        // 350 by 188 pixels.
        const QSize size = DialogUnitsToPixels({0, 0, 200, 100}, DialogBaseUnits(window->font())).size();
        EXPECT_EQ(window->size(), size);
        // Qt has no separate flag for a fixed size; equal minimum and maximum sizes are what stop
        // the user from resizing.
        EXPECT_EQ(window->minimumSize(), size) << "DS_MODALFRAME: not resizable";
        EXPECT_EQ(window->maximumSize(), size) << "DS_MODALFRAME: not resizable";

        const Qt::WindowFlags flags = window->windowFlags();
        // The whole type is compared because Qt::Dialog contains the Qt::Window bit, so testing
        // that bit alone would pass for a dialog type too.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window) << "WS_EX_APPWINDOW: a task bar entry";
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    });
}

TEST(DialogFormTest, TabOrderIsTemplateOrderStartingAtTheFirstTabStop)
{
    FormDialog dialog;
    RunModal(dialog, [&] {
        QWidget* window = dialog.Window();
        QWidget* name = Control(dialog, IDC_NAME);
        EXPECT_EQ(window->focusWidget(), name);

        // The combo box takes focus through its text part.
        auto owner = [&](QWidget* focused) -> QWidget* {
            // A direct child of the window, or null, stands for itself; anything deeper, such as
            // the line edit in a combo box, is replaced by its parent.
            return focused != nullptr && focused->parentWidget() != window ? focused->parentWidget() : focused;
        };
        std::vector<QWidget*> visited;
        QWidget* focused = name;
        // Each step notes the focused control before pressing Tab, so four steps record name,
        // choice, note and Go, and the fourth Tab must lead back to name.
        for (int step = 0; step < 4; ++step) {
            visited.push_back(owner(focused));
            QTest::keyClick(focused, Qt::Key_Tab);
            focused = window->focusWidget();
        }
        const std::vector<QWidget*> expected{name, Control(dialog, IDC_CHOICE), Control(dialog, IDC_NOTE),
                                             Control(dialog, IDC_GO)};
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(owner(focused), name) << "the button without WS_TABSTOP is skipped";
    });
}

TEST(DialogFormTest, InitDataFillsTheSortedListAndLeavesTheTextPartEmpty)
{
    FormDialog dialog;
    RunModal(dialog, [&] {
        auto* choice = static_cast<QComboBox*>(Control(dialog, IDC_CHOICE));
        ASSERT_EQ(choice->count(), 3);
        // The order ignores case: sorting by character code would put "C" before "a".
        EXPECT_EQ(choice->itemText(0), "a");
        EXPECT_EQ(choice->itemText(1), "b");
        EXPECT_EQ(choice->itemText(2), "C");
        EXPECT_TRUE(choice->isEditable());
        // A Qt combo box normally makes its first item current when it is filled, which would show
        // "a" here.
        EXPECT_EQ(choice->currentText(), "");
        EXPECT_EQ(dialog.GetDlgItemText(IDC_CHOICE), u"");
    });
}

TEST(DialogFormTest, LabelsNameTheControlsTheyStandFor)
{
    FormDialog dialog;
    RunModal(dialog, [&] {
        EXPECT_EQ(Control(dialog, IDC_NAME)->accessibleName(), "Name");
        EXPECT_EQ(Control(dialog, IDC_CHOICE)->accessibleName(), "Choice");
        EXPECT_EQ(Control(dialog, IDC_NOTE)->accessibleName(), "") << "no label stands for it";
        const std::vector<QWidget*> controls = ControlsInOrder(dialog);
        // The label is reached by position, and its buddy is the widget that a mnemonic in the
        // label would focus.
        EXPECT_EQ(static_cast<QLabel*>(controls[0])->buddy(), Control(dialog, IDC_NAME));
    });
}

TEST(DialogFormTest, WindowTextOfAComboBoxIsItsTextPart)
{
    FormDialog dialog;
    RunModal(dialog, [&] {
        auto* choice = static_cast<QComboBox*>(Control(dialog, IDC_CHOICE));
        // The keys go to the inner line edit, which is the text part of an editable combo box.
        QTest::keyClicks(choice->lineEdit(), "typed");
        EXPECT_EQ(dialog.GetDlgItemText(IDC_CHOICE), u"typed");
        // By default Qt adds the text of an editable combo box to its list on Return, which would
        // make the count 4.
        QTest::keyClick(choice->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(choice->count(), 3) << "typed text is not added to the list";

        dialog.SetDlgItemText(IDC_CHOICE, u"set");
        EXPECT_EQ(choice->currentText(), "set");
        EXPECT_EQ(choice->count(), 3);
    });
}

TEST(DialogCommandTest, ButtonClickRunsItsCommandThroughTheTable)
{
    FormDialog dialog;
    RunModal(dialog, [&] {
        ClickControl(Control(dialog, IDC_GO));
        ClickControl(Control(dialog, IDC_QUIET));
        EXPECT_TRUE(dialog.Window()->isVisible()) << "a click without a table entry changes nothing";
    });
    // The list belongs to the dialog object, not to its window, so it can still be read after the
    // run. One "Go" shows that the quiet button added nothing.
    EXPECT_EQ(dialog.commands, std::vector<std::string>{"Go"});
}

TEST(DialogCommandTest, EnterInAFieldRunsNoCommand)
{
    FormDialog dialog;
    RunModal(dialog, [&] {
        // A default or autoDefault button can take an Enter typed in another field, so both
        // properties have to be off on both buttons.
        for (ControlId id : {IDC_GO, IDC_QUIET}) {
            auto* button = static_cast<QPushButton*>(Control(dialog, id));
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
        QTest::keyClick(Control(dialog, IDC_NAME), Qt::Key_Return);
        // Qt has separate codes for the main Return key and the keypad Enter key, and each needs
        // its own check.
        QTest::keyClick(Control(dialog, IDC_NAME), Qt::Key_Enter);
        EXPECT_TRUE(dialog.Window()->isVisible());
    });
    EXPECT_TRUE(dialog.commands.empty());
}

TEST(DialogCommandTest, EnterOnAFocusedButtonPressesIt)
{
    FormDialog dialog;
    RunModal(dialog, [&] {
        QWidget* go = Control(dialog, IDC_GO);
        go->setFocus();
        QTest::keyClick(go, Qt::Key_Return);
        QTest::keyClick(go, Qt::Key_Enter);
        QWidget* quiet = Control(dialog, IDC_QUIET);
        quiet->setFocus();
        QTest::keyClick(quiet, Qt::Key_Return);
        EXPECT_TRUE(dialog.Window()->isVisible()) << "Enter on a button without a table entry changes nothing";
    });
    // One "Go" for each of the two key codes, and none for the quiet button.
    EXPECT_EQ(dialog.commands, (std::vector<std::string>{"Go", "Go"}));
}

// What the X server tells the client of a window that another client has
// destroyed (xdotool windowclose), delivered as Qt delivers native events.
// `responseType` with the top bit set is a notice sent by some client instead.
void NotifyDestroyed(xcb_window_t window, std::uint8_t responseType = XCB_DESTROY_NOTIFY)
{
    xcb_destroy_notify_event_t event{};
    event.response_type = responseType;
    // Both fields name the destroyed window: `event` is the window the notice is reported to,
    // `window` the one it is about.
    event.event = event.window = window;
    qintptr result = 0;
    // Hands the event straight to the native event filters in this process, so no X server has to
    // send it.
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
}

// winId() creates the native window if there is none yet. The cast narrows Qt's pointer-sized id
// to the 32-bit id that xcb events carry.
xcb_window_t NativeWindow(const CWnd& dialog)
{
    return static_cast<xcb_window_t>(dialog.Window()->winId());
}

TEST(DialogEndingTest, NoticeOfAnotherWindowOrOneSentByAClientKeepsTheRun)
{
    FormDialog dialog;
    const int result = RunModal(dialog, [&] {
        NotifyDestroyed(NativeWindow(dialog) + 1);
        NotifyDestroyed(NativeWindow(dialog), XCB_DESTROY_NOTIFY | 0x80);
        // Lets queued work run first, so that an ending which is merely delayed would show in the
        // next check.
        QTest::qWait(20);
        EXPECT_TRUE(dialog.Window()->isVisible());
    });
    // Only RunModal's own EndDialog call stopped the run, so neither notice did.
    EXPECT_EQ(result, endedByTest);
}

enum class Ending { EscapeKey, CloseWindow, DestroyedFromOutside, EndDialogSeven };

// One row: the template to run, the way to end it, and the value the run must return.
struct EndingCase {
    const char* name;
    ResourceId templateId;
    Ending ending;
    int result;
};

// Rows print as their names in test listings.
void PrintTo(const EndingCase& row, std::ostream* out)
{
    *out << row.name;
}

class DialogEndingTest : public testing::TestWithParam<EndingCase> {};

TEST_P(DialogEndingTest, EndsTheRunWithTheCommandsResult)
{
    const EndingCase& row = GetParam();
    FormDialog dialog(row.templateId);
    const int result = RunModal(dialog, [&] {
        switch (row.ending) {
        case Ending::EscapeKey:
            // Sent to the focused control, not to the window, so the key has to work from where
            // the user would be typing.
            QTest::keyClick(dialog.Window()->focusWidget(), Qt::Key_Escape);
            break;
        case Ending::CloseWindow:
            dialog.Window()->close();
            break;
        case Ending::DestroyedFromOutside:
            NotifyDestroyed(NativeWindow(dialog));
            // The window may close only after the event loop has turned, so wait up to a second.
            // Returning with the window still visible would make RunModal end the dialog itself.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Window()->isVisible(); }, 1000));
            break;
        case Ending::EndDialogSeven:
            dialog.EndDialog(7);
            break;
        }
    });
    EXPECT_EQ(result, row.result);
    // The dialog object outlives the run, but its window must be gone by now.
    EXPECT_EQ(dialog.Window(), nullptr);
    EXPECT_FALSE(AnyTopLevelVisible());
}

// Escape and the close button differ on IDD_FORM, IDCANCEL against IDOK, while closing IDD_PLAIN
// gives IDCANCEL. The form's IDOK therefore depends on the template, not on closing as such.
INSTANTIATE_TEST_SUITE_P(
    Endings, DialogEndingTest,
    testing::Values(EndingCase{"EscapeIsCancel", IDD_FORM, Ending::EscapeKey, IDCANCEL},
                    EndingCase{"CloseButtonIsTheCaptionOk", IDD_FORM, Ending::CloseWindow, IDOK},
                    EndingCase{"CloseWithoutCaptionOkIsCancel", IDD_PLAIN, Ending::CloseWindow, IDCANCEL},
                    EndingCase{"DestroyedFromOutsideIsTheCaptionOk", IDD_FORM, Ending::DestroyedFromOutside, IDOK},
                    EndingCase{"EndDialogGivesItsResult", IDD_FORM, Ending::EndDialogSeven, 7}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST(DialogEndingTest, CloseGoesThroughTheTableSoADialogCanKeepItsRun)
{
    ModalOkDialog dialog;
    const int result = RunModal(dialog, [&] {
        // Closing runs the dialog's "OK" command, recorded once, and the window stays up. The
        // Escape below is what ends the run, hence IDCANCEL.
        dialog.Window()->close();
        EXPECT_TRUE(dialog.Window()->isVisible());
        QTest::keyClick(dialog.Window()->focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.commands, std::vector<std::string>{"OK"});
}

TEST(DialogEndingTest, MissingTemplateEndsAtOnce)
{
    FormDialog dialog(IDD_MISSING);
    // Called directly because RunModal reports a failure when the modal run never starts, which is
    // the expected outcome here.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(AnyTopLevelVisible());
}

} // namespace

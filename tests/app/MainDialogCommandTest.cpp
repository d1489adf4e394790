// The main dialog's buttons, clicked as the operator clicks them: each runs
// its panel command through the command table, the commands read and write
// the dialog's own fields, and failures come up as "Ostrel" boxes that keep
// the dialog from taking clicks until dismissed.

#include "CIoPanelDlg.h"
#include "ControlIds.h"
#include "MessageBoxWatcher.h"
#include "ModalRun.h"
#include "QtPrinters.h"
#include "RecordingIoLibrary.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <string>
#include <vector>

namespace {

using Calls = CallJournal;

// Runs the dialog against a recording library instead of the real one, so a test can compare the
// exact calls a click caused.
class MainDialogCommandTest : public testing::Test {
protected:
    // Types into a field as the operator does; for the slot, into the
    // combo box's text part.
    void Type(ControlId id, const QString& text)
    {
        QWidget* control = dialog.GetDlgItem(id);
        if (auto* combo = qobject_cast<QComboBox*>(control))
            control = combo->lineEdit();
        // The keys add to the text already there; fields are not cleared first.
        QTest::keyClicks(control, text);
    }

    void Click(ControlId id) { ClickControl(dialog.GetDlgItem(id)); }

    MessageBoxWatcher boxes;
    RecordingIoLibrary library;
    // Declared after the library it is given, so it is constructed later and destroyed earlier
    // than the library.
    CIoPanelDlg dialog{library};
};

// A button and the complete journal that one click on it must leave, in call order.
struct ButtonRow {
    const char* name;
    ControlId button;
    Calls calls;
};

// Rows print as their names in test listings.
void PrintTo(const ButtonRow& row, std::ostream* out)
{
    *out << row.name;
}

class MainDialogButtonTest : public MainDialogCommandTest, public testing::WithParamInterface<ButtonRow> {};

TEST_P(MainDialogButtonTest, ClickRunsItsCommandWithTheOperatorsFields)
{
    RunModal(dialog, [&] {
        Type(IDC_SLOT, "3");
        Type(IDC_TOTAL_DO, "8");
        Type(IDC_TOTAL_DI, "16");
        Type(IDC_DO_WRITE_HEX, "ff");
        Click(GetParam().button);
    });
    // The comparison covers the whole journal, so an extra call, a missing Close or a changed
    // order fails too.
    EXPECT_EQ(library.journal, GetParam().calls);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The typed "ff" arrives as do_word=255, the totals keep their own places (8 outputs, 16 inputs),
// and the read asks for latch=1 before latch=0. Clear passes on the slot alone. Each command opens
// the port and closes it again.
INSTANTIATE_TEST_SUITE_P(
    Buttons, MainDialogButtonTest,
    testing::Values(ButtonRow{"ReadDioAndLatch",
                              IDC_READ_DIO_AND_LATCH,
                              {"Open(\"\")", "ReadDio(port, slot=3, di_total=16, do_total=8)",
                               "ReadDioLatch(port, slot=3, di_total=16, do_total=8, latch=1)",
                               "ReadDioLatch(port, slot=3, di_total=16, do_total=8, latch=0)", "Close(port)"}},
                    ButtonRow{"ClearDioAndLatch",
                              IDC_CLEAR_DIO_AND_LATCH,
                              {"Open(\"\")", "ClearDioLatch(port, slot=3)", "Close(port)"}},
                    ButtonRow{"WriteDo",
                              IDC_WRITE_DO,
                              {"Open(\"\")", "WriteDo(port, slot=3, do_total=8, do_word=255)", "Close(port)"}}),
    [](const testing::TestParamInfo<ButtonRow>& info) { return info.param.name; });

TEST_F(MainDialogCommandTest, SlotPickedFromTheListIsTheSlotRead)
{
    RunModal(dialog, [&] {
        // The index counts from 0, so index 4 is the fifth entry, "5".
        static_cast<QComboBox*>(dialog.GetDlgItem(IDC_SLOT))->setCurrentIndex(4);
        Click(IDC_CLEAR_DIO_AND_LATCH);
    });
    // The outer parentheses keep the commas between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(library.journal, (Calls{"Open(\"\")", "ClearDioLatch(port, slot=5)", "Close(port)"}));
}

// Empty fields count as 0: the command still runs and does not complain about missing input.
TEST_F(MainDialogCommandTest, WriteDoBeforeAnythingElseWritesZeroToSlotZero)
{
    RunModal(dialog, [&] { Click(IDC_WRITE_DO); });
    EXPECT_EQ(library.journal, (Calls{"Open(\"\")", "WriteDo(port, slot=0, do_total=0, do_word=0)", "Close(port)"}));
}

TEST_F(MainDialogCommandTest, ReadFillsTheDialogsValueFields)
{
    // Each pair is the input word, then the output word. The values differ from field to field
    // where possible, so that a word shown in the wrong place is noticed.
    library.current = {0x5, 0xFF};
    library.highLatch = {0x4, 0x80000000};
    library.lowLatch = {0x1, 0x0};
    std::map<ControlId, std::u16string> shown;
    RunModal(dialog, [&] {
        Click(IDC_READ_DIO_AND_LATCH);
        // Relies on the ids from the first to the last field being consecutive. The maps are
        // compared whole, so an id added within this range needs an entry in expected.
        for (ControlId id = IDC_DI_VALUE; id <= IDC_DO_VALUE_HEX; ++id)
            shown[id] = dialog.GetDlgItemText(id);
    });
    // The decimal fields show the word as signed 32-bit, so 0x80000000 becomes -2147483648, while
    // the hex field keeps 0x80000000. The field for the word to write lies in the range too and
    // must stay empty.
    const std::map<ControlId, std::u16string> expected{
        {IDC_DI_VALUE, u"5"},
        {IDC_DO_VALUE, u"255"},
        {IDC_DI_VALUE_HEX, u"0x5"},
        {IDC_DO_VALUE_HEX, u"0xff"},
        {IDC_DI_HIGH_LATCH, u"4"},
        {IDC_DO_HIGH_LATCH, u"-2147483648"},
        {IDC_DI_HIGH_LATCH_HEX, u"0x4"},
        {IDC_DO_HIGH_LATCH_HEX, u"0x80000000"},
        {IDC_DI_LOW_LATCH, u"1"},
        {IDC_DO_LOW_LATCH, u"0"},
        {IDC_DI_LOW_LATCH_HEX, u"0x1"},
        {IDC_DO_LOW_LATCH_HEX, u"0x0"},
        {IDC_DO_WRITE_HEX, u""},
    };
    EXPECT_EQ(shown, expected);
}

TEST_F(MainDialogCommandTest, ClearResetsTheDecimalLatchFieldsOnly)
{
    std::map<ControlId, std::u16string> shown;
    RunModal(dialog, [&] {
        // Puts a 9 into two decimal latch fields and one hex field. After the clear the decimal
        // ones must show 0 and the hex one must still show 9.
        for (ControlId id : {IDC_DI_HIGH_LATCH, IDC_DI_HIGH_LATCH_HEX, IDC_DO_LOW_LATCH})
            Type(id, "9");
        Click(IDC_CLEAR_DIO_AND_LATCH);
        // The two decimal fields left empty are read as well: they must change from empty to 0.
        for (ControlId id :
             {IDC_DI_HIGH_LATCH, IDC_DO_HIGH_LATCH, IDC_DI_LOW_LATCH, IDC_DO_LOW_LATCH, IDC_DI_HIGH_LATCH_HEX})
            shown[id] = dialog.GetDlgItemText(id);
    });
    const std::map<ControlId, std::u16string> expected{
        {IDC_DI_HIGH_LATCH, u"0"}, {IDC_DO_HIGH_LATCH, u"0"},     {IDC_DI_LOW_LATCH, u"0"},
        {IDC_DO_LOW_LATCH, u"0"},  {IDC_DI_HIGH_LATCH_HEX, u"9"},
    };
    EXPECT_EQ(shown, expected);
}

TEST_F(MainDialogCommandTest, FailedReadShowsItsBoxAndTheDialogTakesNoClicksMeanwhile)
{
    library.readDioSucceeds = false;
    // Runs while the box is up and tries to click through to the dialog behind it.
    boxes.whileShown = [&] { Click(IDC_WRITE_DO); };

    RunModal(dialog, [&] { Click(IDC_READ_DIO_AND_LATCH); });

    // Only the first read is set to fail, so the latch reads that follow add no box. The check is
    // fatal because the next line takes element 0.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const MessageBoxWatcher::Box& box = boxes.boxes[0];
    EXPECT_EQ(box.caption, "Ostrel");
    EXPECT_EQ(box.text, "Read DIO error");
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.modality, Qt::ApplicationModal);
    // Without an owner window, it is the application-wide modality that keeps the dialog from
    // taking clicks.
    EXPECT_FALSE(box.hasOwner);
    // The failed read leaves calls of its own in the journal, so the test looks for WriteDo in
    // each entry rather than for an empty journal.
    for (const std::string& call : library.journal)
        EXPECT_EQ(call.find("WriteDo"), std::string::npos) << "a click ran Write DO inside the box's wait";
}

} // namespace

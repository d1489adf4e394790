// The real main dialog against the real libzelsdk.so on a backplane of the
// test's own, with zelsim as the other side of the backplane: inputs set and
// faults injected there show up in the dialog, and what the dialog writes and
// clears shows up there.

#include "CIoPanelDlg.h"
#include "ControlIds.h"
#include "MessageBoxWatcher.h"
#include "ModalRun.h"
#include "QtPrinters.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Longest wait for one zelsim run, so that a hung process fails its test instead of stalling the
// suite.
constexpr int zelsimTimeoutMs = 10000;

// gtest constructs the fixture, dialog included, before it calls SetUp, so ZELSDK_BACKPLANE is not
// yet set while the dialog is constructed. It is set by the time a test body opens the dialog with
// RunModal.
class EndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs against an unusable
        // path.
        ASSERT_TRUE(directory.isValid());
        backplane = directory.filePath("backplane");
        // setenv copies the text, so the temporary made by qPrintable need not outlive this
        // statement.
        setenv("ZELSDK_BACKPLANE", qPrintable(backplane), 1);
    }

    // Runs before the members are destroyed, so the variable is gone before QTemporaryDir removes
    // the directory it names.
    void TearDown() override { unsetenv("ZELSDK_BACKPLANE"); }

    // Runs zelsim on the test's backplane; its output, once it succeeded.
    QString Zelsim(const QStringList& arguments)
    {
        QProcess zelsim;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZELSDK_BACKPLANE", backplane);
        zelsim.setProcessEnvironment(environment);
        zelsim.start(QStringLiteral(ZELSIM_PATH), arguments);
        // False on a timeout and also when the program could not be started. The check below is
        // not fatal, so the test goes on and reports what else differs.
        const bool finished = zelsim.waitForFinished(zelsimTimeoutMs);
        EXPECT_TRUE(finished) << "zelsim " << arguments.join(' ').toStdString();
        EXPECT_EQ(zelsim.exitCode(), 0) << zelsim.readAllStandardError().toStdString();
        // Trimming drops the final line break but also any space at the end, so a search for a
        // field with a space on both sides can only match a field that is not the last one.
        return QString::fromLocal8Bit(zelsim.readAllStandardOutput()).trimmed();
    }

    // Slot 1's state as zelsim shows it, e.g. "... di=0x5 do=0x0 ...".
    QString SlotState(int slot) { return Zelsim({"get", QString::number(slot)}); }

    void Type(ControlId id, const QString& text)
    {
        QWidget* control = dialog.GetDlgItem(id);
        // An editable combo box takes its text through its inner line edit, so the keys have to go
        // there.
        if (auto* combo = qobject_cast<QComboBox*>(control))
            control = combo->lineEdit();
        // Keys are added to what the field already holds; nothing is cleared first. The tests type
        // into each field once.
        QTest::keyClicks(control, text);
    }

    // Fills in the slot and sixteen channels each way. The totals must be typed too, since the
    // fields start empty.
    void ChooseModule(const QString& slot)
    {
        Type(IDC_SLOT, slot);
        Type(IDC_TOTAL_DO, "16");
        Type(IDC_TOTAL_DI, "16");
    }

    void Click(ControlId id) { ClickControl(dialog.GetDlgItem(id)); }

    // To be called from inside the RunModal callback, while the dialog and its controls are up.
    // The result is a map so that a test can compare all fields at once.
    std::map<ControlId, std::u16string> Fields(std::initializer_list<ControlId> ids)
    {
        std::map<ControlId, std::u16string> texts;
        for (ControlId id : ids)
            texts[id] = dialog.GetDlgItemText(id);
        return texts;
    }

    QTemporaryDir directory;
    QString backplane;
    MessageBoxWatcher boxes;
    // Declared last and so destroyed first, while the box watcher and the backplane directory
    // still exist.
    CIoPanelDlg dialog;
};

TEST_F(EndToEndTest, ReadShowsTheInputsSetOnTheBackplane)
{
    Zelsim({"set-di", "1", "0x5"});
    std::map<ControlId, std::u16string> shown;

    RunModal(dialog, [&] {
        ChooseModule("1");
        Click(IDC_READ_DIO_AND_LATCH);
        shown = Fields(
            {IDC_DI_VALUE, IDC_DI_VALUE_HEX, IDC_DI_HIGH_LATCH, IDC_DI_HIGH_LATCH_HEX, IDC_DO_VALUE, IDC_DO_VALUE_HEX});
    });

    // Input word 0x5 shows as 5 in decimal and 0x5 in hex, in the value and the high latch alike.
    // The outputs are 0 because nothing has been written.
    const std::map<ControlId, std::u16string> expected{
        {IDC_DI_VALUE, u"5"}, {IDC_DI_VALUE_HEX, u"0x5"}, {IDC_DI_HIGH_LATCH, u"5"}, {IDC_DI_HIGH_LATCH_HEX, u"0x5"},
        {IDC_DO_VALUE, u"0"}, {IDC_DO_VALUE_HEX, u"0x0"},
    };
    EXPECT_EQ(shown, expected);
    // The dialog reports a failed call with a box, so an empty list means that the calls
    // succeeded.
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EndToEndTest, WriteDoReachesTheOutputsAndReadShowsThemLatched)
{
    std::map<ControlId, std::u16string> shown;

    RunModal(dialog, [&] {
        ChooseModule("1");
        Type(IDC_DO_WRITE_HEX, "ff");
        Click(IDC_WRITE_DO);
        // The spaces on both sides make the match exact: "do=0xff0" would not pass. The state is
        // taken while the dialog is still open, between the write and the read.
        EXPECT_TRUE(SlotState(1).contains(" do=0xff ")) << SlotState(1).toStdString();
        Click(IDC_READ_DIO_AND_LATCH);
        shown = Fields({IDC_DO_VALUE, IDC_DO_VALUE_HEX, IDC_DO_HIGH_LATCH, IDC_DO_HIGH_LATCH_HEX});
    });

    // The typed "ff" is taken as hex: 0xff, or 255 in the decimal fields.
    const std::map<ControlId, std::u16string> expected{
        {IDC_DO_VALUE, u"255"},
        {IDC_DO_VALUE_HEX, u"0xff"},
        {IDC_DO_HIGH_LATCH, u"255"},
        {IDC_DO_HIGH_LATCH_HEX, u"0xff"},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EndToEndTest, ClearEmptiesTheBackplanesLatchesAndResetsTheDecimalLatchFields)
{
    Zelsim({"set-di", "1", "0x5"});
    std::map<ControlId, std::u16string> shown;

    RunModal(dialog, [&] {
        ChooseModule("1");
        // Reading first puts 5 into the decimal high latch field of the inputs, so the 0 expected
        // there afterwards can only come from the clear.
        Click(IDC_READ_DIO_AND_LATCH);
        Click(IDC_CLEAR_DIO_AND_LATCH);
        shown = Fields({IDC_DI_HIGH_LATCH, IDC_DO_HIGH_LATCH, IDC_DI_LOW_LATCH, IDC_DO_LOW_LATCH});
    });

    EXPECT_TRUE(SlotState(1).contains(" di_high=0x0 ")) << SlotState(1).toStdString();
    const std::map<ControlId, std::u16string> expected{
        {IDC_DI_HIGH_LATCH, u"0"}, {IDC_DO_HIGH_LATCH, u"0"}, {IDC_DI_LOW_LATCH, u"0"}, {IDC_DO_LOW_LATCH, u"0"}};
    EXPECT_EQ(shown, expected);
}

// One failing click: zelsim prepares the fault, the button is clicked for the slot, and the boxes
// must come up with these texts in this order.
struct FailureRow {
    const char* name;
    // Empty when the case needs no preparation; zelsim is then not run.
    QStringList setUp; // zelsim arguments
    QString slot;
    ControlId button;
    QStringList boxTexts;
};

// Rows print as their names in test listings.
void PrintTo(const FailureRow& row, std::ostream* out)
{
    *out << row.name;
}

class EndToEndFailureTest : public EndToEndTest, public testing::WithParamInterface<FailureRow> {};

TEST_P(EndToEndFailureTest, FailedCallShowsItsBox)
{
    const FailureRow& row = GetParam();
    if (!row.setUp.isEmpty())
        Zelsim(row.setUp);

    RunModal(dialog, [&] {
        ChooseModule(row.slot);
        Click(row.button);
    });

    QStringList texts;
    for (const MessageBoxWatcher::Box& box : boxes.boxes) {
        texts << box.text;
        EXPECT_EQ(box.caption, "Ostrel");
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
    }
    // Compares the whole list, so a missing, extra or reordered box fails as well as a wrong text.
    EXPECT_EQ(texts, row.boxTexts);
}

// The texts must equal the dialog's letter for letter, spacing included. A read click goes on
// after a failed step: the faults on one step give one box each, while the empty slot 3 fails all
// three steps and gives three.
INSTANTIATE_TEST_SUITE_P(
    Faults, EndToEndFailureTest,
    testing::Values(
        FailureRow{"ReadFault", {"fault", "read", "1", "on"}, "1", IDC_READ_DIO_AND_LATCH, {"Read DIO error"}},
        FailureRow{"HighLatchFault",
                   {"fault", "latch-high", "1", "on"},
                   "1",
                   IDC_READ_DIO_AND_LATCH,
                   {"Read DIO Hight Latcherror"}},
        FailureRow{
            "ClearFault", {"fault", "clear", "1", "on"}, "1", IDC_CLEAR_DIO_AND_LATCH, {"Clear DIO Latch error"}},
        FailureRow{"WriteFault", {"fault", "write", "1", "on"}, "1", IDC_WRITE_DO, {"Write DO error"}},
        FailureRow{"ReadOfAnEmptySlot",
                   {},
                   "3",
                   IDC_READ_DIO_AND_LATCH,
                   {"Read DIO error", "Read DIO Hight Latcherror", "Read DIO Low Latch error"}}),
    [](const testing::TestParamInfo<FailureRow>& info) { return info.param.name; });

} // namespace

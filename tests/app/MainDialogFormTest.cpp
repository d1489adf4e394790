// The main dialog's form: template 102 with its 35 controls as the operator
// sees them, the slot list, the empty fields on first display, the names
// screen readers get, and the window's caption, size and icon.

#include "CIoPanelDlg.h"
#include "CWinApp.h"
#include "ControlIds.h"
#include "DialogUnits.h"
#include "ModalRun.h"
#include "QtPrinters.h"
#include "RecordingIoLibrary.h"
#include "Resource.h"
#include "Resources.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <string>
#include <vector>

namespace {

// What one control must look like. The same rows check the template itself and the widgets built
// from it.
struct FormRow {
    ControlKind kind;
    ControlId id;
    std::u16string_view text; // empty for edit fields and the combo box
    // In dialog units, which become pixels only with the font's base units.
    DialogUnitRect rect;
};

// The form, in template (and tab) order.
const FormRow form[] = {
    {ControlKind::Label, IDC_STATIC, u"slot", {47, 26, 19, 13}},
    {ControlKind::Label, IDC_STATIC, u"DI Value", {34, 54, 38, 14}},
    {ControlKind::Label, IDC_STATIC, u"DI Value(HEX)", {21, 75, 46, 14}},
    {ControlKind::Label, IDC_STATIC, u"DO Value", {34, 97, 39, 14}},
    {ControlKind::Label, IDC_STATIC, u"DO Value(HEX)", {15, 120, 52, 14}},
    {ControlKind::Label, IDC_STATIC, u"DO Value(HEX)", {14, 162, 58, 14}},
    {ControlKind::Label, IDC_STATIC, u"Total DO Channel", {163, 20, 60, 10}},
    {ControlKind::Label, IDC_STATIC, u"Total DI Channel", {164, 37, 56, 12}},
    {ControlKind::Label, IDC_STATIC, u"DI High latch Value", {157, 55, 66, 11}},
    {ControlKind::Label, IDC_STATIC, u"DI High latch Value(HEX)", {143, 75, 84, 14}},
    {ControlKind::Label, IDC_STATIC, u"DO High latch Value", {157, 97, 65, 13}},
    {ControlKind::Label, IDC_STATIC, u"DO High latch Value(HEX)", {139, 119, 85, 18}},
    {ControlKind::Label, IDC_STATIC, u"DI Low latch Value", {315, 56, 64, 14}},
    {ControlKind::Label, IDC_STATIC, u"DI Low latch Value(HEX)", {302, 78, 84, 14}},
    {ControlKind::Label, IDC_STATIC, u"DO Low latch Value", {316, 97, 65, 15}},
    {ControlKind::Label, IDC_STATIC, u"DO Low latch Value(HEX)", {301, 119, 83, 19}},
    {ControlKind::Edit, 1000, u"", {231, 17, 58, 16}},
    {ControlKind::Edit, 1001, u"", {231, 36, 58, 16}},
    {ControlKind::Edit, 1002, u"", {77, 52, 58, 16}},
    {ControlKind::Edit, 1003, u"", {231, 55, 58, 16}},
    {ControlKind::Edit, 1004, u"", {390, 54, 58, 16}},
    {ControlKind::Edit, 1005, u"", {77, 94, 58, 16}},
    {ControlKind::Edit, 1006, u"", {232, 94, 58, 16}},
    {ControlKind::Edit, 1007, u"", {389, 94, 58, 16}},
    {ControlKind::Edit, 1008, u"", {76, 158, 58, 16}},
    {ControlKind::Edit, 1009, u"", {231, 73, 58, 16}},
    {ControlKind::Edit, 1010, u"", {389, 72, 58, 16}},
    {ControlKind::Edit, 1011, u"", {231, 116, 58, 16}},
    {ControlKind::Edit, 1012, u"", {389, 115, 58, 16}},
    {ControlKind::Edit, 1013, u"", {77, 71, 58, 16}},
    {ControlKind::Edit, 1014, u"", {77, 116, 58, 16}},
    {ControlKind::Button, 1015, u"Read DIO and Latch Value", {71, 136, 94, 17}},
    {ControlKind::Button, 1016, u"Clear DIO and Latch Value", {194, 138, 92, 17}},
    {ControlKind::Button, 1017, u"Write DO", {173, 161, 64, 20}},
    {ControlKind::ComboBox, 1018, u"", {74, 22, 61, 54}},
};

// The full style expected of each kind. The template test compares for equality, so a style bit
// added to a single control fails there.
Style StyleOf(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Label:
        return SS_LEFT | WS_GROUP;
    case ControlKind::Edit:
        return WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    case ControlKind::Button:
        return BS_PUSHBUTTON | WS_TABSTOP;
    case ControlKind::ComboBox:
        return CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
    }
    return 0;
}

// The test compares this with the class name in the widget's meta-object, so a subclass with its
// own Q_OBJECT would not match even though qobject_cast accepts it.
const char* QtClassOf(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Label:
        return "QLabel";
    case ControlKind::Edit:
        return "QLineEdit";
    case ControlKind::Button:
        return "QPushButton";
    case ControlKind::ComboBox:
        return "QComboBox";
    }
    return "";
}

// Tries the kinds in turn, since Qt has no common text getter for them.
QString WindowText(QWidget* control)
{
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* button = qobject_cast<QPushButton*>(control))
        return button->text();
    // Whatever is left is taken for a combo box without a check, so only the form's four kinds of
    // control may be passed in.
    return static_cast<QComboBox*>(control)->currentText();
}

// The reference points into the module's resources, so callers neither copy nor free it.
const DialogResource& MainDialogResource()
{
    const DialogResource* resource = ModuleResources().FindDialog(IDD_IOPANEL_DIALOG);
    EXPECT_NE(resource, nullptr);
    return *resource;
}

class MainDialogFormTest : public testing::Test {
protected:
    // Runs `check` on the freshly shown dialog.
    void OnFirstDisplay(const std::function<void()>& check) { RunModal(dialog, check); }

    // Takes direct children only; otherwise the combo box's inner line edit would be counted as a
    // control. Qt returns children in the order they were added, which lets the tests match them
    // to the form rows by index.
    std::vector<QWidget*> Controls() const
    {
        const QList<QWidget*> children = dialog.Window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        return {children.begin(), children.end()};
    }

    RecordingIoLibrary library;
    // Needs the library at construction, hence its place after it. No test here looks at the
    // journal; the library only keeps the dialog off the real one.
    CIoPanelDlg dialog{library};
};

TEST_F(MainDialogFormTest, TemplateHoldsTheFormsControlsInOrder)
{
    const DialogTemplate& dialogTemplate = *MainDialogResource().dialog;
    // Fatal on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(dialogTemplate.controls.size(), std::size(form));
    for (std::size_t index = 0; index < std::size(form); ++index) {
        // Adds the control's position, counted from 1, to each failure message in the loop.
        SCOPED_TRACE(testing::Message() << "control #" << index + 1);
        const DialogControl& control = dialogTemplate.controls[index];
        EXPECT_EQ(control.kind, form[index].kind);
        EXPECT_EQ(control.id, form[index].id);
        EXPECT_TRUE(control.text == form[index].text);
        EXPECT_EQ(control.rect.x, form[index].rect.x);
        EXPECT_EQ(control.rect.y, form[index].rect.y);
        EXPECT_EQ(control.rect.width, form[index].rect.width);
        EXPECT_EQ(control.rect.height, form[index].rect.height);
        EXPECT_EQ(control.style, StyleOf(form[index].kind));
    }
}

TEST_F(MainDialogFormTest, TemplateFrameAndInitData)
{
    const DialogResource& resource = MainDialogResource();
    const DialogTemplate& dialogTemplate = *resource.dialog;
    EXPECT_TRUE(dialogTemplate.caption == u"Ostrel");
    EXPECT_TRUE(dialogTemplate.font.face == u"MS Sans Serif");
    EXPECT_EQ(dialogTemplate.font.pointSize, 8);
    EXPECT_EQ(dialogTemplate.width, 473);
    EXPECT_EQ(dialogTemplate.height, 198);
    // Exact equality here and below: an additional window style fails just as a missing one does.
    EXPECT_EQ(dialogTemplate.style, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    EXPECT_EQ(dialogTemplate.exStyle, WS_EX_CAPTIONOKBTN | WS_EX_APPWINDOW);

    // One entry for each slot; the loop below indexes up to 6 and so must not run with fewer.
    ASSERT_EQ(resource.init.size(), 7u);
    const char16_t* slotTexts[] = {u"1", u"2", u"3", u"4", u"5", u"6", u"7"};
    for (std::size_t index = 0; index < 7; ++index) {
        EXPECT_EQ(resource.init[index].id, IDC_SLOT);
        // Each entry adds one text to the slot list when the dialog is initialised.
        EXPECT_EQ(resource.init[index].message, CB_ADDSTRING);
        EXPECT_TRUE(resource.init[index].text == slotTexts[index]) << "entry " << index;
    }
}

TEST_F(MainDialogFormTest, ShowsEachControlAsItsKindWithItsTextWhereTheTemplatePutsIt)
{
    OnFirstDisplay([&] {
        // Taken from the font the window really uses, so the expected pixels hold whichever font
        // the platform supplies for the template's face.
        const QSize baseUnits = DialogBaseUnits(dialog.Window()->font());
        const std::vector<QWidget*> controls = Controls();
        // The count guards the indexing below. A failure leaves only this callback, not the test
        // function around it.
        ASSERT_EQ(controls.size(), std::size(form));
        for (std::size_t index = 0; index < std::size(form); ++index) {
            SCOPED_TRACE(testing::Message() << "control #" << index + 1);
            const FormRow& row = form[index];
            QWidget* control = controls[index];
            EXPECT_STREQ(control->metaObject()->className(), QtClassOf(row.kind));
            // The labels all share IDC_STATIC, so an id lookup cannot tell them apart; they are
            // checked by position in the child list alone.
            if (row.id != IDC_STATIC) {
                EXPECT_EQ(dialog.GetDlgItem(row.id), control);
            }
            EXPECT_EQ(WindowText(control), QString::fromStdU16String(std::u16string(row.text)));

            const QRect expected = DialogUnitsToPixels(row.rect, baseUnits);
            EXPECT_EQ(control->pos(), expected.topLeft());
            EXPECT_EQ(control->width(), expected.width());
            // The height of a drop-down combo box in a template, 54 here, includes its opened
            // list, so the closed box on screen does not have it.
            if (row.kind != ControlKind::ComboBox) {
                EXPECT_EQ(control->height(), expected.height());
            }
            if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                EXPECT_TRUE(edit->hasFrame());
                EXPECT_FALSE(edit->isReadOnly());
                EXPECT_TRUE(edit->alignment().testFlag(Qt::AlignLeft));
            }
            // With neither property set, Enter in a field does not press any of the three buttons.
            if (auto* button = qobject_cast<QPushButton*>(control)) {
                EXPECT_FALSE(button->isDefault());
                EXPECT_FALSE(button->autoDefault());
            }
        }
    });
}

TEST_F(MainDialogFormTest, FirstDisplayHasEmptyFieldsTheSlotListAndFocusOnTotalDo)
{
    OnFirstDisplay([&] {
        // Depends on the edit fields having consecutive ids from the first to the last one named
        // here.
        for (ControlId id = IDC_TOTAL_DO; id <= IDC_DO_VALUE_HEX; ++id)
            EXPECT_EQ(dialog.GetDlgItemText(id), u"") << "field " << id;

        auto* slot = static_cast<QComboBox*>(dialog.GetDlgItem(IDC_SLOT));
        EXPECT_TRUE(slot->isEditable());
        // The list is filled but no entry is chosen, so the text part starts empty.
        EXPECT_EQ(dialog.GetDlgItemText(IDC_SLOT), u"");
        QStringList items;
        for (int index = 0; index < slot->count(); ++index)
            items << slot->itemText(index);
        // Compares order as well as content; selecting a slot by its index depends on it.
        EXPECT_EQ(items, QStringList({"1", "2", "3", "4", "5", "6", "7"}));

        // Focus starts at the first tab stop in template order. The labels come first but are no
        // tab stops, and the combo box is the last control.
        EXPECT_EQ(dialog.Window()->focusWidget(), dialog.GetDlgItem(IDC_TOTAL_DO));
    });
}

TEST_F(MainDialogFormTest, WindowHasTheCaptionTheTemplateSizeAndTheApplicationIcon)
{
    OnFirstDisplay([&] {
        QWidget* window = dialog.Window();
        EXPECT_EQ(window->windowTitle(), "Ostrel");
        // QWidget::size leaves out the window frame, so the template's 473 by 198 units are
        // compared with the client area.
        EXPECT_EQ(window->size(), DialogUnitsToPixels({0, 0, 473, 198}, DialogBaseUnits(window->font())).size());
        const QList<QSize> sizes = window->windowIcon().availableSizes();
        // Each size exists in three colour depths in the icon group, but here only the presence of
        // the size matters.
        for (int size : {16, 32, 48})
            EXPECT_TRUE(sizes.contains(QSize(size, size))) << size << " pixels";
    });
}

// Notes, at each change of the dialog's window icon, which of its two icons
// are set and how many slots the list holds by then. Showing the window
// repeats the last change, so a repeat is not noted.
class IconChangeJournal final : public QObject {
public:
    // The filter sits on the application and so sees the events of all objects; eventFilter picks
    // out the dialog's window. Construct the journal before the dialog is run, or the first change
    // is missed.
    explicit IconChangeJournal(const CWnd& dialog) : dialog_(dialog) { qApp->installEventFilter(this); }

    // One text for each change, such as "big after 7 slots".
    std::vector<std::string> changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Asks the dialog for its window at each event, so no widget pointer is kept that could go
        // stale.
        if (event->type() == QEvent::WindowIconChange && watched == dialog_.Window()) {
            const auto* slot = static_cast<QComboBox*>(dialog_.GetDlgItem(IDC_SLOT));
            // An icon not yet set is null and adds nothing, so the text shows which of the two
            // were there at that moment.
            std::string change = dialog_.GetIcon(ICON_BIG).isNull() ? "" : "big ";
            change += dialog_.GetIcon(ICON_SMALL).isNull() ? "" : "small ";
            change += "after " + std::to_string(slot->count()) + " slots";
            // Drops a change only if it equals the one just before it; the same state coming back
            // later would be noted again.
            if (changes.empty() || changes.back() != change)
                changes.push_back(change);
        }
        // False passes the event on, so watching does not alter what the dialog does.
        return false;
    }

private:
    // Only a reference, so the dialog must outlive the journal. The fixture's dialog does, as the
    // journal is a local of the test body.
    const CWnd& dialog_;
};

TEST_F(MainDialogFormTest, InitDialogSetsTheBigIconThenTheSmallOneAfterTheSlotList)
{
    IconChangeJournal icons(dialog);
    // Copied out while the dialog is up, to be compared after it has closed.
    QIcon big;
    QIcon small;
    OnFirstDisplay([&] {
        big = dialog.GetIcon(ICON_BIG);
        small = dialog.GetIcon(ICON_SMALL);
    });
    // The first text shows the big icon alone, the second both. With the order swapped the first
    // would read "small after 7 slots", and icons set before the list was filled would show a
    // lower count.
    EXPECT_EQ(icons.changes, (std::vector<std::string>{"big after 7 slots", "big small after 7 slots"}));
    // Copies of one QIcon keep the same cache key, while two icons loaded separately could look
    // alike and still differ in it.
    EXPECT_EQ(big.cacheKey(), small.cacheKey()) << "both are the application's icon 128";
    EXPECT_EQ(big.availableSizes(), AfxGetApp()->LoadIcon(IDR_MAINFRAME).availableSizes());
}

// A field and the label text a screen reader must announce for it.
struct NameRow {
    const char* name;
    ControlId id;
    const char* accessibleName;
};

// Rows print as their names in test listings.
void PrintTo(const NameRow& row, std::ostream* out)
{
    *out << row.name;
}

class MainDialogNameTest : public MainDialogFormTest, public testing::WithParamInterface<NameRow> {};

// Runs once for each row on a fresh dialog, so a wrong name is reported under its own test name.
TEST_P(MainDialogNameTest, FieldCarriesItsLabelAsAccessibleName)
{
    OnFirstDisplay([&] { EXPECT_EQ(dialog.GetDlgItem(GetParam().id)->accessibleName(), GetParam().accessibleName); });
}

// One row for each of the form's sixteen labels. Two fields are both called "DO Value(HEX)", the
// word read and the word to write, so an accessible name does not identify a field by itself; use
// the id.
INSTANTIATE_TEST_SUITE_P(
    Labels, MainDialogNameTest,
    testing::Values(NameRow{"Slot", IDC_SLOT, "slot"}, NameRow{"TotalDo", IDC_TOTAL_DO, "Total DO Channel"},
                    NameRow{"TotalDi", IDC_TOTAL_DI, "Total DI Channel"}, NameRow{"DiValue", IDC_DI_VALUE, "DI Value"},
                    NameRow{"DiValueHex", IDC_DI_VALUE_HEX, "DI Value(HEX)"},
                    NameRow{"DoValue", IDC_DO_VALUE, "DO Value"},
                    NameRow{"DoValueHex", IDC_DO_VALUE_HEX, "DO Value(HEX)"},
                    NameRow{"DoToWriteHasTheSecondDoValueHexLabel", IDC_DO_WRITE_HEX, "DO Value(HEX)"},
                    NameRow{"DiHighLatch", IDC_DI_HIGH_LATCH, "DI High latch Value"},
                    NameRow{"DiHighLatchHex", IDC_DI_HIGH_LATCH_HEX, "DI High latch Value(HEX)"},
                    NameRow{"DoHighLatch", IDC_DO_HIGH_LATCH, "DO High latch Value"},
                    NameRow{"DoHighLatchHex", IDC_DO_HIGH_LATCH_HEX, "DO High latch Value(HEX)"},
                    NameRow{"DiLowLatch", IDC_DI_LOW_LATCH, "DI Low latch Value"},
                    NameRow{"DiLowLatchHex", IDC_DI_LOW_LATCH_HEX, "DI Low latch Value(HEX)"},
                    NameRow{"DoLowLatch", IDC_DO_LOW_LATCH, "DO Low latch Value"},
                    NameRow{"DoLowLatchHex", IDC_DO_LOW_LATCH_HEX, "DO Low latch Value(HEX)"}),
    [](const testing::TestParamInfo<NameRow>& info) { return info.param.name; });

} // namespace

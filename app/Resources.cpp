// The application's resources: the main dialog's template 102 and its init
// data, icon group 128 and the version.

#include "Resources.h"
#include "ControlIds.h"
#include "PanelIcon.h"
#include "ProjectVersion.h"
#include "Resource.h"

namespace {

constexpr Style labelStyle = SS_LEFT | WS_GROUP;
// Without ES_READONLY, the user can type in each of these fields. ES_AUTOHSCROLL lets the text
// grow beyond the visible width.
constexpr Style editStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// No button has BS_DEFPUSHBUTTON, so the template names no default button.
constexpr Style buttonStyle = BS_PUSHBUTTON | WS_TABSTOP;
// CBS_DROPDOWN has a text part that can be typed in, so the slot read back need not be one from
// the list. CBS_SORT orders the entries as text, which for the single digits 1 to 7 is also their
// numeric order.
constexpr Style slotComboStyle = CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;

// The labels share the id IDC_STATIC, so an id cannot single one out; labelFor is what ties a
// label to its field.
constexpr DialogControl Label(std::u16string_view text, DialogUnitRect rect, ControlId labelFor)
{
    return {ControlKind::Label, IDC_STATIC, text, rect, labelStyle, labelFor};
}

constexpr DialogControl Edit(ControlId id, DialogUnitRect rect)
{
    return {ControlKind::Edit, id, u"", rect, editStyle};
}

constexpr DialogControl Button(ControlId id, std::u16string_view text, DialogUnitRect rect)
{
    return {ControlKind::Button, id, text, rect, buttonStyle};
}

// In template order, which is the tab order. Each label names the field to
// its right.
constexpr DialogControl mainDialogControls[] = {
    Label(u"slot", {47, 26, 19, 13}, IDC_SLOT),
    Label(u"DI Value", {34, 54, 38, 14}, IDC_DI_VALUE),
    Label(u"DI Value(HEX)", {21, 75, 46, 14}, IDC_DI_VALUE_HEX),
    Label(u"DO Value", {34, 97, 39, 14}, IDC_DO_VALUE),
    Label(u"DO Value(HEX)", {15, 120, 52, 14}, IDC_DO_VALUE_HEX),
    Label(u"DO Value(HEX)", {14, 162, 58, 14}, IDC_DO_WRITE_HEX),
    Label(u"Total DO Channel", {163, 20, 60, 10}, IDC_TOTAL_DO),
    Label(u"Total DI Channel", {164, 37, 56, 12}, IDC_TOTAL_DI),
    Label(u"DI High latch Value", {157, 55, 66, 11}, IDC_DI_HIGH_LATCH),
    Label(u"DI High latch Value(HEX)", {143, 75, 84, 14}, IDC_DI_HIGH_LATCH_HEX),
    Label(u"DO High latch Value", {157, 97, 65, 13}, IDC_DO_HIGH_LATCH),
    Label(u"DO High latch Value(HEX)", {139, 119, 85, 18}, IDC_DO_HIGH_LATCH_HEX),
    Label(u"DI Low latch Value", {315, 56, 64, 14}, IDC_DI_LOW_LATCH),
    Label(u"DI Low latch Value(HEX)", {302, 78, 84, 14}, IDC_DI_LOW_LATCH_HEX),
    Label(u"DO Low latch Value", {316, 97, 65, 15}, IDC_DO_LOW_LATCH),
    Label(u"DO Low latch Value(HEX)", {301, 119, 83, 19}, IDC_DO_LOW_LATCH_HEX),
    Edit(IDC_TOTAL_DO, {231, 17, 58, 16}),
    Edit(IDC_TOTAL_DI, {231, 36, 58, 16}),
    Edit(IDC_DI_VALUE, {77, 52, 58, 16}),
    Edit(IDC_DI_HIGH_LATCH, {231, 55, 58, 16}),
    Edit(IDC_DI_LOW_LATCH, {390, 54, 58, 16}),
    Edit(IDC_DO_VALUE, {77, 94, 58, 16}),
    Edit(IDC_DO_HIGH_LATCH, {232, 94, 58, 16}),
    Edit(IDC_DO_LOW_LATCH, {389, 94, 58, 16}),
    Edit(IDC_DO_WRITE_HEX, {76, 158, 58, 16}),
    Edit(IDC_DI_HIGH_LATCH_HEX, {231, 73, 58, 16}),
    Edit(IDC_DI_LOW_LATCH_HEX, {389, 72, 58, 16}),
    Edit(IDC_DO_HIGH_LATCH_HEX, {231, 116, 58, 16}),
    Edit(IDC_DO_LOW_LATCH_HEX, {389, 115, 58, 16}),
    Edit(IDC_DI_VALUE_HEX, {77, 71, 58, 16}),
    Edit(IDC_DO_VALUE_HEX, {77, 116, 58, 16}),
    Button(IDC_READ_DIO_AND_LATCH, u"Read DIO and Latch Value", {71, 136, 94, 17}),
    Button(IDC_CLEAR_DIO_AND_LATCH, u"Clear DIO and Latch Value", {194, 138, 92, 17}),
    Button(IDC_WRITE_DO, u"Write DO", {173, 161, 64, 20}),
    // The height includes the dropped list.
    {ControlKind::ComboBox, IDC_SLOT, u"", {74, 22, 61, 54}, slotComboStyle},
};

// The sizes and the control rectangles are in dialog units, which follow the font, so another font
// rescales the whole dialog. DS_SETFONT is the style that makes the font entry count. The slot box
// is the last control and so the last in the tab order, although it sits at the upper left.
constexpr DialogTemplate mainDialog{
    .caption = u"Ostrel",
    .font = {u"MS Sans Serif", 8},
    .width = 473,
    .height = 198,
    .style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .exStyle = WS_EX_CAPTIONOKBTN | WS_EX_APPWINDOW,
    .controls = mainDialogControls,
};

// The slot list, 1 to 7; the text part stays empty.
constexpr DialogInitEntry mainDialogInit[] = {
    {IDC_SLOT, CB_ADDSTRING, u"1"}, {IDC_SLOT, CB_ADDSTRING, u"2"}, {IDC_SLOT, CB_ADDSTRING, u"3"},
    {IDC_SLOT, CB_ADDSTRING, u"4"}, {IDC_SLOT, CB_ADDSTRING, u"5"}, {IDC_SLOT, CB_ADDSTRING, u"6"},
    {IDC_SLOT, CB_ADDSTRING, u"7"},
};

// Ties the id that CIoPanelDlg gives its base class to the template and to the seven strings for
// the slot list.
constexpr DialogResource dialogs[] = {
    {IDD_IOPANEL_DIALOG, &mainDialog, mainDialogInit},
};

// Size in pixels and bits per pixel, each of three sizes at each of three depths. DrawPanelIcon
// asserts that a size is a multiple of 16 and a depth is 4, 8 or 24, so a new entry must keep to
// that.
constexpr IconImageFormat mainIconImages[] = {
    {48, 4}, {32, 4}, {16, 4}, {48, 8}, {32, 8}, {16, 8}, {48, 24}, {32, 24}, {16, 24},
};

// The group stores no pixels, only the formats and the function that draws an image for one of
// them.
constexpr IconGroup iconGroups[] = {
    {IDR_MAINFRAME, mainIconImages, DrawPanelIcon},
};

// The project's version, as the packages carry it.
constexpr VersionNumber projectVersion{project_version::kMajor, project_version::kMinor, project_version::kPatch,
                                       project_version::kTweak};

// Being constexpr, the table is complete before dynamic initialisation starts, so global objects
// such as theApp can use it while they are constructed.
constexpr ResourceTable resources{
    .dialogs = dialogs,
    .iconGroups = iconGroups,
    .version = {.file = projectVersion, .product = projectVersion},
};

} // namespace

// The reference is to static data, which the caller does not own and which stays valid for the
// whole run.
const ResourceTable& ModuleResources()
{
    return resources;
}

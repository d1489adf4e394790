/*
 * Builds the constant tables that ModuleResources hands out by reference. A dialog id leads to a
 * template and its initial list entries, and the icon id to a list of image formats with the
 * function that draws them. The tables build on one another, so each is defined before the one
 * that names it. No pixels are stored: DrawDepth fills each image with the colour DepthColour
 * gives for its depth.
 */
#include "TestResources.h"

#include "Resources.h"

namespace {

// Both labels share IDC_STATIC, so each ends with the id of the field it belongs to. IDC_QUIET is
// the one button without WS_TABSTOP.
constexpr DialogControl formControls[] = {
    {ControlKind::Label, IDC_STATIC, u"Name", {5, 5, 30, 10}, SS_LEFT | WS_GROUP, IDC_NAME},
    {ControlKind::Edit, IDC_NAME, u"", {40, 4, 60, 14}, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {ControlKind::Label, IDC_STATIC, u"Choice", {5, 25, 30, 10}, SS_LEFT | WS_GROUP, IDC_CHOICE},
    {ControlKind::ComboBox, IDC_CHOICE, u"", {40, 24, 60, 50}, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
    {ControlKind::Edit, IDC_NOTE, u"note", {40, 44, 60, 14}, WS_TABSTOP | ES_AUTOHSCROLL},
    {ControlKind::Button, IDC_GO, u"Go", {110, 4, 40, 14}, BS_PUSHBUTTON | WS_TABSTOP},
    {ControlKind::Button, IDC_QUIET, u"Quiet", {110, 24, 40, 14}, BS_PUSHBUTTON},
};

constexpr DialogTemplate form{
    .caption = u"Form",
    .font = {u"MS Sans Serif", 8},
    .width = 200,
    .height = 100,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .exStyle = WS_EX_CAPTIONOKBTN | WS_EX_APPWINDOW,
    .controls = formControls,
};

// Out of order and of mixed case, for the sorted list.
constexpr DialogInitEntry formInit[] = {
    {IDC_CHOICE, CB_ADDSTRING, u"b"},
    {IDC_CHOICE, CB_ADDSTRING, u"C"},
    {IDC_CHOICE, CB_ADDSTRING, u"a"},
};

constexpr DialogControl plainControls[] = {
    {ControlKind::Button, IDC_GO, u"Go", {10, 10, 40, 14}, BS_PUSHBUTTON | WS_TABSTOP},
};

// No DS_SETFONT here, which goes with the empty font.
constexpr DialogTemplate plain{
    .caption = u"Plain",
    .font = {},
    .width = 100,
    .height = 50,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU,
    .exStyle = 0,
    .controls = plainControls,
};

constexpr DialogResource dialogs[] = {
    {IDD_FORM, &form, formInit},
    {IDD_PLAIN, &plain, {}},
};

// Sizes 16 and 32 come in two depths, so only the colour tells which of two equally large images
// was picked: at 32, green for 8 bits and blue for 24.
constexpr IconImageFormat depthImages[] = {{16, 4}, {16, 24}, {32, 8}, {32, 24}, {48, 4}};

QImage DrawDepth(IconImageFormat format)
{
    // The pixels are 32-bit whatever depth is asked for; the depth survives only as the colour.
    QImage image(format.size, format.size, QImage::Format_ARGB32);
    image.fill(DepthColour(format.bitsPerPixel));
    return image;
}

constexpr IconGroup iconGroups[] = {{IDI_DEPTHS, depthImages, DrawDepth}};

constexpr ResourceTable resources{
    .dialogs = dialogs,
    .iconGroups = iconGroups,
    .version = {.file = {2, 5, 0, 7}, .product = {2, 5, 0, 7}},
};

} // namespace

QColor DepthColour(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 4:
        return Qt::red;
    case 8:
        return Qt::green;
    // The 24-bit images land here.
    default:
        return Qt::blue;
    }
}

const ResourceTable& ModuleResources()
{
    return resources;
}

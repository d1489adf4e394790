/*
 * Runs the operator's read, clear and write commands between the dialog's fields and the I/O
 * library. Each handler opens its own port and reads its parameters afresh, so nothing is carried
 * from one command to the next. Numbers come in through ParseDec and ParseHexDo and go out through
 * ShowWords, while a failed library call ends in an error box.
 */
#include "PanelCommands.h"

#include "ControlIds.h"
#include "FieldFormats.h"
#include "IoLibrary.h"
#include "PanelFields.h"

#include <cstdint>
#include <optional>

namespace {

// The four fields that show one pair of DI/DO words, in the order they are
// written.
struct WordFields {
    ControlId diDec;
    ControlId doDec;
    ControlId diHex;
    ControlId doHex;
};

// These initializers are positional and all members share one type, so reordering WordFields would
// send words to the wrong controls without a compile error.
constexpr WordFields currentFields{IDC_DI_VALUE, IDC_DO_VALUE, IDC_DI_VALUE_HEX, IDC_DO_VALUE_HEX};
constexpr WordFields highLatchFields{IDC_DI_HIGH_LATCH, IDC_DO_HIGH_LATCH, IDC_DI_HIGH_LATCH_HEX,
                                     IDC_DO_HIGH_LATCH_HEX};
constexpr WordFields lowLatchFields{IDC_DI_LOW_LATCH, IDC_DO_LOW_LATCH, IDC_DI_LOW_LATCH_HEX, IDC_DO_LOW_LATCH_HEX};

// The decimal latch fields a clear resets, in the order it resets them.
constexpr ControlId clearedFields[] = {IDC_DI_HIGH_LATCH, IDC_DO_HIGH_LATCH, IDC_DI_LOW_LATCH, IDC_DO_LOW_LATCH};

constexpr char16_t readDioError[] = u"Read DIO error";
constexpr char16_t readHighLatchError[] = u"Read DIO Hight Latcherror";
constexpr char16_t readLowLatchError[] = u"Read DIO Low Latch error";
constexpr char16_t clearLatchError[] = u"Clear DIO Latch error";
constexpr char16_t writeDoError[] = u"Write DO error";
constexpr char16_t doValueOutOfRange[] = u"DO value out of range";

// The module the operator chose, as read from the fields.
struct ReadTarget {
    // Values as typed, with no range check here: a blank field gives 0, and a minus sign gives a
    // negative number.
    int slot;
    int diTotal;
    int doTotal;
};

// One word appears in two forms: 0xFFFFFFFF shows as "-1" and as "0xffffffff".
void ShowWords(PanelFields& fields, const WordFields& target, std::uint32_t diWord, std::uint32_t doWord)
{
    fields.SetField(target.diDec, FormatDec(diWord));
    fields.SetField(target.doDec, FormatDec(doWord));
    fields.SetField(target.diHex, FormatHex(diWord));
    fields.SetField(target.doHex, FormatHex(doWord));
}

void ReadCurrent(PanelFields& fields, IoLibrary& library, PortHandle port, const ReadTarget& target)
{
    // These zeros never reach the fields on a failure, since only a successful read is shown.
    std::uint32_t diWord = 0;
    std::uint32_t doWord = 0;
    if (library.ReadDio(port, target.slot, target.diTotal, target.doTotal, diWord, doWord))
        ShowWords(fields, currentFields, diWord, doWord);
    else
        fields.ShowError(readDioError);
}

// The latch type, the fields and the error text must belong together; nothing here checks that the
// caller matched them.
void ReadLatch(PanelFields& fields, IoLibrary& library, PortHandle port, const ReadTarget& target, LatchType latch,
               const WordFields& shownIn, const char16_t* error)
{
    std::uint32_t diWord = 0;
    std::uint32_t doWord = 0;
    if (library.ReadDioLatch(port, target.slot, target.diTotal, target.doTotal, latch, diWord, doWord))
        ShowWords(fields, shownIn, diWord, doWord);
    else
        fields.ShowError(error);
}

} // namespace

void OnReadDioAndLatch(PanelFields& fields, IoLibrary& library)
{
    PortHandle port = library.Open(L"");
    ReadTarget target{};
    // Read once before the first library call, so that all three reads address the same slot and
    // totals.
    target.slot = fields.ReadFieldInt(IDC_SLOT);
    target.doTotal = fields.ReadFieldInt(IDC_TOTAL_DO);
    target.diTotal = fields.ReadFieldInt(IDC_TOTAL_DI);

    ReadCurrent(fields, library, port, target);
    ReadLatch(fields, library, port, target, LatchType::High, highLatchFields, readHighLatchError);
    ReadLatch(fields, library, port, target, LatchType::Low, lowLatchFields, readLowLatchError);
    // Error boxes are modal, so after a failed read the port stays open until the operator has
    // dismissed them.
    library.Close(port);
}

void OnClearDioAndLatch(PanelFields& fields, IoLibrary& library)
{
    PortHandle port = library.Open(L"");
    const int slot = fields.ReadFieldInt(IDC_SLOT);
    if (!library.ClearDioLatch(port, slot)) {
        // Closed ahead of the box, so the port is not held while the operator reads it.
        library.Close(port);
        fields.ShowError(clearLatchError);
        return;
    }
    // Reached only after a successful clear; the zeros are written as text, not read back from the
    // module.
    for (ControlId id : clearedFields)
        fields.SetField(id, u"0");
    library.Close(port);
}

void OnWriteDo(PanelFields& fields, IoLibrary& library)
{
    PortHandle port = library.Open(L"");
    const int slot = fields.ReadFieldInt(IDC_SLOT);
    const int doTotal = fields.ReadFieldInt(IDC_TOTAL_DO);
    // "1F" gives 31 and "-1" gives 0xFFFFFFFF, while "100000000" needs 33 bits and gives no word.
    // Text without hex digits gives 0, which is then written to the outputs like any other word.
    const std::optional<std::uint32_t> doWord = ParseHexDo(fields.ReadFieldAll(IDC_DO_WRITE_HEX));
    if (!doWord) {
        library.Close(port);
        fields.ShowError(doValueOutOfRange);
        return;
    }
    // The result is kept so that the port can be closed before a box is shown.
    const bool written = library.WriteDo(port, slot, doTotal, *doWord);
    library.Close(port);
    if (!written)
        fields.ShowError(writeDoError);
}

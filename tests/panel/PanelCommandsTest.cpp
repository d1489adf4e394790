// The three panel commands against a map of field texts and a recording
// library that share one journal: the order of the port, the field reads, the
// library calls, the field writes and the boxes, and the texts left behind.

#include "PanelCommands.h"

#include "MapPanelFields.h"
#include "RecordingIoLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Ids = std::vector<ControlId>;

// Every value field holding "old", so a test sees which ones a command wrote.
std::map<ControlId, std::u16string> OperatorTexts(std::u16string slot, std::u16string doTotal, std::u16string diTotal)
{
    // These are the only fields that start with text a command would take as input: slot, DO total
    // and DI total.
    std::map<ControlId, std::u16string> texts{{IDC_SLOT, slot}, {IDC_TOTAL_DO, doTotal}, {IDC_TOTAL_DI, diTotal}};
    // The loop counts through the ids as consecutive integers, so it covers every value field only
    // while they stay in one unbroken range. The DO write field lies inside that range and is left
    // out of the map, because it is an input of the write command and not a place where results
    // are shown.
    for (ControlId id = IDC_DI_VALUE; id <= IDC_DO_VALUE_HEX; ++id)
        if (id != IDC_DO_WRITE_HEX)
            texts[id] = u"old";
    return texts;
}

// Concatenates journal parts in the order given. Tests compare the result with the whole journal
// in one go, so an extra, missing or misplaced entry fails the test wherever it occurs.
CallJournal Joined(std::initializer_list<CallJournal> parts)
{
    CallJournal joined;
    for (const CallJournal& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The start of a read on slot 3 with 8 DO and 16 DI: the port opened first,
// then the three fields in the order slot, DO total, DI total.
const CallJournal readOpening{"Open(\"\")", "Read(1018)", "Read(1000)", "Read(1001)"};

// Googletest builds a new fixture for each test, so each one starts with an empty journal and
// fresh texts. The members are initialised in declaration order: the library owns the journal, the
// reference binds to it, and the fields take its address. Moving fields above the other two would
// hand it a reference that is not bound yet.
class PanelCommandTest : public testing::Test {
protected:
    RecordingIoLibrary library;
    CallJournal& journal = library.journal;
    // Slot 3, 8 DO and 16 DI differ from one another, so a total passed in the wrong place shows
    // in the expected call.
    MapPanelFields fields{OperatorTexts(u"3", u"8", u"16"), &journal};
};

// ----- Read DIO and Latch Value -----

TEST_F(PanelCommandTest, ReadShowsAllSixWordsInDecimalAndHex)
{
    // The high bit is set in the second word to pin the sign: the decimal field reads it as a
    // signed 32-bit number, 0x80000001 giving -2147483647, while the hex field shows the bits as
    // they are.
    library.current = {0x5, 0x80000001};
    // The two extremes: zero must appear as "0x0" and not as an empty text, and all bits set must
    // give -1 in decimal and lower-case 0xffffffff in hex.
    library.highLatch = {0x0, 0xFFFFFFFF};
    // 0x10 tells the two formats apart, 16 in decimal and 0x10 in hex; 0x3 checks that hex is not
    // padded with leading zeros.
    library.lowLatch = {0x10, 0x3};

    OnReadDioAndLatch(fields, library);

    // Each read is followed at once by its own four fields, both decimals before both hex texts,
    // before the next read starts. The high latches (latch=1) come before the low ones (latch=0),
    // and the port stays open until the last field is written.
    EXPECT_EQ(journal, Joined({readOpening,
                               {"ReadDio(port, slot=3, di_total=16, do_total=8)", "Set(1002, 5)",
                                "Set(1005, -2147483647)", "Set(1013, 0x5)", "Set(1014, 0x80000001)",
                                "ReadDioLatch(port, slot=3, di_total=16, do_total=8, latch=1)", "Set(1003, 0)",
                                "Set(1006, -1)", "Set(1009, 0x0)", "Set(1011, 0xffffffff)",
                                "ReadDioLatch(port, slot=3, di_total=16, do_total=8, latch=0)", "Set(1004, 16)",
                                "Set(1007, 3)", "Set(1010, 0x10)", "Set(1012, 0x3)", "Close(port)"}}));
}

TEST_F(PanelCommandTest, ReadWithEmptyFieldsPassesZeros)
{
    // A second set of fields on the same journal; the fixture's own fields take no part in this
    // test.
    MapPanelFields empty({}, &journal);
    OnReadDioAndLatch(empty, library);
    // The indices follow from the fixed shape of a successful run: entries 0 to 3 are the opening,
    // 4 is the first read, 5 to 8 its four fields, then the next reads stand at 9 and 14. A change
    // in how many fields a read writes moves them.
    EXPECT_EQ(journal[4], "ReadDio(port, slot=0, di_total=0, do_total=0)");
    EXPECT_EQ(journal[9], "ReadDioLatch(port, slot=0, di_total=0, do_total=0, latch=1)");
    EXPECT_EQ(journal[14], "ReadDioLatch(port, slot=0, di_total=0, do_total=0, latch=0)");
}

// One row of the failure table: which of the three reads fail, and the fields that must therefore
// still hold their old text. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct ReadFailureCase {
    const char* name;
    bool currentFails;
    bool highFails;
    bool lowFails;
    Ids untouched;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing test would print the row as raw bytes.
void PrintTo(const ReadFailureCase& row, std::ostream* out)
{
    *out << row.name;
}

// The parameter comes in through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would add a second Test base.
class ReadFailureTest : public PanelCommandTest, public testing::WithParamInterface<ReadFailureCase> {};

// One read of the command as the journal shows it: the call, then either its
// four fields (words 7 and 9) or its box.
CallJournal ReadStep(const std::string& call, bool fails, const std::string& box, Ids shownIn)
{
    // A failed read leaves two entries and no Set, so shownIn is not looked at here.
    if (fails)
        return {call, "Box(" + box + ")"};
    // shownIn must list the first word's decimal field, the second word's decimal field, then the
    // two hex fields in the same order. {1002, 1005, 1013, 1014} gives Set(1002, 7), Set(1005, 9),
    // Set(1013, 0x7), Set(1014, 0x9).
    return {call, "Set(" + std::to_string(shownIn[0]) + ", 7)", "Set(" + std::to_string(shownIn[1]) + ", 9)",
            "Set(" + std::to_string(shownIn[2]) + ", 0x7)", "Set(" + std::to_string(shownIn[3]) + ", 0x9)"};
}

TEST_P(ReadFailureTest, EachFailedReadShowsItsBoxAndKeepsItsFields)
{
    const ReadFailureCase& failure = GetParam();
    library.readDioSucceeds = !failure.currentFails;
    library.readHighLatchSucceeds = !failure.highFails;
    library.readLowLatchSucceeds = !failure.lowFails;
    // The same two words for all three reads let ReadStep use fixed values; the field ids tell
    // which read they came from. Both are below ten, so their digits are the same in decimal and
    // hex.
    library.current = library.highLatch = library.lowLatch = {7, 9};

    OnReadDioAndLatch(fields, library);

    // All three reads run, each box comes as its read fails, on the same
    // port, which closes once at the end.
    EXPECT_EQ(journal, Joined({readOpening,
                               ReadStep("ReadDio(port, slot=3, di_total=16, do_total=8)", failure.currentFails,
                                        "Read DIO error", {1002, 1005, 1013, 1014}),
                               ReadStep("ReadDioLatch(port, slot=3, di_total=16, do_total=8, latch=1)",
                                        failure.highFails, "Read DIO Hight Latcherror", {1003, 1006, 1009, 1011}),
                               ReadStep("ReadDioLatch(port, slot=3, di_total=16, do_total=8, latch=0)",
                                        failure.lowFails, "Read DIO Low Latch error", {1004, 1007, 1010, 1012}),
                               {"Close(port)"}}));
    // The journal shows that no write was made; this checks the texts themselves, which must be
    // those the fixture put there.
    for (ControlId id : failure.untouched)
        EXPECT_EQ(fields.Text(id), u"old") << "field " << id;
}

// Each read fails alone once, which shows that the other two still run and show their words, and
// then all fail together, which must give three boxes and not just the first.
INSTANTIATE_TEST_SUITE_P(
    Read, ReadFailureTest,
    testing::Values(
        ReadFailureCase{"CurrentOnly", true, false, false, {1002, 1005, 1013, 1014}},
        ReadFailureCase{"HighLatchOnly", false, true, false, {1003, 1006, 1009, 1011}},
        ReadFailureCase{"LowLatchOnly", false, false, true, {1004, 1007, 1010, 1012}},
        ReadFailureCase{
            "AllThree", true, true, true, {1002, 1005, 1013, 1014, 1003, 1006, 1009, 1011, 1004, 1007, 1010, 1012}}),
    [](const testing::TestParamInfo<ReadFailureCase>& info) { return std::string(info.param.name); });

// ----- Clear DIO and Latch Value -----

TEST_F(PanelCommandTest, ClearResetsOnlyTheDecimalLatchFieldsBeforeClosing)
{
    OnClearDioAndLatch(fields, library);

    // Clearing needs the slot alone, so neither total is read. The four zeros are written only
    // after the clear succeeded, and while the port is still open.
    EXPECT_EQ(journal, (CallJournal{"Open(\"\")", "Read(1018)", "ClearDioLatch(port, slot=3)", "Set(1003, 0)",
                                    "Set(1006, 0)", "Set(1004, 0)", "Set(1007, 0)", "Close(port)"}));
    // The hex latch fields (1009 to 1012) and the current values in both formats keep what they
    // showed, although the latches were cleared.
    for (ControlId id : {1009, 1010, 1011, 1012, 1002, 1005, 1013, 1014})
        EXPECT_EQ(fields.Text(id), u"old") << "field " << id;
}

TEST_F(PanelCommandTest, ClearWithEmptySlotPassesSlotZero)
{
    MapPanelFields empty({}, &journal);
    OnClearDioAndLatch(empty, library);
    EXPECT_EQ(journal[2], "ClearDioLatch(port, slot=0)");
    EXPECT_EQ(empty.Text(1003), u"0");
}

TEST_F(PanelCommandTest, FailedClearClosesThePortThenShowsItsBoxAndKeepsTheFields)
{
    library.clearSucceeds = false;

    OnClearDioAndLatch(fields, library);

    // The port is closed before the box is shown, unlike a failed read, whose box comes while the
    // port is still open. The journal has no Set, which is the proof that the fields were kept.
    EXPECT_EQ(journal, (CallJournal{"Open(\"\")", "Read(1018)", "ClearDioLatch(port, slot=3)", "Close(port)",
                                    "Box(Clear DIO Latch error)"}));
}

// ----- Write DO -----

struct WriteCase {
    const char* name;
    std::u16string doText;
    // The word as a number; the journal prints it in decimal, so "0x1F" is expected as do_word=31.
    std::uint32_t written;
};

void PrintTo(const WriteCase& row, std::ostream* out)
{
    *out << row.name;
}

class WriteDoTest : public PanelCommandTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteDoTest, WritesTheScannedWordAndChangesNoField)
{
    // The map has no DI total, and a command that asked for it would show up as an extra Read
    // entry.
    MapPanelFields typed({{IDC_SLOT, u"3"}, {IDC_TOTAL_DO, u"8"}, {IDC_DO_WRITE_HEX, GetParam().doText}}, &journal);

    OnWriteDo(typed, library);

    EXPECT_EQ(journal,
              (CallJournal{"Open(\"\")", "Read(1018)", "Read(1000)", "Read(1008)",
                           "WriteDo(port, slot=3, do_total=8, do_word=" + std::to_string(GetParam().written) + ")",
                           "Close(port)"}));
    EXPECT_EQ(typed.Text(IDC_DO_WRITE_HEX), GetParam().doText);
}

INSTANTIATE_TEST_SUITE_P(Write, WriteDoTest,
                         testing::Values(WriteCase{"EmptyWritesZero", u"", 0}, WriteCase{"Prefixed", u"0x1F", 31},
                                         WriteCase{"Bare", u"1f", 31}, WriteCase{"StopsAtBlank", u"ff 12", 255},
                                         WriteCase{"JunkWritesZero", u"zz", 0},
                                         WriteCase{"ThirtyUnitsCutToNineteen", u"0000000000000000001fffffffffff", 1},
                                         WriteCase{"UnitAboveByteWritesZero", u"\u0141", 0},
                                         WriteCase{"UnitAboveByteEndsTheWord", u"1\u0141", 1}),
                         [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(PanelCommandTest, WriteBeforeAnythingElseWritesZeroToSlotZero)
{
    MapPanelFields empty({}, &journal);
    OnWriteDo(empty, library);
    // Empty fields do not stop the command: the write still goes out, with zero for the slot, the
    // total and the word.
    EXPECT_EQ(journal, (CallJournal{"Open(\"\")", "Read(1018)", "Read(1000)", "Read(1008)",
                                    "WriteDo(port, slot=0, do_total=0, do_word=0)", "Close(port)"}));
}

TEST_F(PanelCommandTest, FailedWriteClosesThePortThenShowsOneBox)
{
    library.writeSucceeds = false;
    MapPanelFields typed({{IDC_SLOT, u"3"}, {IDC_TOTAL_DO, u"8"}, {IDC_DO_WRITE_HEX, u"ff"}}, &journal);

    OnWriteDo(typed, library);

    // The failed call itself is in the journal with its full arguments, so the box stands for a
    // write that was tried and refused by the library.
    EXPECT_EQ(journal,
              (CallJournal{"Open(\"\")", "Read(1018)", "Read(1000)", "Read(1008)",
                           "WriteDo(port, slot=3, do_total=8, do_word=255)", "Close(port)", "Box(Write DO error)"}));
}

TEST_F(PanelCommandTest, DoTextBeyondThirtyTwoBitsWritesNothing)
{
    // Nine hex digits, 33 bits: one more than a DO word holds. Cut to 32 bits it would be written
    // as 0xffffffff and switch on every output.
    MapPanelFields typed({{IDC_SLOT, u"3"}, {IDC_TOTAL_DO, u"8"}, {IDC_DO_WRITE_HEX, u"1ffffffff"}}, &journal);

    OnWriteDo(typed, library);

    // The range is checked after the port is opened and the fields are read, so this path has to
    // close the port too, and does so before its box. No WriteDo entry may appear.
    EXPECT_EQ(journal, (CallJournal{"Open(\"\")", "Read(1018)", "Read(1000)", "Read(1008)", "Close(port)",
                                    "Box(DO value out of range)"}));
}

} // namespace

// The three panel commands against a map of field texts and a recording
// library: the calls made, the fields written or left alone, the boxes shown.

#include "PanelCommands.h"

#include "MapPanelFields.h"
#include "RecordingIoLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using Ids = std::vector<ControlId>;

// Fields that also note each box in the library's call list, so a test sees
// whether a box came before or after the port was closed.
class JournalFields final : public MapPanelFields {
public:
    JournalFields(std::map<ControlId, std::u16string> texts, RecordingIoLibrary& library)
        : MapPanelFields(std::move(texts)), library_(library)
    {
    }

    void ShowError(std::u16string_view message) override
    {
        library_.calls.push_back("box");
        MapPanelFields::ShowError(message);
    }

private:
    RecordingIoLibrary& library_;
};

// Every value field holding "old", so a test sees which ones a command wrote.
std::map<ControlId, std::u16string> OperatorTexts(std::u16string slot, std::u16string doTotal, std::u16string diTotal)
{
    std::map<ControlId, std::u16string> texts{{IDC_SLOT, slot}, {IDC_TOTAL_DO, doTotal}, {IDC_TOTAL_DI, diTotal}};
    for (ControlId id = IDC_DI_VALUE; id <= IDC_DO_VALUE_HEX; ++id)
        if (id != IDC_DO_WRITE_HEX)
            texts[id] = u"old";
    return texts;
}

class PanelCommandTest : public testing::Test {
protected:
    RecordingIoLibrary library;
    JournalFields fields{OperatorTexts(u"3", u"8", u"16"), library};
};

// ----- Read DIO and Latch Value -----

TEST_F(PanelCommandTest, ReadShowsAllSixWordsInDecimalAndHex)
{
    library.current = {0x5, 0x80000001};
    library.highLatch = {0x0, 0xFFFFFFFF};
    library.lowLatch = {0x10, 0x3};

    OnReadDioAndLatch(fields, library);

    EXPECT_EQ(library.calls, (Calls{"Open(\"\")", "ReadDio(port, slot=3, di_total=16, do_total=8)",
                                    "ReadDioLatch(port, slot=3, di_total=16, do_total=8, latch=1)",
                                    "ReadDioLatch(port, slot=3, di_total=16, do_total=8, latch=0)", "Close(port)"}));
    EXPECT_EQ(fields.reads, (Ids{IDC_SLOT, IDC_TOTAL_DO, IDC_TOTAL_DI}));
    EXPECT_EQ(fields.writes, (Ids{1002, 1005, 1013, 1014, 1003, 1006, 1009, 1011, 1004, 1007, 1010, 1012}));
    const std::map<ControlId, std::u16string> shown{
        {1002, u"5"},   {1005, u"-2147483647"}, {1003, u"0"},   {1006, u"-1"},         {1004, u"16"},   {1007, u"3"},
        {1013, u"0x5"}, {1014, u"0x80000001"},  {1009, u"0x0"}, {1011, u"0xffffffff"}, {1010, u"0x10"}, {1012, u"0x3"}};
    for (const auto& [id, text] : shown)
        EXPECT_EQ(fields.Text(id), text) << "field " << id;
    EXPECT_TRUE(fields.boxes.empty());
}

TEST_F(PanelCommandTest, ReadWithEmptyFieldsPassesZeros)
{
    JournalFields empty({}, library);
    OnReadDioAndLatch(empty, library);
    EXPECT_EQ(library.calls[1], "ReadDio(port, slot=0, di_total=0, do_total=0)");
    EXPECT_EQ(library.calls[2], "ReadDioLatch(port, slot=0, di_total=0, do_total=0, latch=1)");
    EXPECT_EQ(library.calls[3], "ReadDioLatch(port, slot=0, di_total=0, do_total=0, latch=0)");
}

struct ReadFailureCase {
    const char* name;
    bool currentFails;
    bool highFails;
    bool lowFails;
    Ids untouched;
    std::vector<std::u16string> boxes;
};

void PrintTo(const ReadFailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReadFailureTest : public PanelCommandTest, public testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadFailureTest, EachFailedReadShowsItsBoxAndKeepsItsFields)
{
    const ReadFailureCase& failure = GetParam();
    library.readDioSucceeds = !failure.currentFails;
    library.readHighLatchSucceeds = !failure.highFails;
    library.readLowLatchSucceeds = !failure.lowFails;
    library.current = library.highLatch = library.lowLatch = {7, 9};

    OnReadDioAndLatch(fields, library);

    EXPECT_EQ(fields.boxes, failure.boxes);
    for (ControlId id : failure.untouched)
        EXPECT_EQ(fields.Text(id), u"old") << "field " << id;
    EXPECT_EQ(fields.writes.size(), 12 - failure.untouched.size());
    // All three reads run, boxes come as each read fails, the port closes once at the end.
    ASSERT_EQ(library.calls.size(), 5 + failure.boxes.size());
    EXPECT_EQ(library.calls.front(), "Open(\"\")");
    EXPECT_EQ(library.calls.back(), "Close(port)");
}

INSTANTIATE_TEST_SUITE_P(
    Read, ReadFailureTest,
    testing::Values(
        ReadFailureCase{"CurrentOnly", true, false, false, {1002, 1005, 1013, 1014}, {u"Read DIO error"}},
        ReadFailureCase{"HighLatchOnly", false, true, false, {1003, 1006, 1009, 1011}, {u"Read DIO Hight Latcherror"}},
        ReadFailureCase{"LowLatchOnly", false, false, true, {1004, 1007, 1010, 1012}, {u"Read DIO Low Latch error"}},
        ReadFailureCase{"AllThree",
                        true,
                        true,
                        true,
                        {1002, 1005, 1013, 1014, 1003, 1006, 1009, 1011, 1004, 1007, 1010, 1012},
                        {u"Read DIO error", u"Read DIO Hight Latcherror", u"Read DIO Low Latch error"}}),
    [](const testing::TestParamInfo<ReadFailureCase>& info) { return std::string(info.param.name); });

TEST_F(PanelCommandTest, ReadBoxComesBeforeTheNextRead)
{
    library.readDioSucceeds = false;
    OnReadDioAndLatch(fields, library);
    EXPECT_EQ(library.calls[2], "box");
    EXPECT_EQ(library.calls[3], "ReadDioLatch(port, slot=3, di_total=16, do_total=8, latch=1)");
}

// ----- Clear DIO and Latch Value -----

TEST_F(PanelCommandTest, ClearResetsOnlyTheDecimalLatchFields)
{
    OnClearDioAndLatch(fields, library);

    EXPECT_EQ(library.calls, (Calls{"Open(\"\")", "ClearDioLatch(port, slot=3)", "Close(port)"}));
    EXPECT_EQ(fields.reads, (Ids{IDC_SLOT}));
    EXPECT_EQ(fields.writes, (Ids{1003, 1006, 1004, 1007}));
    for (ControlId id : {1003, 1006, 1004, 1007})
        EXPECT_EQ(fields.Text(id), u"0") << "field " << id;
    for (ControlId id : {1009, 1010, 1011, 1012, 1002, 1005, 1013, 1014})
        EXPECT_EQ(fields.Text(id), u"old") << "field " << id;
    EXPECT_TRUE(fields.boxes.empty());
}

TEST_F(PanelCommandTest, ClearWithEmptySlotPassesSlotZero)
{
    JournalFields empty({}, library);
    OnClearDioAndLatch(empty, library);
    EXPECT_EQ(library.calls[1], "ClearDioLatch(port, slot=0)");
    EXPECT_EQ(empty.Text(1003), u"0");
}

TEST_F(PanelCommandTest, FailedClearClosesThePortThenShowsItsBoxAndKeepsTheFields)
{
    library.clearSucceeds = false;

    OnClearDioAndLatch(fields, library);

    EXPECT_EQ(library.calls, (Calls{"Open(\"\")", "ClearDioLatch(port, slot=3)", "Close(port)", "box"}));
    EXPECT_EQ(fields.boxes, (std::vector<std::u16string>{u"Clear DIO Latch error"}));
    EXPECT_TRUE(fields.writes.empty());
}

// ----- Write DO -----

struct WriteCase {
    const char* name;
    std::u16string doText;
    std::uint32_t written;
};

void PrintTo(const WriteCase& row, std::ostream* out)
{
    *out << row.name;
}

class WriteDoTest : public PanelCommandTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteDoTest, WritesTheScannedWordAndChangesNoField)
{
    fields.SetField(IDC_DO_WRITE_HEX, GetParam().doText);
    fields.writes.clear();

    OnWriteDo(fields, library);

    EXPECT_EQ(
        library.calls,
        (Calls{"Open(\"\")", "WriteDo(port, slot=3, do_total=8, do_word=" + std::to_string(GetParam().written) + ")",
               "Close(port)"}));
    EXPECT_EQ(fields.reads, (Ids{IDC_SLOT, IDC_TOTAL_DO, IDC_DO_WRITE_HEX}));
    EXPECT_TRUE(fields.writes.empty());
    EXPECT_EQ(fields.Text(IDC_DO_WRITE_HEX), GetParam().doText);
    EXPECT_TRUE(fields.boxes.empty());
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
    JournalFields empty({}, library);
    OnWriteDo(empty, library);
    EXPECT_EQ(library.calls, (Calls{"Open(\"\")", "WriteDo(port, slot=0, do_total=0, do_word=0)", "Close(port)"}));
}

TEST_F(PanelCommandTest, FailedWriteClosesThePortThenShowsOneBox)
{
    library.writeSucceeds = false;
    fields.SetField(IDC_DO_WRITE_HEX, u"ff");

    OnWriteDo(fields, library);

    EXPECT_EQ(library.calls,
              (Calls{"Open(\"\")", "WriteDo(port, slot=3, do_total=8, do_word=255)", "Close(port)", "box"}));
    EXPECT_EQ(fields.boxes, (std::vector<std::u16string>{u"Write DO error"}));
}

TEST_F(PanelCommandTest, DoTextBeyondThirtyTwoBitsWritesNothing)
{
    fields.SetField(IDC_DO_WRITE_HEX, u"1ffffffff");

    OnWriteDo(fields, library);

    EXPECT_EQ(library.calls, (Calls{"Open(\"\")", "Close(port)", "box"}));
    EXPECT_EQ(fields.boxes, (std::vector<std::u16string>{u"DO value out of range"}));
}

} // namespace

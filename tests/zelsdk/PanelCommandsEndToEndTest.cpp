// The panel's three commands through the real library on a temporary
// backplane: what the operator writes reaches the module's outputs, what the
// simulator drives shows in the fields, and an injected fault shows its box.

#include "TempBackplane.h"

#include "ControlIds.h"
#include "FieldFormats.h"
#include "MapPanelFields.h"
#include "PanelCommands.h"
#include "ZelsdkLibrary.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

using backplane::FaultCall;

// Runs the panel's command functions against the real library and compares the fields and boxes
// they leave with the module's state as the simulator side sees it. Input goes into the fields as
// text; a command reads it, opens a port, makes its calls and closes the port, and results come
// back as text or as entries in boxes. The fields start on slot 1, so a test for another module
// must set the slot and both totals before the command runs. Derived fixtures add parameters for
// faults and for modules with unequal sides.
class PanelOnBackplane : public ::testing::Test {
protected:
    // The operator's choice: slot 1 (16 DI / 16 DO in the default rack).
    MapPanelFields fields{{{IDC_SLOT, u"1"}, {IDC_TOTAL_DO, u"16"}, {IDC_TOTAL_DI, u"16"}}};
    ZelsdkLibrary library;
    TempBackplane backplane;

    // The word is hex, with or without 0x. Slot and output total are taken from the fields as they
    // stand.
    void WriteDo(const std::u16string& hex)
    {
        fields.SetField(IDC_DO_WRITE_HEX, hex);
        OnWriteDo(fields, library);
    }
};

// 0x8005 is 32768 + 5 = 32773. Everything rises from zero and nothing falls, so the high latches
// equal the levels and the low latches are 0.
TEST_F(PanelOnBackplane, WrittenOutputsReachTheModuleAndReadBack)
{
    WriteDo(u"0x1F");
    EXPECT_EQ(backplane.Sim().Snapshot(1).levels.doWord, 0x1fu);

    backplane.Sim().SetInputs(1, 0x8005);
    OnReadDioAndLatch(fields, library);

    EXPECT_TRUE(fields.boxes.empty());
    EXPECT_EQ(fields.Text(IDC_DI_VALUE), u"32773");
    EXPECT_EQ(fields.Text(IDC_DI_VALUE_HEX), u"0x8005");
    EXPECT_EQ(fields.Text(IDC_DO_VALUE), u"31");
    EXPECT_EQ(fields.Text(IDC_DO_VALUE_HEX), u"0x1f");
    EXPECT_EQ(fields.Text(IDC_DI_HIGH_LATCH_HEX), u"0x8005");
    EXPECT_EQ(fields.Text(IDC_DO_HIGH_LATCH_HEX), u"0x1f");
    EXPECT_EQ(fields.Text(IDC_DI_LOW_LATCH_HEX), u"0x0");
    EXPECT_EQ(fields.Text(IDC_DO_LOW_LATCH), u"0");
}

// The first write raises bits 31 and 0 and the second drops bit 31, so the high latch shows both
// and the low latch only bit 31. The decimal field shows a word as a signed 32-bit number, which
// turns 0x80000000 into -2147483648.
TEST_F(PanelOnBackplane, LoopbackSlotShowsItsOutputsOnItsInputs)
{
    fields.SetField(IDC_SLOT, u"2");
    fields.SetField(IDC_TOTAL_DO, u"32");
    fields.SetField(IDC_TOTAL_DI, u"32");
    WriteDo(u"80000001");
    WriteDo(u"1");

    OnReadDioAndLatch(fields, library);

    EXPECT_EQ(fields.Text(IDC_DI_VALUE_HEX), u"0x1");
    EXPECT_EQ(fields.Text(IDC_DI_HIGH_LATCH_HEX), u"0x80000001");
    EXPECT_EQ(fields.Text(IDC_DI_LOW_LATCH_HEX), u"0x80000000");
    EXPECT_EQ(fields.Text(IDC_DO_LOW_LATCH), u"-2147483648");
}

TEST_F(PanelOnBackplane, ClearZeroesTheModulesLatchesAndTheFields)
{
    // Eight outputs rise and then fall, so both output latches hold 0xff before the clear.
    WriteDo(u"ff");
    WriteDo(u"0");
    OnReadDioAndLatch(fields, library);
    ASSERT_EQ(fields.Text(IDC_DO_LOW_LATCH), u"255");

    OnClearDioAndLatch(fields, library);

    backplane::SlotSnapshot slot = backplane.Sim().Snapshot(1);
    EXPECT_EQ(slot.highLatches.doWord | slot.lowLatches.doWord, 0u);
    EXPECT_EQ(fields.Text(IDC_DO_HIGH_LATCH), u"0");
    EXPECT_EQ(fields.Text(IDC_DO_LOW_LATCH), u"0");
    // The command zeroes the decimal latch fields; the hex field still holds what the read put
    // there.
    EXPECT_EQ(fields.Text(IDC_DO_LOW_LATCH_HEX), u"0xff");
    EXPECT_TRUE(fields.boxes.empty());
}

TEST_F(PanelOnBackplane, EveryCommandClosesThePortItOpened)
{
    OnReadDioAndLatch(fields, library);
    OnClearDioAndLatch(fields, library);
    WriteDo(u"1");

    int opened = 0;
    int closed = 0;
    // Each comparison adds 0 or 1, and a refused open or close adds nothing. A command opens one
    // port for all its calls, so three commands give three of each.
    for (const backplane::CallEvent& event : backplane.Calls()) {
        opened += event.call == backplane::TracedCall::Open && event.result;
        closed += event.call == backplane::TracedCall::Close && event.result;
    }
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(closed, 3);
}

struct FaultCase {
    const char* name;
    FaultCall fault;
    void (*command)(PanelFields&, IoLibrary&);
    std::u16string box;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const FaultCase& row, std::ostream* out)
{
    *out << row.name;
}

class PanelFault : public PanelOnBackplane, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PanelFault, ShowsItsBox)
{
    fields.SetField(IDC_DO_WRITE_HEX, u"3");
    backplane.Sim().SetFault(1, GetParam().fault, true);

    GetParam().command(fields, library);

    // The whole list is compared, so a second box would fail the row too: one faulted call in the
    // read command adds its own box and no other.
    EXPECT_EQ(fields.boxes, std::vector<std::u16string>{GetParam().box});
}

// The box texts must match the commands' letter for letter, spelling and spacing included.
INSTANTIATE_TEST_SUITE_P(
    Faults, PanelFault,
    ::testing::Values(FaultCase{"Read", FaultCall::Read, OnReadDioAndLatch, u"Read DIO error"},
                      FaultCase{"HighLatch", FaultCall::LatchHigh, OnReadDioAndLatch, u"Read DIO Hight Latcherror"},
                      FaultCase{"LowLatch", FaultCall::LatchLow, OnReadDioAndLatch, u"Read DIO Low Latch error"},
                      FaultCase{"Clear", FaultCall::Clear, OnClearDioAndLatch, u"Clear DIO Latch error"},
                      FaultCase{"Write", FaultCall::Write, OnWriteDo, u"Write DO error"}),
    [](const auto& info) { return std::string(info.param.name); });

// A module whose input and output counts differ, so that totals passed in
// the wrong order are refused by the module instead of passing unnoticed.
struct UnequalModule {
    const char* name;
    int diChannels;
    int doChannels;
    std::uint32_t inputs;
    std::uint32_t outputs;
};

void PrintTo(const UnequalModule& row, std::ostream* out)
{
    *out << row.name;
}

class PanelOnUnequalModule : public PanelOnBackplane, public ::testing::WithParamInterface<UnequalModule> {};

// With 16 inputs and 8 outputs, swapped totals would ask for 16 outputs where there are 8, and the
// refusal would show as a box. Slot 3 is empty in the default rack, so the module is inserted
// first.
TEST_P(PanelOnUnequalModule, ReadsAndWritesWithEachTotalInItsPlace)
{
    const UnequalModule& module = GetParam();
    backplane.Sim().InsertModule(3, module.diChannels, module.doChannels);
    backplane.Sim().SetInputs(3, module.inputs);
    fields.SetField(IDC_SLOT, u"3");
    fields.SetField(IDC_TOTAL_DO, FormatDec(static_cast<std::uint32_t>(module.doChannels)));
    fields.SetField(IDC_TOTAL_DI, FormatDec(static_cast<std::uint32_t>(module.diChannels)));

    WriteDo(FormatHex(module.outputs));
    OnReadDioAndLatch(fields, library);

    EXPECT_EQ(fields.boxes, std::vector<std::u16string>{});
    EXPECT_EQ(backplane.Sim().Snapshot(3).levels.doWord, module.outputs);
    EXPECT_EQ(fields.Text(IDC_DI_VALUE_HEX), FormatHex(module.inputs));
    EXPECT_EQ(fields.Text(IDC_DO_VALUE_HEX), FormatHex(module.outputs));
    EXPECT_EQ(fields.Text(IDC_DI_HIGH_LATCH_HEX), FormatHex(module.inputs));
    EXPECT_EQ(fields.Text(IDC_DO_HIGH_LATCH_HEX), FormatHex(module.outputs));
    EXPECT_EQ(fields.Text(IDC_DI_LOW_LATCH_HEX), u"0x0");
}

// The words use the top channel of each side, which a total too small for
// that side would cut off.
INSTANTIATE_TEST_SUITE_P(Modules, PanelOnUnequalModule,
                         ::testing::Values(UnequalModule{"SixteenInEightOut", 16, 8, 0x8001, 0x81},
                                           UnequalModule{"EightInSixteenOut", 8, 16, 0x81, 0x8001}),
                         [](const auto& info) { return std::string(info.param.name); });

// The command does not stop at the first failure: each of its three reads reports its own.
TEST_F(PanelOnBackplane, ReadWithoutAPortShowsAllThreeBoxes)
{
    backplane.Sim().SetOpenFault(true);

    OnReadDioAndLatch(fields, library);

    EXPECT_EQ(fields.boxes, (std::vector<std::u16string>{u"Read DIO error", u"Read DIO Hight Latcherror",
                                                         u"Read DIO Low Latch error"}));
    EXPECT_EQ(fields.Text(IDC_DI_VALUE), u"");
}

// 0x10000 is bit 16, the first above the 16 outputs. The box shows that the word is refused rather
// than cut to its low 16 bits, which would write 0 and pass for success.
TEST_F(PanelOnBackplane, WordWiderThanTheOutputsIsRefusedByTheModule)
{
    WriteDo(u"10000");

    EXPECT_EQ(fields.boxes, std::vector<std::u16string>{u"Write DO error"});
    EXPECT_EQ(backplane.Sim().Snapshot(1).levels.doWord, 0u);
}

} // namespace

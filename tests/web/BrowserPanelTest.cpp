// The panel's commands as the browser reaches them: the field texts in,
// the fields set and the boxes out, through the real library on a
// temporary backplane.

#include "PanelRequest.h"

#include "TempBackplane.h"
#include "ZelsdkLibrary.h"

#include <gtest/gtest.h>

namespace {

// Drives the dialog's buttons by their JSON form: a button number and a map from field number to
// text go through ReadPanelClick, then RunPanelClick, and the JSON answer holds the fields to set
// and the message boxes. Each click gets a library object of its own, so what one click leaves for
// the next lives in the TempBackplane, which the tests that run a click create first. A click that
// fails to parse marks the test failed and yields a null answer.
nlohmann::json Click(int button, nlohmann::json fields)
{
    std::string problem;
    std::optional<web::PanelClick> click = web::ReadPanelClick({{"button", button}, {"fields", fields}}, problem);
    EXPECT_TRUE(click) << problem;
    ZelsdkLibrary library;
    return click ? web::RunPanelClick(*click, library) : nlohmann::json();
}

// Field 1018 names the slot. The input word 0xff05 is 255 * 256 + 5 = 65285, and the count of 12
// catches a field set in addition or left out.
TEST(BrowserPanel, ReadShowsEveryWordInDecimalAndHex)
{
    TempBackplane backplane;
    backplane.Sim().SetInputs(1, 0xff05);
    nlohmann::json answer = Click(1015, {{"1018", "1"}, {"1000", "16"}, {"1001", "16"}});
    EXPECT_EQ(answer["messages"], nlohmann::json::array());
    EXPECT_EQ(answer["fields"]["1002"], "65285");
    EXPECT_EQ(answer["fields"]["1013"], "0xff05");
    EXPECT_EQ(answer["fields"]["1009"], "0xff05");
    EXPECT_EQ(answer["fields"].size(), 12u);
}

TEST(BrowserPanel, EmptySlotGivesTheThreeBoxesInOrder)
{
    TempBackplane backplane;
    nlohmann::json answer = Click(1015, {{"1018", "3"}, {"1000", "16"}, {"1001", "16"}});
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(answer["messages"],
              (nlohmann::json{"Read DIO error", "Read DIO Hight Latcherror", "Read DIO Low Latch error"}));
    EXPECT_TRUE(answer["fields"].empty());
}

TEST(BrowserPanel, WriteTakesTheHexTextAsTheDialogDoes)
{
    // Blanks before the number are skipped and reading stops at the first character that is no hex
    // digit, so " 0xFfzz" writes 0xff.
    TempBackplane backplane;
    EXPECT_EQ(Click(1017, {{"1018", "1"}, {"1000", "16"}, {"1008", " 0xFfzz"}})["messages"], nlohmann::json::array());
    EXPECT_EQ(backplane.Sim().Snapshot(1).levels.doWord, 0xffu);
    // Nine hex digits need 33 bits. The refused write must leave the 0xff of the click before on
    // the outputs. Braces around one string make an array of one.
    EXPECT_EQ(Click(1017, {{"1018", "1"}, {"1000", "16"}, {"1008", "123456789"}})["messages"],
              nlohmann::json{"DO value out of range"});
    EXPECT_EQ(backplane.Sim().Snapshot(1).levels.doWord, 0xffu);
}

TEST(BrowserPanel, ClearResetsTheDecimalLatchFieldsOnly)
{
    TempBackplane backplane;
    backplane.Sim().SetInputs(1, 0x1);
    nlohmann::json answer = Click(1016, {{"1018", "1"}, {"1003", "1"}, {"1009", "0x1"}});
    // Comparing the whole object also proves that hex field 1009, sent as "0x1", is not in the
    // answer.
    EXPECT_EQ(answer["fields"], (nlohmann::json{{"1003", "0"}, {"1004", "0"}, {"1006", "0"}, {"1007", "0"}}));
    EXPECT_EQ(backplane.Sim().Snapshot(1).highLatches.diWord, 0u);
}

// Field texts are UTF-16 on both faces: a wide character goes in and out
// whole, and counts as one code unit of the 19 the slot's read sees.
TEST(BrowserPanel, FieldTextsKeepWideCharacters)
{
    std::string problem;
    // The literal is split because a hex escape takes every hex digit after it: "\xa92" would be
    // read as one character.
    std::optional<web::PanelClick> click = web::ReadPanelClick({{"button", 1015},
                                                                {"fields",
                                                                 {{"1018", "\xc3\xa9"
                                                                           "2"}}}},
                                                               problem);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->fields[IDC_SLOT], u"\u00e92");
}

TEST(BrowserPanel, RefusesWhatNoPanelSends)
{
    std::string problem;
    EXPECT_FALSE(web::ReadPanelClick({{"button", 1002}, {"fields", nlohmann::json::object()}}, problem));
    EXPECT_FALSE(web::ReadPanelClick({{"button", 1015}, {"fields", {{"2000", "1"}}}}, problem));
    EXPECT_FALSE(web::ReadPanelClick({{"button", 1015}, {"fields", {{"1018", 1}}}}, problem));
    // The leading zero must not pass as another spelling of 1018.
    EXPECT_FALSE(web::ReadPanelClick({{"button", 1015}, {"fields", {{"01018", "1"}}}}, problem));
}

} // namespace

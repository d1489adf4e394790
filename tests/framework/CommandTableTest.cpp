// Command routing through chained static tables: a class's own entries come
// first, its base's table is the fallback, and anything in no table is left
// unhandled.

#include "CCmdTarget.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

// Two targets, one derived from the other, each own a static entry array and a table that links to
// the table of the class above. Their handlers append a tag of class and id to one inherited
// vector, so a test reads from it which class's handler ran. The parameterised cases send a single
// message to a DerivedTarget through OnCmdMsg and compare both the returned flag and the tags, and
// a last test sends to a plain BaseTarget.
constexpr ControlId sharedId = 11;
constexpr ControlId baseOnlyId = 10;
constexpr ControlId derivedOnlyId = 12;
constexpr ControlId unknownId = 13;

class BaseTarget : public CCmdTarget {
public:
    std::vector<std::string> ran;

protected:
    const CommandTable* GetCommandTable() const override { return &commandTable; }
    // Protected, not private, because DerivedTarget's table takes its address as the next link.
    static const CommandTable commandTable;

private:
    static const CommandEntry commandEntries[];
    void OnBaseOnly() { ran.push_back("base:10"); }
    void OnShared() { ran.push_back("base:11"); }
};

const CommandEntry BaseTarget::commandEntries[] = {
    MakeCommand(BN_CLICKED, baseOnlyId, &BaseTarget::OnBaseOnly),
    MakeCommand(BN_CLICKED, sharedId, &BaseTarget::OnShared),
};
const CommandTable BaseTarget::commandTable{&CCmdTarget::commandTable, commandEntries};

class DerivedTarget : public BaseTarget {
protected:
    // Without this override the inherited one would return BaseTarget's table, and the entry for
    // id 12 would not be reached.
    const CommandTable* GetCommandTable() const override { return &commandTable; }
    static const CommandTable commandTable;

private:
    static const CommandEntry commandEntries[];
    // Hides the base's OnShared without overriding it, as neither is virtual; the entry that
    // matches first decides which one runs.
    void OnShared() { ran.push_back("derived:11"); }
    void OnDerivedOnly() { ran.push_back("derived:12"); }
};

const CommandEntry DerivedTarget::commandEntries[] = {
    MakeCommand(BN_CLICKED, sharedId, &DerivedTarget::OnShared),
    MakeCommand(BN_CLICKED, derivedOnlyId, &DerivedTarget::OnDerivedOnly),
};
// The link has to name the direct base. With CCmdTarget's table here, id 10 would no longer be
// found.
const CommandTable DerivedTarget::commandTable{&BaseTarget::commandTable, commandEntries};

struct RoutingCase {
    const char* name;
    Message message;
    Notification notification;
    ControlId id;
    bool handled;
    std::vector<std::string> ran;
};

// Rows print as their names in test listings.
void PrintTo(const RoutingCase& row, std::ostream* out)
{
    *out << row.name;
}

class CommandRoutingTest : public testing::TestWithParam<RoutingCase> {};

TEST_P(CommandRoutingTest, RunsTheFirstMatchingHandlerAlongTheChain)
{
    const RoutingCase& row = GetParam();
    // Made anew for each row, so ran starts empty.
    DerivedTarget target;

    EXPECT_EQ(target.OnCmdMsg(row.message, row.notification, row.id), row.handled);
    EXPECT_EQ(target.ran, row.ran);
}

// Differs from BN_CLICKED alone, so its row fails to match on the notification while message and
// id fit an entry.
const Notification otherNotification = static_cast<Notification>(BN_CLICKED + 1);

INSTANTIATE_TEST_SUITE_P(
    Chain, CommandRoutingTest,
    testing::Values(RoutingCase{"OwnEntry", WM_COMMAND, BN_CLICKED, derivedOnlyId, true, {"derived:12"}},
                    RoutingCase{"OwnEntryHidesBaseEntry", WM_COMMAND, BN_CLICKED, sharedId, true, {"derived:11"}},
                    RoutingCase{"BaseEntryAsFallback", WM_COMMAND, BN_CLICKED, baseOnlyId, true, {"base:10"}},
                    RoutingCase{"IdInNoTable", WM_COMMAND, BN_CLICKED, unknownId, false, {}},
                    RoutingCase{"OtherNotification", WM_COMMAND, otherNotification, derivedOnlyId, false, {}},
                    RoutingCase{"OtherMessage", CB_ADDSTRING, BN_CLICKED, baseOnlyId, false, {}}),
    [](const testing::TestParamInfo<RoutingCase>& info) { return info.param.name; });

TEST(CommandRoutingTest, BaseObjectDoesNotSeeDerivedEntries)
{
    BaseTarget target;

    // Id 11 gives "base:11" here but "derived:11" on a DerivedTarget; id 12 is unhandled because
    // links lead only towards the base.
    EXPECT_TRUE(target.OnCmdMsg(WM_COMMAND, BN_CLICKED, sharedId));
    EXPECT_FALSE(target.OnCmdMsg(WM_COMMAND, BN_CLICKED, derivedOnlyId));
    EXPECT_EQ(target.ran, std::vector<std::string>{"base:11"});
}

} // namespace

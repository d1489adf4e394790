// The claims of the programs that serve a backplane, for every kind: a kind
// held by one program is refused to a second while every other kind, and the
// admin lock, can still be had; what a program records shows under its own
// kind alone; and a holder killed leaves its kind to the next program, with
// nothing of its record showing. Each program is a handle of its own, as
// another process has: a program's own locks never refuse it.

#include "HoldingChild.h"
#include "TempBackplane.h"

#include "Backplane.h"
#include "ServiceClaim.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using backplane::RunningService;
using backplane::ServiceClaim;
using backplane::ServiceKind;

// What a program of the kind records; no two rows record the same.
struct KindCase {
    const char* name;
    ServiceKind kind;
    std::uint32_t pid;
    const char* address;
    int clientCount;
};

const KindCase kKinds[] = {
    {"ModbusServer", ServiceKind::ModbusServer, 4101, "127.0.0.1:1502", 3},
    {"Bridge", ServiceKind::Bridge, 4102, "10.0.0.2:502", 1},
    {"Mqtt", ServiceKind::Mqtt, 4103, "127.0.0.1:1883", 2},
    {"Web", ServiceKind::Web, 4104, "[::1]:8080", 5},
};
static_assert(std::size(kKinds) == backplane::kServiceKindCount, "a row for every kind");

void PrintTo(const KindCase& row, std::ostream* out)
{
    *out << row.name;
}

// One line, so that a failure shows the whole record.
std::string Described(const std::optional<RunningService>& service)
{
    if (!service)
        return "none running";
    return "pid " + std::to_string(service->pid) + " at '" + service->address + "' with " +
           std::to_string(service->clientCount) + " clients";
}

std::string Described(std::uint32_t pid, const std::string& address, int clientCount)
{
    return Described(RunningService{pid, address, clientCount});
}

backplane::Backplane OpenProgram(const std::string& path)
{
    backplane::FileError error;
    std::optional<backplane::Backplane> opened = backplane::Backplane::Open(path, error);
    if (!opened)
        throw std::runtime_error("backplane " + path + " " + backplane::DescribeFileError(error));
    return std::move(*opened);
}

// Every kind but the row's, each claimed with its own row's pid.
std::vector<ServiceClaim> ClaimTheOthers(const backplane::Backplane& program, const KindCase& row)
{
    std::vector<ServiceClaim> claims;
    for (const KindCase& other : kKinds) {
        if (other.kind == row.kind)
            continue;
        std::optional<ServiceClaim> claim = program.ClaimService(other.kind, other.pid);
        EXPECT_TRUE(claim.has_value()) << other.name << " cannot be claimed beside " << row.name;
        if (claim)
            claims.push_back(std::move(*claim));
    }
    return claims;
}

class ServiceClaimTest : public ::testing::TestWithParam<KindCase> {
protected:
    // The one that looks: a handle that holds no claim.
    const backplane::Backplane& Onlooker() { return rack.Handle(); }

    // Every kind but the row's shows its own pid, and no address nor clients.
    void ExpectTheOthersBare(const KindCase& row)
    {
        for (const KindCase& other : kKinds) {
            if (other.kind == row.kind)
                continue;
            EXPECT_EQ(Described(Onlooker().RunningServiceOf(other.kind)), Described(other.pid, "", 0))
                << other.name << " beside " << row.name;
        }
    }

    TempBackplane rack;
};

TEST_P(ServiceClaimTest, ASecondClaimOfTheKindIsRefusedWhileEveryOtherKindAndTheAdminLockCanBeHad)
{
    const KindCase& row = GetParam();
    backplane::Backplane first = OpenProgram(rack.Path());
    backplane::Backplane second = OpenProgram(rack.Path());
    std::optional<ServiceClaim> held = first.ClaimService(row.kind, row.pid);
    ASSERT_TRUE(held.has_value());

    errno = 0;
    EXPECT_FALSE(second.ClaimService(row.kind, row.pid + 1).has_value());
    EXPECT_EQ(errno, EAGAIN);
    std::vector<ServiceClaim> others = ClaimTheOthers(second, row);
    EXPECT_TRUE(second.LockAdminWithin(std::chrono::milliseconds(0)).has_value())
        << row.name << " holds the admin lock's byte";

    held.reset();
    EXPECT_TRUE(second.ClaimService(row.kind, row.pid + 1).has_value()) << "the kind stayed held once given up";
}

TEST_P(ServiceClaimTest, WhatTheKindRecordsShowsUnderItAloneAndGoesWithItsClaim)
{
    const KindCase& row = GetParam();
    backplane::Backplane program = OpenProgram(rack.Path());
    std::vector<ServiceClaim> others = ClaimTheOthers(program, row);
    std::optional<ServiceClaim> claim = program.ClaimService(row.kind, row.pid);
    ASSERT_TRUE(claim.has_value());
    claim->SetAddress(row.address);
    claim->SetClientCount(row.clientCount);

    EXPECT_EQ(Described(Onlooker().RunningServiceOf(row.kind)), Described(row.pid, row.address, row.clientCount));
    ExpectTheOthersBare(row);

    claim.reset();
    EXPECT_EQ(Described(Onlooker().RunningServiceOf(row.kind)), "none running");
    ExpectTheOthersBare(row);
}

TEST_P(ServiceClaimTest, AKilledHolderLeavesTheKindToTheNextProgram)
{
    const KindCase& row = GetParam();
    Onlooker();
    HoldingChild holder([&](const HoldingChild::Hold& hold) {
        backplane::FileError error;
        std::optional<backplane::Backplane> own = backplane::Backplane::Open(rack.Path(), error);
        std::optional<ServiceClaim> claim =
            own ? own->ClaimService(row.kind, static_cast<std::uint32_t>(::getpid())) : std::nullopt;
        if (claim) {
            claim->SetAddress(row.address);
            claim->SetClientCount(row.clientCount);
        }
        hold.Report(claim.has_value());
    });
    ASSERT_TRUE(holder.Holds());
    EXPECT_EQ(Described(Onlooker().RunningServiceOf(row.kind)),
              Described(static_cast<std::uint32_t>(holder.Pid()), row.address, row.clientCount));

    holder.Kill();
    EXPECT_EQ(Described(Onlooker().RunningServiceOf(row.kind)), "none running");
    backplane::Backplane next = OpenProgram(rack.Path());
    std::optional<ServiceClaim> claim = next.ClaimService(row.kind, row.pid);
    ASSERT_TRUE(claim.has_value());
    EXPECT_EQ(Described(Onlooker().RunningServiceOf(row.kind)), Described(row.pid, "", 0))
        << "the killed holder's record shows through the next one's";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServiceClaimTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The record holds 64 bytes of address, and a reader gets only printable
// text from it, whatever a program wrote.
TEST(ServiceAddress, IsCutTo64BytesAndReadsBackPrintableOnly)
{
    struct AddressCase {
        std::string written;
        std::string read;
    };
    const std::string longest(64, 'a');
    const AddressCase cases[] = {
        {longest + "beyond", longest},
        {"host\t:\x01"
         "502\x7f",
         "host:502"},
    };
    TempBackplane rack;
    backplane::Backplane program = OpenProgram(rack.Path());
    std::optional<ServiceClaim> claim = program.ClaimService(ServiceKind::ModbusServer, 4101);
    ASSERT_TRUE(claim.has_value());
    for (const AddressCase& row : cases) {
        claim->SetAddress(row.written);
        std::optional<RunningService> running = rack.Handle().RunningServiceOf(ServiceKind::ModbusServer);
        ASSERT_TRUE(running.has_value());
        EXPECT_EQ(running->address, row.read) << "written: " << row.written;
    }
}

} // namespace

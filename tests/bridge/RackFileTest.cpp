// The rack file: what it accepts with which defaults, and a table of the
// files it refuses, each naming the line and the problem. A serial line is
// a pseudo-terminal of the test's own: the file accepts only terminals.

#include "RackFile.h"
#include "TempBackplane.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>

namespace {

using namespace std::string_literals;

// The far end of a pseudo-terminal: a terminal device, as a serial line is.
class Pseudoterminal {
public:
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process,
    // and O_CLOEXEC keeps the descriptor out of any program it starts.
    Pseudoterminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        // GoogleTest's fatal assertions return from the function and cannot be used in a
        // constructor, so these failures are recorded and the constructor runs on.
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        // The far end cannot be opened until it is unlocked, so this has to come before the loader
        // is given its path.
        EXPECT_EQ(::unlockpt(master_), 0);
        // ptsname returns null on failure and otherwise a buffer that a later call may overwrite,
        // so the name is checked and copied at once; building a string from null would be
        // undefined.
        const char* name = ::ptsname(master_);
        device_ = name != nullptr ? name : "";
    }
    // The far end goes away with the master, so Device() names a usable terminal only while this
    // object lives.
    ~Pseudoterminal() { ::close(master_); }
    // A copy would close the same descriptor a second time.
    Pseudoterminal(const Pseudoterminal&) = delete;
    Pseudoterminal& operator=(const Pseudoterminal&) = delete;

    const std::string& Device() const { return device_; }

private:
    int master_;
    std::string device_;
};

// Every test gets a fresh directory and a fresh terminal, so no file or line settings carry over
// from one test to the next.
class RackFileCase : public ::testing::Test {
protected:
    // Writes the text with every @TTY@ replaced by the test's terminal.
    std::string Write(const std::string& text, mode_t mode = 0600)
    {
        std::string path = directory.Directory() + "/rack.toml";
        // Text without the marker is written unchanged. As in Gpio slots' tests, the temporary
        // stream closes the file at the end of the statement, before the mode is set.
        std::ofstream(path) << std::regex_replace(text, std::regex("@TTY@"), terminal.Device());
        ::chmod(path.c_str(), mode);
        // The mode was set with chmod because a mode given at creation would be cut down by the
        // umask, and a test that asks for 0622 needs exactly that.
        return path;
    }

    TempBackplane directory;
    Pseudoterminal terminal;
};

TEST_F(RackFileCase, FillsInTheDefaults)
{
    // Port, addresses, poll period and timeout are left out on purpose: their values below can
    // only come from the loader.
    std::string path = Write("[slot.4]\ntransport = \"tcp\"\nhost = \"127.0.0.1\"\nunit = 3\n"
                             "di_channels = 16\ndo_channels = 8\n");
    std::string error;
    std::optional<bridge::RackFile> rack = bridge::LoadRackFile(path, error);
    ASSERT_TRUE(rack) << error;
    // Stops the test here if the count is wrong, since indexing an empty vector below would be
    // undefined.
    ASSERT_EQ(rack->slots.size(), 1u);
    const bridge::RackFileSlot& rackSlot = rack->slots[0];
    EXPECT_EQ(rackSlot.slot, 4);
    // The slot remembers the line of its table header, the place that messages about missing keys
    // point to.
    EXPECT_EQ(rackSlot.line, 1);
    EXPECT_EQ(rackSlot.port, 502);
    EXPECT_EQ(rackSlot.diAddress, 0);
    EXPECT_EQ(rackSlot.doAddress, 0);
    EXPECT_EQ(rackSlot.pollMs, 20);
    EXPECT_EQ(rackSlot.timeoutMs, 250);
    EXPECT_EQ(rackSlot.EndpointText(), "tcp 127.0.0.1:502 unit 3");
}

TEST_F(RackFileCase, ReadsASerialLine)
{
    // The marker becomes the path of the fixture's terminal, which exists and is a terminal, as
    // the loader demands of a device.
    std::string path = Write("[slot.2]\ntransport = \"rtu\"\ndevice = \"@TTY@\"\nbaud = 9600\nparity = \"E\"\n"
                             "stop_bits = 2\nunit = 7\ndi_channels = 4\ndo_channels = 4\n");
    std::string error;
    std::optional<bridge::RackFile> rack = bridge::LoadRackFile(path, error);
    ASSERT_TRUE(rack) << error;
    const bridge::SerialLine& serial = rack->slots[0].serial;
    EXPECT_EQ(serial.baud, 9600);
    EXPECT_EQ(serial.parity, 'E');
    // The text gives no data bits, so 8 is the loader's own value, while the other three settings
    // come from the file.
    EXPECT_EQ(serial.dataBits, 8);
    EXPECT_EQ(serial.stopBits, 2);
    // The endpoint text names the device and unit but none of the line settings.
    EXPECT_EQ(rack->slots[0].EndpointText(), "rtu " + terminal.Device() + " unit 7");
}

struct RefusedCase {
    std::string name;
    std::string text;
    std::string expected; // ":LINE: problem", after the path; toml++ words syntax errors its own way
};

void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << row.name;
}

// Inherits the fixture's terminal as well as its Write, since some rows name a real serial device.
class RefusedRackFile : public RackFileCase, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRackFile, NamesTheLineAndTheProblem)
{
    std::string path = Write(GetParam().text);
    std::string error;
    // Only the result is checked here; the message is compared below even if the file was
    // accepted.
    EXPECT_FALSE(bridge::LoadRackFile(path, error));
    // A \0 in the expected text stands for the end of the message.
    std::string expected = std::regex_replace(GetParam().expected, std::regex("@TTY@"), terminal.Device());
    // With the terminator appended, a row ending in \0 matches only if the message ends there.
    // "unknown key 'speed'" followed by a suggestion would have a space in that place and fail.
    std::string whole = error + '\0';
    // Only the start of the message is compared, as long as the path and the expected text
    // together, so a row may leave out the parser's wording after it. A shorter message is no
    // problem: substr stops at its end and the comparison fails.
    EXPECT_EQ(whole.substr(0, path.size() + expected.size()), path + expected);
}

const std::string kTcpSlot = "[slot.4]\ntransport = \"tcp\"\nhost = \"10.0.0.2\"\nunit = 1\n"
                             "di_channels = 8\ndo_channels = 8\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedRackFile,
    ::testing::Values(
        RefusedCase{"TomlSyntax", "[slot.4]\nunit = 1 2\n", ":2: Error while parsing"},
        RefusedCase{"BareWord", "[slot.4]\ntransport = tcp\n", ":2: transport: a text needs quotes? (Error while"},
        RefusedCase{"UnterminatedString", "[slot.4]\ntransport = \"tcp\"\nhost = \"10.0.0.2\nunit = 1\n",
                    ":3: host: unterminated string? (Error while parsing string"},
        RefusedCase{"TableDefinedTwice", kTcpSlot + "[slot.4]\n", ":7: [slot.4] is defined twice"},
        // toml++ words this one from the quoted key, garbled.
        RefusedCase{"QuotedTableDefinedTwice", "[slot.\"4\"]\n[slot.\"4\"]\n", ":2: [slot.4] is defined twice"},
        RefusedCase{"UnknownTopKey", "speed = 3\n", ":1: unknown key 'speed'\0"s},
        RefusedCase{"MisspeltTopKey", "[slots.4]\n", ":1: unknown key 'slots' (did you mean 'slot'?)"},
        RefusedCase{"UnknownSlotKey", kTcpSlot + "colour = \"red\"\n", ":7: unknown key 'colour'\0"s},
        // Named before the key it stands for is found missing.
        RefusedCase{"MisspeltRequiredKey", "[slot.4]\ntrasnport = \"tcp\"\nhost = \"a\"\n",
                    ":2: unknown key 'trasnport' (did you mean 'transport'?)"},
        RefusedCase{"MisspeltKeyOfTheTransport", kTcpSlot + "prot = 503\n",
                    ":7: unknown key 'prot' (did you mean 'port'?)"},
        RefusedCase{"PortInsideHost", "[slot.4]\ntransport = \"tcp\"\nhost = \"192.168.10.20:502\"\n",
                    ":3: host \"192.168.10.20:502\" has a port in it: give it as port = 502"},
        RefusedCase{"PortInsideBracketedHost", "[slot.4]\ntransport = \"tcp\"\nhost = \"[::1]:1502\"\n",
                    ":3: host \"[::1]:1502\" must be the address alone, an IPv6 one without brackets: give it as "
                    "port = 1502"},
        RefusedCase{"SlotOutOfRange", "[slot.8]\ntransport = \"tcp\"\n", ":1: slot 8 is not 1 to 7"},
        RefusedCase{"SlotZero", "[slot.0]\n", ":1: slot 0 is not 1 to 7"},
        RefusedCase{"SlotNotATable", "slot = 4\n", ":1: slot must be a table of [slot.N] tables"},
        RefusedCase{"UnknownTransport", "[slot.4]\ntransport = \"udp\"\n",
                    ":1: transport \"udp\" is not \"tcp\", \"rtu\" or \"gpio\""},
        RefusedCase{"MissingTransport", "[slot.4]\nhost = \"a\"\n", ":1: missing transport"},
        RefusedCase{"MissingHost", "[slot.4]\ntransport = \"tcp\"\nunit = 1\n", ":1: missing host"},
        RefusedCase{"MissingDevice", "[slot.4]\ntransport = \"rtu\"\nunit = 1\n", ":1: missing device"},
        RefusedCase{"MissingUnit", "[slot.4]\ntransport = \"tcp\"\nhost = \"a\"\n", ":1: missing unit"},
        RefusedCase{"WrongType", "[slot.4]\ntransport = \"tcp\"\nhost = \"a\"\nport = \"502\"\n",
                    ":4: port must be an integer"},
        RefusedCase{"StringForText", "[slot.4]\ntransport = 1\n", ":2: transport must be a string"},
        RefusedCase{"UnitOutOfRange", "[slot.4]\ntransport = \"tcp\"\nhost = \"a\"\nunit = 248\n",
                    ":4: unit 248 is not 1 to 247"},
        RefusedCase{"ChannelsOutOfRange",
                    kTcpSlot + "[slot.5]\ntransport = \"tcp\"\nhost = \"a\"\nunit = 1\n"
                               "di_channels = 33\n",
                    ":11: di_channels 33 is not 1 to 32"},
        RefusedCase{"AddressPastTheTable",
                    "[slot.4]\ntransport = \"tcp\"\nhost = \"a\"\nunit = 1\ndi_channels = 8\ndo_channels = 8\n"
                    "di_address = 65530\n",
                    ":7: di_address 65530 is not 0 to 65528"},
        RefusedCase{"PollTooFast", kTcpSlot + "poll_ms = 4\n", ":7: poll_ms 4 is not 5 to 10000"},
        RefusedCase{"TimeoutTooLong", kTcpSlot + "timeout_ms = 10001\n", ":7: timeout_ms 10001 is not 10 to 10000"},
        RefusedCase{"KeyOfTheOtherTransport", kTcpSlot + "baud = 9600\n", ":7: baud is only for transport \"rtu\""},
        RefusedCase{"BadParity", "[slot.4]\ntransport = \"rtu\"\ndevice = \"@TTY@\"\nparity = \"X\"\nunit = 1\n",
                    ":1: parity \"X\" is not \"N\", \"E\" or \"O\""},
        RefusedCase{"DeviceNotCharacterDevice", "[slot.4]\ntransport = \"rtu\"\ndevice = \"/tmp\"\nunit = 1\n",
                    ":1: device /tmp is not a character device"},
        RefusedCase{"DeviceMissing", "[slot.4]\ntransport = \"rtu\"\ndevice = \"/dev/no-such-tty\"\nunit = 1\n",
                    ":1: device /dev/no-such-tty: No such file or directory"},
        // A character device, but no serial line.
        RefusedCase{"DeviceNotATerminal", "[slot.4]\ntransport = \"rtu\"\ndevice = \"/dev/null\"\nunit = 1\n",
                    ":1: device /dev/null is not a serial line (a terminal device)"},
        RefusedCase{"OneLineSetUpTwoWays",
                    "[slot.1]\ntransport = \"rtu\"\ndevice = \"@TTY@\"\nunit = 1\ndi_channels = 1\n"
                    "do_channels = 1\n[slot.2]\ntransport = \"rtu\"\ndevice = \"@TTY@\"\nbaud = 9600\n"
                    "unit = 2\ndi_channels = 1\ndo_channels = 1\n",
                    ":7: device @TTY@ is set up differently in slot 1"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// The text is complete, so only the mode can be the reason for refusal, and the message carries no
// line number because the fault is not in the text.
TEST_F(RackFileCase, RefusesAFileOthersCanWrite)
{
    // 0622 leaves the owner read and write and gives group and others write permission.
    std::string path = Write(kTcpSlot, 0622);
    std::string error;
    EXPECT_FALSE(bridge::LoadRackFile(path, error));
    EXPECT_EQ(error, path + ": is writable by others");
}

// The link points to a file with complete text and mode 0600, so what is refused is the link
// itself and not its target.
TEST_F(RackFileCase, RefusesASymbolicLink)
{
    std::string path = Write(kTcpSlot);
    std::string link = directory.Directory() + "/link.toml";
    // Without the link the loader would fail over a missing file instead, so the test stops here
    // if it cannot be made.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    std::string error;
    EXPECT_FALSE(bridge::LoadRackFile(link, error));
    // The message names the link's path, the one that was passed in, and not the file it leads to.
    EXPECT_EQ(error, link + ": is a symbolic link");
}

} // namespace

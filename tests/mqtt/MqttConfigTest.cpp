// zelmqtt's configuration file: what it refuses, with the line, and what
// it makes of what it takes.

#include "MqttConfig.h"

#include "TempBackplane.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <ostream>
#include <string>

namespace {

// Puts configuration and password files with chosen permissions into a temporary directory and
// loads them from there.
class MqttConfigTest : public ::testing::Test {
protected:
    // The mode is set by chmod after the write, so the umask has no say in it. The stream is a
    // temporary that closes at the end of its statement, which puts the text on disk before the
    // path is returned. The default of 0600 meets the loader's rules for both configuration and
    // password files.
    std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600)
    {
        std::string path = temp.Directory() + "/" + name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }

    // The error, with the directory put as DIR.
    std::string Refusal(const std::string& text)
    {
        std::string error;
        std::optional<mqtt::MqttConfig> config = mqtt::LoadMqttConfig(Write("mqtt.toml", text), error);
        EXPECT_FALSE(config);
        // Each pass replaces one occurrence, because a message can name the directory twice: once
        // for the configuration file and once for a password file in it.
        for (std::size_t at; (at = error.find(temp.Directory())) != std::string::npos;)
            error.replace(at, temp.Directory().size(), "DIR");
        return error;
    }

    TempBackplane temp;
};

// One refused file: its text, and the message expected after the path, beginning with the line
// number. The name becomes part of the test's name, so it must be unique and made of letters and
// digits.
struct RefusedCase {
    const char* name;
    const char* text;
    const char* error;
};

// GoogleTest finds this by the argument's type and shows the row's name in its output in place of
// the raw bytes.
void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << row.name;
}

// Joins the file helpers with the parameter, so that each row runs as a test with a directory of
// its own.
class RefusedConfigTest : public MqttConfigTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedConfigTest, NamesTheLineAndTheProblem)
{
    EXPECT_EQ(Refusal(GetParam().text), std::string("DIR/mqtt.toml:") + GetParam().error);
}

// The expected line is that of the key at fault, not of the file's start: the rows for qos and the
// missing CA open with an empty line and so expect 2. /etc/hostname serves as a file that exists
// and can be read; the loader does not look at whether it holds a certificate or key.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedConfigTest,
    ::testing::Values(
        RefusedCase{"Syntax", "host = \"a\"\nport = \n",
                    "2: Error while parsing key-value pair: expected value, saw '\\n'"},
        RefusedCase{"UnknownKey", "host = \"a\"\nbroker = \"b\"\n", "2: unknown key 'broker'"},
        // Named before the check that the key it stands for would have met.
        RefusedCase{"MisspeltKey", "usrname = \"u\"\npassword_file = \"/etc/hostname\"\n",
                    "1: unknown key 'usrname' (did you mean 'username'?)"},
        RefusedCase{"BareWord", "host = localhost\n",
                    "1: host: a text needs quotes? (Error while parsing value: could not determine value type)"},
        RefusedCase{"PortOutOfRange", "port = 70000\n", "1: port 70000 is not 1 to 65535"},
        RefusedCase{"QosOutOfRange", "\nqos = 3\n", "2: qos 3 is not 0 to 2"},
        RefusedCase{"FlagNotBoolean", "read_only = 1\n", "1: read_only must be true or false"},
        RefusedCase{"SlotOutsideTheRack", "slots = [1, 8]\n", "1: slots must hold slots 1 to 7"},
        RefusedCase{"SlotTwice", "slots = [2, 2]\n", "1: slots names slot 2 twice"},
        RefusedCase{"PrefixWithWildcard", "prefix = \"plant/#\"\n", "1: prefix must not hold the wildcards + or #"},
        RefusedCase{"PrefixWithEmptyLevel", "prefix = \"plant//rack\"\n",
                    "1: prefix must not start or end with /, nor have an empty level"},
        RefusedCase{"PrefixOfTheBrokersOwn", "prefix = \"$SYS/rack\"\n",
                    "1: prefix must not start with $, which brokers keep for themselves"},
        RefusedCase{"CertificateWithoutCa", "tls_cert = \"/etc/hostname\"\ntls_key = \"/etc/hostname\"\n",
                    "1: a client certificate needs tls_ca, the broker's CA"},
        RefusedCase{"CertificateWithoutKey", "tls_ca = \"/etc/hostname\"\ntls_cert = \"/etc/hostname\"\n",
                    "2: tls_cert and tls_key go together"},
        RefusedCase{"MissingCa", "\ntls_ca = \"/nonexistent/ca.crt\"\n",
                    "2: tls_ca /nonexistent/ca.crt: No such file or directory"},
        RefusedCase{"PasswordWithoutUser", "password_file = \"/etc/hostname\"\n", "1: password_file needs a username"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MqttConfigTest, APasswordMustBeTheUsersAloneAndNeverGoInTheClearToAnotherMachine)
{
    // Reading by the group alone, 0640, is enough for a refusal.
    std::string readable = Write("readable", "s3cret\n", 0640);
    EXPECT_EQ(Refusal("username = \"u\"\npassword_file = \"" + readable + "\"\n"),
              "DIR/mqtt.toml:2: password_file DIR/readable is readable by others");

    std::string secret = Write("secret", "s3cret\nignored\n", 0600);
    std::string login = "username = \"u\"\npassword_file = \"" + secret + "\"\n";
    EXPECT_EQ(Refusal("host = \"192.0.2.1\"\n" + login),
              "DIR/mqtt.toml:3: the password would go in the clear to 192.0.2.1; use TLS (tls_ca), or set "
              "allow_plaintext_password = true");

    std::string error;
    // The three ways a password is accepted: plaintext allowed outright, a broker on the loopback
    // address, here the IPv6 one, and TLS to another machine.
    for (const std::string& text :
         {"host = \"192.0.2.1\"\nallow_plaintext_password = true\n" + login, "host = \"::1\"\n" + login,
          "host = \"192.0.2.1\"\ntls_ca = \"/etc/hostname\"\n" + login}) {
        std::optional<mqtt::MqttConfig> config = mqtt::LoadMqttConfig(Write("mqtt.toml", text), error);
        ASSERT_TRUE(config) << text << error;
        EXPECT_EQ(config->password, "s3cret");
    }
}

// A file written on Windows: the CR would go to the broker as the last
// byte of the password, which then never matches.
TEST_F(MqttConfigTest, APasswordFileLineEndsBeforeItsCrlf)
{
    std::string secret = Write("secret", "s3cret\r\nignored\r\n");
    std::string error;
    std::optional<mqtt::MqttConfig> config =
        mqtt::LoadMqttConfig(Write("mqtt.toml", "username = \"u\"\npassword_file = \"" + secret + "\"\n"), error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->password, "s3cret");
}

TEST_F(MqttConfigTest, AFileOthersCanWriteIsRefused)
{
    std::string error;
    // Write permission for the group, 0620, is enough. The message has no line number, since it
    // concerns the file as a whole.
    EXPECT_FALSE(mqtt::LoadMqttConfig(Write("mqtt.toml", "qos = 0\n", 0620), error));
    EXPECT_EQ(error, temp.Directory() + "/mqtt.toml: is writable by others");
}

TEST_F(MqttConfigTest, DefaultsFollowTheBrokersPortForTls)
{
    std::string error;
    // An empty file is a valid configuration, so each value checked here is a default. The seven
    // slots are the whole range that the slots key accepts, 1 to 7.
    std::optional<mqtt::MqttConfig> plain = mqtt::LoadMqttConfig(Write("plain.toml", ""), error);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(plain->host, "127.0.0.1");
    EXPECT_EQ(plain->port, 1883);
    EXPECT_EQ(plain->qos, 1);
    EXPECT_EQ(plain->slots.size(), 7u);
    EXPECT_TRUE(plain->prefix.starts_with("zelsdk/"));
    // The client id is derived from the prefix, so it is compared with the prefix that was loaded
    // rather than with a fixed text.
    EXPECT_EQ(plain->clientId, "zelmqtt-" + plain->prefix);
    // Naming a CA is what turns TLS on: with no port given, it alone moves the default from 1883
    // to 8883.
    std::optional<mqtt::MqttConfig> tls =
        mqtt::LoadMqttConfig(Write("tls.toml", "tls_ca = \"/etc/hostname\"\n"), error);
    ASSERT_TRUE(tls) << error;
    EXPECT_EQ(tls->port, 8883);
}

// Racks on one host that shared the broker's session would take it, and
// their commands, from each other.
TEST_F(MqttConfigTest, EachRackHasAClientIdOfItsOwnUnlessOneIsGiven)
{
    std::string error;
    std::optional<mqtt::MqttConfig> first =
        mqtt::LoadMqttConfig(Write("first.toml", "prefix = \"plant/rack1\"\n"), error);
    std::optional<mqtt::MqttConfig> second =
        mqtt::LoadMqttConfig(Write("second.toml", "prefix = \"plant/rack2\"\n"), error);
    // Sets a prefix as well, to show that a given client_id is used as it stands and not joined
    // with the prefix.
    std::optional<mqtt::MqttConfig> given =
        mqtt::LoadMqttConfig(Write("given.toml", "client_id = \"line-3\"\nprefix = \"plant/rack3\"\n"), error);
    ASSERT_TRUE(first && second && given) << error;
    EXPECT_EQ(first->clientId, "zelmqtt-plant/rack1");
    EXPECT_EQ(second->clientId, "zelmqtt-plant/rack2");
    EXPECT_EQ(given->clientId, "line-3");
}

} // namespace

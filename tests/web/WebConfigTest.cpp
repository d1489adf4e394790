// zelweb's configuration: what each key takes, the exposure rule beyond
// loopback, and the refusals with their lines.

#include "WebConfig.h"

#include "ListenEndpoint.h"

#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace {

// Writes each configuration text to web.toml in the fixture's folder and loads it, so that
// accepted keys, defaults and refusals are tested through a real file. Load sets path_, hands back
// what LoadWebConfig gives and leaves the reason for a refusal in error. The last test needs no
// file: it changes a default configuration in memory and asks ExposureProblem about it.
class WebConfigFile : public TempFolderTest {
protected:
    std::optional<web::WebConfig> Load(const std::string& text, std::string& error)
    {
        path_ = directory_ + "/web.toml";
        std::ofstream(path_) << text;
        ::chmod(path_.c_str(), 0600);
        return web::LoadWebConfig(path_, error);
    }

    std::string path_;
};

TEST_F(WebConfigFile, TakesEveryKey)
{
    // Both files must exist, as the UnreadableCert row shows, but their content is not checked at
    // this stage: an "x" will do.
    std::ofstream(directory_ + "/cert.pem") << "x";
    std::ofstream(directory_ + "/key.pem") << "x";
    std::string error;
    std::optional<web::WebConfig> config =
        Load("listen = \"0.0.0.0:8443\"\ntls_cert = \"" + directory_ + "/cert.pem\"\ntls_key = \"" + directory_ +
                 "/key.pem\"\nusers_file = \"/u\"\nread_only = true\nslots = [2, 1]\nsession_minutes = 5\n"
                 "max_clients = 200\n",
             error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(web::FormatEndpoint(config->listen), "0.0.0.0:8443");
    EXPECT_TRUE(config->Tls());
    EXPECT_EQ(config->usersFile, "/u");
    EXPECT_EQ(config->usersFileLine, 4);
    EXPECT_TRUE(config->readOnly);
    // The slots are held as a set, so the order [2, 1] in the file is lost.
    EXPECT_EQ(config->slots, (std::set<int>{1, 2}));
    EXPECT_EQ(config->sessionMinutes, 5);
    EXPECT_EQ(config->maxClients, 200);
    EXPECT_TRUE(config->LoginNeeded());
}

TEST_F(WebConfigFile, DefaultsServeLoopbackWithoutLogin)
{
    std::string error;
    std::optional<web::WebConfig> config = Load("", error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(web::FormatEndpoint(config->listen), "127.0.0.1:8080");
    EXPECT_FALSE(config->LoginNeeded());
    // With no slots key, all of slots 1 to 7 are served.
    EXPECT_EQ(config->slots.size(), 7u);
}

// Users named on loopback need logins too: a proxy on the machine would
// make every client a loopback one.
TEST_F(WebConfigFile, UsersFileNeedsLoginsOnLoopbackToo)
{
    std::string error;
    std::optional<web::WebConfig> config = Load("users_file = \"/u\"\n", error);
    ASSERT_TRUE(config) << error;
    EXPECT_TRUE(config->LoginNeeded());
}

struct Refused {
    const char* name;
    const char* text;
    const char* error; // after "PATH:"
};

class WebConfigRefusal : public WebConfigFile, public ::testing::WithParamInterface<Refused> {};

TEST_P(WebConfigRefusal, NamesTheLineAndTheProblem)
{
    std::string error;
    EXPECT_FALSE(Load(GetParam().text, error));
    // Load gives path_ its value, so the expected text can only be put together after the call
    // above.
    EXPECT_EQ(error, path_ + ":" + GetParam().error);
}

const Refused kRefused[] = {
    {"PlaintextBeyondLoopback", "\n\nlisten = \"0.0.0.0:8080\"\n",
     "3: listening on 0.0.0.0:8080, beyond loopback, needs TLS (tls_cert and tls_key), or allow_plaintext = true"},
    {"NamedHost", "listen = \"localhost:8080\"\n", "1: listen must have a numeric address, such as 127.0.0.1 or [::1]"},
    {"BareIpv6", "listen = \"::1:8080\"\n", "1: listen must put an IPv6 address in brackets, such as [::1]:8080"},
    {"PortTooLarge", "listen = \"127.0.0.1:70000\"\n", "1: listen must have a port 0 to 65535"},
    {"CertWithoutKey", "tls_cert = \"/etc/hostname\"\n", "1: tls_cert and tls_key go together"},
    {"UnreadableCert", "tls_cert = \"/no/cert\"\ntls_key = \"/no/key\"\n",
     "1: tls_cert /no/cert: No such file or directory"},
    {"SlotOutOfRange", "slots = [1, 8]\n", "1: slots must hold slots 1 to 7"},
    {"SlotTwice", "slots = [1, 1]\n", "1: slots names slot 1 twice"},
    {"NoClients", "max_clients = 0\n", "1: max_clients 0 is not 1 to 4096"},
    {"MisspeltKey", "read_onyl = true\n", "1: unknown key 'read_onyl' (did you mean 'read_only'?)"},
};

INSTANTIATE_TEST_SUITE_P(Rows, WebConfigRefusal, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebExposure, PlaintextBeyondLoopbackOnlyWhenAllowed)
{
    web::WebConfig config = web::DefaultWebConfig();
    std::string problem;
    config.listen = *web::ParseListenEndpoint("[::]:8080", problem);
    // The result is true when there is a problem, so EXPECT_FALSE below means the configuration is
    // acceptable.
    EXPECT_TRUE(web::ExposureProblem(config));
    config.allowPlaintext = true;
    EXPECT_FALSE(web::ExposureProblem(config));
    // The permission is taken back first, so that the loopback address alone must make the next
    // check pass.
    config.allowPlaintext = false;
    config.listen = *web::ParseListenEndpoint("[::1]:8080", problem);
    EXPECT_FALSE(web::ExposureProblem(config));
    EXPECT_FALSE(config.LoginNeeded());
}

} // namespace

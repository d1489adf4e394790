// What of a request zelweb trusts: the Origin against the Host, the Host
// where no login guards the writes, and the paths that name a built-in
// file (only the exact ones).

#include "RequestOrigin.h"
#include "SiteFiles.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// Tables of header values and paths are put to three checks: whether an Origin matches the Host
// and scheme served, whether a Host names this machine, and which built-in file a path finds. The
// last test also scans the built-in files themselves for what they load.
struct OriginRow {
    const char* name;
    const char* origin;
    const char* host;
    bool tls;
    bool same;
};

class OriginCheck : public ::testing::TestWithParam<OriginRow> {};

TEST_P(OriginCheck, IsTheServedHostOnly)
{
    EXPECT_EQ(web::IsSameOrigin(GetParam().origin, GetParam().host, GetParam().tls), GetParam().same);
}

// Scheme, name and port must all agree, with letter case ignored in the name. HostAsSuffix starts
// with the right origin and goes on, so comparing only the beginning would accept it.
const OriginRow kOrigins[] = {
    {"SameHostAndPort", "http://127.0.0.1:8080", "127.0.0.1:8080", false, true},
    {"CaseOfName", "https://Rack7.plant:8443", "rack7.plant:8443", true, true},
    {"OtherSite", "http://evil.example", "127.0.0.1:8080", false, false},
    {"OtherPort", "http://127.0.0.1:9090", "127.0.0.1:8080", false, false},
    {"PlainOriginOverTls", "http://rack7:8443", "rack7:8443", true, false},
    {"HostAsSuffix", "http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false, false},
    {"NullOrigin", "null", "127.0.0.1:8080", false, false},
    {"NoHost", "http://127.0.0.1:8080", "", false, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, OriginCheck, ::testing::ValuesIn(kOrigins),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopbackHost, OnlyNamesOfThisMachine)
{
    for (const char* host : {"localhost:8080", "127.0.0.1:8080", "127.3.2.1", "[::1]:8080", "LOCALHOST"})
        EXPECT_TRUE(web::IsLoopbackHost(host)) << host;
    // [::] is the unspecified address, not loopback, and localhost.example merely begins with the
    // right name.
    for (const char* host : {"rebind.example:8080", "192.0.2.1:8080", "[::]:8080", "localhost.example", ""})
        EXPECT_FALSE(web::IsLoopbackHost(host)) << host;
}

TEST(SiteFiles, NoPathButAFilesOwnReachesIt)
{
    ASSERT_NE(web::FindSiteFile("/"), nullptr);
    EXPECT_EQ(web::FindSiteFile("/")->path, "/index.html");
    // The query is cut off before the lookup.
    EXPECT_EQ(web::FindSiteFile("/main.js?v=2")->contentType, "text/javascript; charset=utf-8");
    // Paths are compared as they came: decoding %2e, folding case or tidying "//" and "/./" would
    // let some of these find a file.
    for (const char* path :
         {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/..%2fetc%2fpasswd", "//main.js", "/./main.js",
          "/main.js/", "/MAIN.JS", "main.js", "/site/main.js", "/main.js%00.html", "/etc/passwd", ""})
        EXPECT_EQ(web::FindSiteFile(path), nullptr) << path;
}

// Every file the page loads is built in, so the page works offline.
TEST(SiteFiles, EveryFileThePageLoadsIsBuiltIn)
{
    // Group 1 takes a src or href that starts at the root; group 2 takes a module import without
    // its dot, so "./main.js" is looked up as "/main.js". The backslash after each closing
    // parenthesis matters: a parenthesis directly before a quote would end the raw string.
    std::regex reference(R"((?:src|href)="(/[^"]*)\"|from "\.(/[^"]*)\")");
    int found = 0;
    for (const web::SiteFile& file : web::BuiltInSiteFiles()) {
        std::string body(file.body);
        for (std::sregex_iterator at(body.begin(), body.end(), reference), end; at != end; ++at) {
            std::string path = (*at)[1].matched ? (*at)[1].str() : (*at)[2].str();
            EXPECT_NE(web::FindSiteFile(path), nullptr) << file.path << " loads " << path;
            ++found;
        }
        EXPECT_EQ(body.find("http://"), body.find("http://www.w3.org/2000/svg")) << file.path << " loads from outside";
        EXPECT_EQ(body.find("https://"), std::string::npos) << file.path << " loads from outside";
    }
    // Without this floor, a pattern that matched nothing would pass the loop unnoticed.
    EXPECT_GE(found, 8);
}

} // namespace

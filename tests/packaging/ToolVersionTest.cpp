// Every program's --version gives the version the Debian packages carry,
// read from the CPack settings of the build, so that a number given in one
// place and forgotten in another shows up here.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

namespace {

// CPACK_PACKAGE_VERSION as the build wrote it for cpack.
std::string PackageVersion()
{
    std::ifstream config(CPACK_CONFIG_FILE);
    const std::regex setting(R"re(^set\(CPACK_PACKAGE_VERSION "([^"]*)"\)$)re");
    for (std::string line; std::getline(config, line);) {
        std::smatch match;
        if (std::regex_match(line, match, setting))
            return match[1];
    }
    return "";
}

std::string StandardOutputOf(const std::string& program, int& status)
{
    std::string text;
    FILE* pipe = ::popen(("'" + program + "' --version").c_str(), "r");
    if (pipe == nullptr)
        return text;
    std::array<char, 256> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        text += buffer.data();
    status = ::pclose(pipe);
    return text;
}

struct Program {
    const char* name;
    const char* path;
};

class ProgramVersion : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramVersion, IsThePackagesVersion)
{
    const std::string version = PackageVersion();
    ASSERT_FALSE(version.empty()) << "no CPACK_PACKAGE_VERSION in " << CPACK_CONFIG_FILE;
    int status = -1;
    EXPECT_EQ(StandardOutputOf(GetParam().path, status), std::string(GetParam().name) + " " + version + "\n");
    EXPECT_EQ(status, 0);
}

// The panel is built only with the GUI.
const Program kPrograms[] = {
    {"zelsim", ZELSIM_PATH},   {"zelbridge", ZELBRIDGE_PATH}, {"zelmqtt", ZELMQTT_PATH}, {"zelweb", ZELWEB_PATH},
#ifdef IOPANEL_PATH
    {"iopanel", IOPANEL_PATH},
#endif
};

INSTANTIATE_TEST_SUITE_P(Programs, ProgramVersion, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// zelweb's users file and its password hashes: what passwd writes is what
// a login reads back, and a file others could read, or that was edited
// wrong, is refused with its line.

#include "UsersFile.h"

#include "PasswordHash.h"
#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

// Puts users files into the fixture's private folder and loads them, to check the round trip from
// SaveUsersFile to LoadUsersFile, the refusal of bad lines and the demand for a private file mode.
// The base SetUp must run first, since it creates the folder that path_ is built from. Write sets
// mode 0600 unless told otherwise, so that a row about bad text is not refused for its mode.
class UsersFileTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        path_ = directory_ + "/users";
    }

    void Write(const std::string& text, mode_t mode = 0600)
    {
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the mode changes and the file is loaded.
        std::ofstream(path_) << text;
        ::chmod(path_.c_str(), mode);
    }

    std::string path_;
};

TEST(PasswordHash, MatchesOnlyItsPassword)
{
    std::string hash = web::HashPassword("correct horse");
    ASSERT_TRUE(hash.starts_with("$argon2id$")) << hash;
    EXPECT_TRUE(web::PasswordMatches("correct horse", hash));
    EXPECT_FALSE(web::PasswordMatches("correct hors", hash));
    EXPECT_FALSE(web::PasswordMatches("", hash));
    // A fresh salt each time: equal passwords do not show as equal hashes.
    EXPECT_NE(web::HashPassword("correct horse"), hash);
    // The prefix is right but the rest cannot be decoded, which must count as no match.
    EXPECT_FALSE(web::PasswordMatches("correct horse", "$argon2id$not a hash"));
}

TEST_F(UsersFileTest, ReadsBackWhatItSaved)
{
    web::WebUsers users{{"ann", {true, web::HashPassword("secret one")}},
                        {"bob.ro", {false, web::HashPassword("secret two")}}};
    std::string error;
    ASSERT_TRUE(web::SaveUsersFile(path_, users, error)) << error;
    struct stat status {};
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::optional<web::WebUsers> read = web::LoadUsersFile(path_, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(*read, users);
}

struct BadUsers {
    const char* name;
    const char* text;
    const char* error; // after "PATH"
};

// UsersFileTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UsersFileRefusal : public UsersFileTest, public ::testing::WithParamInterface<BadUsers> {};

TEST_P(UsersFileRefusal, NamesTheLine)
{
    Write(GetParam().text);
    std::string error;
    EXPECT_FALSE(web::LoadUsersFile(path_, error));
    EXPECT_EQ(error, path_ + GetParam().error);
}

const BadUsers kBadUsers[] = {
    {"NoRole", "# users\nann:$argon2id$x\n", ":2: must be NAME:rw:HASH or NAME:ro:HASH"},
    {"UnknownRole", "ann:admin:$argon2id$x\n", ":1: role 'admin' must be rw or ro"},
    {"NameWithSpace", "a n:rw:$argon2id$x\n", ":1: user name 'a n' must be 1 to 64 letters, digits, '.', '_' or '-'"},
    {"PlainPassword", "ann:rw:hunter2\n", ":1: the hash of ann is not an Argon2id hash (set it with zelweb passwd)"},
    {"Twice", "ann:rw:$argon2id$x\nann:ro:$argon2id$y\n", ":2: user ann is named twice"},
};

INSTANTIATE_TEST_SUITE_P(Rows, UsersFileRefusal, ::testing::ValuesIn(kBadUsers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsersFileTest, RefusesAFileOthersCanRead)
{
    // The line itself is well formed, so only the mode can be the cause: the group's read bit in
    // 0640 is enough. The message has no line number because it concerns the whole file.
    Write("ann:rw:$argon2id$x\n", 0640);
    std::string error;
    EXPECT_FALSE(web::LoadUsersFile(path_, error));
    EXPECT_EQ(error, path_ + " is readable by others (chmod 600 " + path_ + ")");
}

} // namespace

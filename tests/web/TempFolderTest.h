#pragma once

// A fixture with a private folder of its own for the files a test writes
// (a configuration, a users file), removed after the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/zelweb-test-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        directory_ = folder;
    }
    void TearDown() override { std::system(("rm -rf '" + directory_ + "'").c_str()); }

    std::string directory_;
};

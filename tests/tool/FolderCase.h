#pragma once

// A folder of its own for each test that works on real files, removed
// afterwards.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

class FolderCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tool-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder;
};

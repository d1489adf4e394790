#pragma once

// A fresh simulated backplane in a private temporary folder, selected for
// this process through ZELSDK_BACKPLANE and removed again at the end.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class TemporaryBackplane {
public:
    TemporaryBackplane()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "iopanel-bench-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder_ = folder;
        ::setenv("ZELSDK_BACKPLANE", (folder_ / "backplane").c_str(), 1);
    }

    ~TemporaryBackplane() { std::filesystem::remove_all(folder_); }

    TemporaryBackplane(const TemporaryBackplane&) = delete;
    TemporaryBackplane& operator=(const TemporaryBackplane&) = delete;

private:
    std::filesystem::path folder_;
};

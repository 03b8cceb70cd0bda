// A scratch folder for one test, removed with everything in it when the test ends.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <vector>

class TestScratch {
public:
    explicit TestScratch(const std::string &prefix)
    {
        std::string tmpl = ::testing::TempDir() + prefix + "XXXXXX";
        if (mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~TestScratch()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TestScratch(const TestScratch &) = delete;
    TestScratch &operator=(const TestScratch &) = delete;

    std::string path(const std::string &name = "") const { return name.empty() ? path_ : path_ + "/" + name; }

    // The names in the folder (or in one below it), sorted.
    std::vector<std::string> names(const std::string &sub = "") const
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(path(sub), ec))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

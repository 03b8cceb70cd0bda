// A fresh folder per test, removed with everything in it when the test ends.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Creates a uniquely named directory on construction and deletes the whole tree on destruction. An
// empty path_ records that creation failed, so a test checks ok() before it builds paths: with
// path_ empty, path("a") would give "/a". The free functions below write and read whole files as
// raw bytes and take complete paths, such as those path() returns.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string tmpl = ::testing::TempDir() + "vorthune-XXXXXX";
        // mkdtemp replaces the six X's in place, so tmpl holds the real name only after success.
        if (mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~ScratchDir()
    {
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same folder a second time.
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    bool ok() const { return !path_.empty(); }
    std::string path(const std::string &name = "") const
    {
        return name.empty() ? path_ : path_ + "/" + name;
    }

    // The names in the folder, sorted.
    std::vector<std::string> names(const std::string &sub = "") const
    {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(path(sub)))
            out.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

inline void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string read_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Scratch folders and whole-file helpers for the host tests.
#pragma once
#include "host/host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class HostScratch {
public:
    HostScratch()
    {
        std::string tmpl = ::testing::TempDir() + "vorthune-host-XXXXXX";
        if (mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~HostScratch()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    HostScratch(const HostScratch &) = delete;
    HostScratch &operator=(const HostScratch &) = delete;

    std::string path(const std::string &name = "") const { return name.empty() ? path_ : path_ + "/" + name; }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(path_))
            out.push_back(e.path().filename().string());
        return out;
    }

private:
    std::string path_;
};

inline void host_write_file(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline std::string host_read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Collects what a reader writes to its messages stream.
class MessageSink {
public:
    MessageSink() : file_(open_memstream(&data_, &size_)) {}
    ~MessageSink()
    {
        if (file_)
            std::fclose(file_);
        std::free(data_);
    }
    FILE *file() { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    FILE *file_;
};

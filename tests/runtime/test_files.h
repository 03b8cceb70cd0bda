// Scratch files for runtime tests.
#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

// The scratch folder of this test process, removed when the process ends.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir()
        : path(std::filesystem::path(::testing::TempDir()) /
               ("vorthune-runtime-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~ScratchDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Needs a running test, whose suite and name prefix the file: "t.txt" in
// TraceTest.RollingHashFollowsTheRecordValues becomes
// TraceTest.RollingHashFollowsTheRecordValues.t.txt. The same name within one test yields the same
// path, so a second write replaces the first.
inline std::string scratch_path(const std::string &name)
{
    static ScratchDir dir;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = std::string(info->test_suite_name()) + "." + info->name() + "." + name;
    for (char &c : stem)
        if (c == '/')
            c = '_';  // parameterised test names hold slashes
    return (dir.path / stem).string();
}

inline std::string write_text_file(const std::string &name, const std::string &text)
{
    std::string path = scratch_path(name);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Captures what a block writes to stdout or stderr.
struct CapturedStream {
    explicit CapturedStream(FILE *stream) : stream_(stream)
    {
        // Text buffered earlier must go to the old destination before the descriptor is switched,
        // or it would land in the capture.
        std::fflush(stream_);
        path_ = scratch_path("capture-" + std::to_string(counter_++));
        saved_ = dup(fileno(stream_));
        FILE *f = std::fopen(path_.c_str(), "w");
        dup2(fileno(f), fileno(stream_));
        std::fclose(f);
    }
    std::string finish()
    {
        // Flushing has to precede the switch back, or buffered text would miss the file and reach
        // the restored stream.
        std::fflush(stream_);
        dup2(saved_, fileno(stream_));
        close(saved_);
        // -1 tells the destructor that the stream is already restored.
        saved_ = -1;
        return read_file(path_);
    }
    ~CapturedStream()
    {
        if (saved_ >= 0)
            finish();
    }

  private:
    FILE *stream_;
    std::string path_;
    int saved_ = -1;
    static inline int counter_ = 0;
};

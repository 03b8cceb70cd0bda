// Pieces the translator's tests share: small cartridge images and code maps
// written to a scratch folder, and a child-process runner for the programs.
#pragma once

#include "tests/support/child_process.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tools_test {

inline std::string scratch(const std::string& name)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vorthune_tools_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

inline void write_text(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

inline std::string read_text(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

// A PRG image of `size` bytes filled with NOP, with code put at CPU addresses
// as a 32 KB board maps them ($8000 + offset).
struct Prg
{
    std::vector<uint8_t> bytes;
    explicit Prg(size_t size) : bytes(size, 0xEA) {}
    void put(size_t offset, std::initializer_list<uint8_t> code)
    {
        for (uint8_t b : code)
            bytes[offset++] = b;
    }
};

// Writes an iNES image (CHR-RAM, vertical mirroring) and returns its path.
inline std::string write_image(const std::string& name, unsigned mapper, const Prg& prg)
{
    std::string img(16, '\0');
    img[0] = 'N';
    img[1] = 'E';
    img[2] = 'S';
    img[3] = 0x1A;
    img[4] = char(prg.bytes.size() / 16384);
    img[5] = 0;
    img[6] = char((mapper & 0x0F) << 4 | 1);
    img[7] = char(mapper & 0xF0);
    img.append(reinterpret_cast<const char*>(prg.bytes.data()), prg.bytes.size());
    const std::string path = scratch(name);
    write_text(path, img);
    return path;
}

struct ProgramRun
{
    int code = -1;
    std::string out, err;
};

// Runs a program with its output in files; a run longer than `timeout_s` is
// killed and reported with code -2.
inline ProgramRun run_program(const std::string& exe, const std::vector<std::string>& args, int timeout_s = 300,
                              const std::vector<std::pair<std::string, std::string>>& env = {})
{
    static int counter = 0;
    const std::string out = scratch("run" + std::to_string(counter) + ".out");
    const std::string err = scratch("run" + std::to_string(counter) + ".err");
    counter++;
    const std::string diag = scratch("diagnostics");
    std::filesystem::create_directories(diag);
    ProgramRun r;
    r.code = run_child(exe, args, out, err, timeout_s, [&] {
        setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
    });
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

} // namespace tools_test

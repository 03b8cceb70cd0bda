// Pieces of the window tests: an X server of the test's own (Xvfb, asked for a
// free display number), the real program run in it with SDL's x11 video
// driver, and a reader for the stored-deflate PNG files our writers make.
#pragma once
#include <gtest/gtest.h>
#include "tests/support/child_process.h"
#include "tests/support/scratch.h"
#include "platform/checksum.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The X and GL libraries SDL loads keep allocations of their own past
// SDL_Quit, after they are unloaded; they are not this program's to free.
inline void x_allocations_unchecked(bool on)
{
    if (on)
        __lsan_disable();
    else
        __lsan_enable();
}
#else
inline void x_allocations_unchecked(bool) {}
#endif

// A desktop dialog on the tests' own X servers would wait for a person who
// never comes. Once a test starts a server, the programs it starts find dialog
// programs that fail at once, so the launcher's file requests go to its
// built-in browser as they do on a machine without a desktop.
inline void window_dialogs_fail()
{
    struct Folder {
        std::string path;
        pid_t owner = 0;
        ~Folder()
        {
            std::error_code ec;
            if (!path.empty() && getpid() == owner)
                std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder;
    if (!folder.path.empty())
        return;
    std::string tmpl = testing::TempDir() + "window_dialogs_XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return;
    folder.path = tmpl;
    folder.owner = getpid();
    for (const char *name : {"zenity", "kdialog"}) {
        const std::string program = folder.path + "/" + name;
        std::ofstream(program) << "#!/bin/sh\nexit 255\n";
        chmod(program.c_str(), 0755);
    }
    const char *path = std::getenv("PATH");
    const std::string joined = folder.path + (path && *path ? ":" + std::string(path) : "");
    setenv("PATH", joined.c_str(), 1);
}

// A short folder of the test's own under /tmp (a script types paths in it, and one
// text event carries 31 bytes), removed with everything in it; `open_to_all` lets
// runs as another user write there.
struct ShortFolder {
    explicit ShortFolder(bool open_to_all = false)
    {
        if (open_to_all && !path.empty())
            chmod(path.c_str(), 0777);
    }
    TestScratch scratch{"vt"};
    std::string path = scratch.path();
};

class Xvfb {
public:
    explicit Xvfb(const char *screen = "640x480x24")
    {
        window_dialogs_fail();
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            child_of_the_test();
            std::string fd = std::to_string(fds[1]);
            // -noreset: without it the server resets as its last client leaves, and a
            // program that connects in that moment finds no display.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        // The server writes the number and its newline separately; closing the
        // pipe between the two would make the second write fail and the
        // server quit, so read up to the newline.
        char buf[32] = {};
        ssize_t n = 0;
        while (n < ssize_t(sizeof buf) - 1 && (n == 0 || buf[n - 1] != '\n')) {
            // A server that neither answers nor ends within half a minute is no server.
            pollfd wait_for_number{fds[0], POLLIN, 0};
            const int ready = poll(&wait_for_number, 1, 30000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            ssize_t got = read(fds[0], buf + n, sizeof buf - 1 - size_t(n));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            n += got;
        }
        close(fds[0]);
        while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
            buf[--n] = '\0';
        if (n > 0) {
            display_.assign(1, ':');
            display_.append(buf);
        }
    }
    ~Xvfb()
    {
        if (pid_ > 0)
            child_stop(pid_);
    }
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

inline std::string window_read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::string demo_cartridge()
{
    return std::string(VORTHUNE_BINARY_DIR) + "/cartridges/demo.nes";
}

// The CRC-32 of a cartridge's body (the image after its 16-byte header), as a package's
// [[target]] names it: eight lower-case hex digits.
inline std::string cartridge_body_crc32(const std::string &rom = demo_cartridge())
{
    const std::string image = window_read_file(rom);
    char crc[9] = "";
    if (image.size() >= 16)
        std::snprintf(crc, sizeof crc, "%08x", unsigned(plat_crc32(0, image.data() + 16, image.size() - 16)));
    return crc;
}

// A package MODS/packages/ID/1.0 whose manifest names the game's image by the body of
// `rom`, followed by `rest` (its features and options).
inline void write_package_for(const std::string &mods, const std::string &id, const std::string &name,
                              const std::string &rest, const std::string &rom = demo_cartridge())
{
    const std::string folder = mods + "/packages/" + id + "/1.0";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/manifest.toml", std::ios::binary)
        << "format_version = 1\nid = \"" << id << "\"\nversion = \"1.0\"\nname = \"" << name
        << "\"\n[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"" << cartridge_body_crc32(rom) << "\"\n"
        << rest;
}

struct WindowRun {
    int code = -1;
    std::string out, err;
    std::string log; // the session logs the run left
};

// The leak reports in a run's standard error whose allocation passed through
// this project's sources are failures; the X and GL libraries' are not.
inline void window_fail_on_own_leaks(const std::string &err)
{
    for (size_t at = err.find(" leak of "); at != std::string::npos; at = err.find(" leak of ", at + 1)) {
        size_t end = err.find("\n\n", at);
        std::string block = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A frame of ours names one of our source files; a bare module offset
        // (an unloaded X or GL library misread as the executable) does not.
        bool ours = false;
        for (size_t f = block.find(VORTHUNE_SOURCE_DIR); f != std::string::npos && !ours;
             f = block.find(VORTHUNE_SOURCE_DIR, f + 1)) {
            const size_t line_end = block.find('\n', f);
            const std::string frame = block.substr(f, line_end == std::string::npos ? std::string::npos : line_end - f);
            ours = frame.find(".cpp:") != std::string::npos || frame.find(".h:") != std::string::npos;
        }
        if (ours)
            ADD_FAILURE() << "the program leaked:" << block;
    }
}

// The leak options of a child run: reports never fail it, and
// window_fail_on_own_leaks picks ours out of its standard error.
inline std::string window_leak_options()
{
    return "suppressions=" + std::string(VORTHUNE_SOURCE_DIR) + "/tests/host/x11_leaks.supp:print_suppressions=0:exitcode=0";
}

// Runs the program in `cwd` (which must exist) on the given display; the
// launcher is skipped, sound goes to SDL's dummy driver unless `env` says
// otherwise, and session logs go to cwd/diagnostics. A run longer than
// `timeout_s` is killed and reported with code -2.
inline WindowRun run_window(const std::string &display, const std::string &cwd, const std::vector<std::string> &args,
                            const std::vector<std::pair<std::string, std::string>> &env = {}, int timeout_s = 120)
{
    const std::string exe = std::string(VORTHUNE_BINARY_DIR) + "/vorthune";
    const std::string diag = cwd + "/diagnostics";
    std::filesystem::create_directories(diag);
    const std::string out_path = cwd + "/run.out", err_path = cwd + "/run.err";
    WindowRun r;
    r.code = run_child(exe, args, out_path, err_path, timeout_s, [&] {
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
        setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
        // SDL unloads the X and GL libraries at quit, so what they keep shows
        // without a stack and no suppression matches it: leak reports do not
        // fail the run, and the ones through this project's sources are
        // picked out below.
        setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
        for (const auto &[name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    });
    r.out = window_read_file(out_path);
    r.err = window_read_file(err_path);
    for (const auto &entry : std::filesystem::directory_iterator(diag))
        if (entry.path().extension() == ".log")
            r.log += window_read_file(entry.path().string());
    window_fail_on_own_leaks(r.err);
    return r;
}

// Whether `text` is all of `pattern`, where '#' stands for one or more
// digits, '~' for a decimal number (sign, digits, point) and '@' for one or
// more characters other than blanks and newlines.
inline bool like(const char *t, const char *p)
{
    for (; *p; p++) {
        auto run = [&](auto accepts) {
            const char *start = t;
            while (*t && accepts(*t))
                t++;
            return t != start;
        };
        if (*p == '#') {
            if (!run([](char c) { return c >= '0' && c <= '9'; }))
                return false;
        } else if (*p == '~') {
            if (!run([](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }))
                return false;
        } else if (*p == '@') {
            if (!run([](char c) { return c != ' ' && c != '\n'; }))
                return false;
        } else if (*t++ != *p) {
            return false;
        }
    }
    return *t == '\0';
}

inline bool like(const std::string &text, const std::string &pattern)
{
    return like(text.c_str(), pattern.c_str());
}

// The first whole line of `text` that begins with `prefix`, or "".
inline std::string line_of(const std::string &text, const std::string &prefix)
{
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0)
            return text.substr(at, end - at);
        at = end + 1;
    }
    return "";
}

// A picture read back from one of our PNG files (8-bit RGB, stored blocks).
struct PngPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline uint32_t png_be32(const std::string &s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

// False for anything but the layout our writers make.
inline bool png_read(const std::string &path, PngPicture *out)
{
    const std::string file = window_read_file(path);
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0)
        return false;
    std::string stream;
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t len = png_be32(file, at);
        std::string type = file.substr(at + 4, 4);
        if (at + 12 + len > file.size())
            return false;
        if (type == "IHDR") {
            out->width = int(png_be32(file, at + 8));
            out->height = int(png_be32(file, at + 12));
        } else if (type == "IDAT") {
            stream += file.substr(at + 8, len);
        }
        at += 12 + len;
    }
    std::string raw;
    for (size_t at = 2; at + 5 <= stream.size();) {
        const bool last = stream[at] & 1;
        const size_t len = uint8_t(stream[at + 1]) | size_t(uint8_t(stream[at + 2])) << 8;
        raw += stream.substr(at + 5, len);
        at += 5 + len;
        if (last)
            break;
    }
    const size_t row = size_t(out->width) * 3 + 1;
    if (out->width <= 0 || out->height <= 0 || raw.size() != row * size_t(out->height))
        return false;
    out->pixels.resize(size_t(out->width) * size_t(out->height));
    for (int y = 0; y < out->height; y++)
        for (int x = 0; x < out->width; x++) {
            const size_t p = size_t(y) * row + 1 + size_t(x) * 3;
            out->pixels[size_t(y) * size_t(out->width) + size_t(x)] =
                uint32_t(uint8_t(raw[p])) << 16 | uint32_t(uint8_t(raw[p + 1])) << 8 | uint8_t(raw[p + 2]);
        }
    return true;
}

// The files a hostile user hands the program in place of a file it reads: a FIFO
// (whose open would block), a device that never ends (/dev/zero), a sparse
// gigabyte, and a file the program may not read. Tests run the real program on
// each of them.
//
// "May not read": root reads a file whatever its mode, so when the tests run as
// root the program is started as the user nobody (setuid in the child), for whom
// a mode-000 file of root's is unreadable, as it is for any user when the tests
// run unprivileged. The folders such a run must write are opened to everyone.
#pragma once

#include "tests/support/child_process.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

enum class Hostile { fifo, zero, sparse, unreadable };

inline const char *hostile_name(Hostile h)
{
    switch (h) {
    case Hostile::fifo:
        return "fifo";
    case Hostile::zero:
        return "zero";
    case Hostile::sparse:
        return "sparse";
    default:
        return "unreadable";
    }
}

inline std::vector<Hostile> all_hostile() { return {Hostile::fifo, Hostile::zero, Hostile::sparse, Hostile::unreadable}; }

// The user the program runs as in an "unreadable" case: nobody when the tests are root.
constexpr uid_t k_nobody = 65534;

// Makes `path` (a name in a folder of the test's) the hostile file `h`. The
// /dev/zero case is a link to it, so the program sees a character device under
// the name it was given. The unreadable file holds `text`.
inline bool make_hostile(Hostile h, const std::string &path, const std::string &text = "[Display]\nWindowScale = 2\n")
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    switch (h) {
    case Hostile::fifo:
        return mkfifo(path.c_str(), 0600) == 0;
    case Hostile::zero:
        return symlink("/dev/zero", path.c_str()) == 0;
    case Hostile::sparse: {
        { std::ofstream f(path, std::ios::binary); }
        return truncate(path.c_str(), off_t(1) << 30) == 0;  // a gigabyte that takes no room
    }
    default: {
        { std::ofstream(path, std::ios::binary) << text; }
        return chmod(path.c_str(), 0) == 0;
    }
    }
}

// The reason the program gives for each, with the limit of the reader for the sparse file.
inline std::string hostile_reason(Hostile h, size_t limit)
{
    switch (h) {
    case Hostile::fifo:
        return "a FIFO, not a regular file";
    case Hostile::zero:
        return "a character device, not a regular file";
    case Hostile::sparse:
        return "1073741824 bytes, larger than " + std::to_string(limit);
    default:
        return "Permission denied";
    }
}

// What the file is after a run: its kind, size, mode and, for a regular file of
// under a megabyte, its bytes. Equal before and after means it was left alone.
inline std::string hostile_fingerprint(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    std::string out = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                      std::to_string(st.st_uid) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
        std::ifstream f(path, std::ios::binary);
        if (f)
            out += " " + std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    return out;
}

// Opens a folder to every user, so a run as nobody may write there.
inline void open_to_everyone(const std::string &folder)
{
    chmod(folder.c_str(), 0777);
}

// In a child about to run the program in an "unreadable" case: become nobody when
// root. False when that fails (the child should then give up).
inline bool drop_to_nobody()
{
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setgid(k_nobody) == 0 && setuid(k_nobody) == 0;
}

// `ln -s target link` as the user nobody: a link another user planted. Nobody must be
// able to pass through every folder above `link` and write the one it stands in; the
// caller opens them. True when the link was made.
inline bool plant_link(const std::string &target, const std::string &link)
{
    const int code = run_child("/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", "ln", "-s", target, link},
                               link + ".out", link + ".err", 10);
    std::error_code ec;
    std::filesystem::remove(link + ".out", ec);
    std::filesystem::remove(link + ".err", ec);
    return code == 0;
}

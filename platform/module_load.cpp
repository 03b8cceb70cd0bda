// The checks before a module of the program's own is mapped: who may have put it
// there, whether it is whole, and whether it is the one this build made. dlopen runs
// a module's constructors at once and maps its segments without looking at the file's
// size, so every check happens before it.
#include "platform/module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr uint16_t k_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t k_machine = EM_AARCH64;
#else
#error "the module check knows no ELF machine for this target"
#endif

// A module past this is no module of ours (ours is a few megabytes).
constexpr off_t k_module_max = off_t(256) << 20;

bool fail(char *why, size_t size, const std::string &text)
{
    if (why && size)
        std::snprintf(why, size, "%s", text.c_str());
    return false;
}

std::string user_name(uid_t uid)
{
    const passwd *pw = getpwuid(uid);
    return std::string(pw ? pw->pw_name : "") + (pw ? " (" : "(") + std::to_string(uid) + ")";
}

// The group of `st` is the player's own private group: the one named after the player,
// their primary group, with no one else in it. Its write bit lets no one else in.
bool private_group(const struct stat &st)
{
    const passwd *pw = getpwuid(geteuid());
    if (!pw || pw->pw_gid != st.st_gid)
        return false;
    const std::string me = pw->pw_name;
    const group *gr = getgrgid(st.st_gid);
    if (!gr || me != gr->gr_name)
        return false;
    for (char **member = gr->gr_mem; member && *member; ++member)
        if (me != *member)
            return false;
    return true;
}

// Owned by the player or root, and writable by no one else. `what` names it in the reason.
bool trusted(const struct stat &st, const std::string &what, char *why, size_t size)
{
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return fail(why, size, what + " belongs to user " + user_name(st.st_uid) + ", not to you or root");
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    if (st.st_mode & S_IWOTH)
        return fail(why, size, what + " can be written by every user (mode " + mode + ")");
    if ((st.st_mode & S_IWGRP) && !private_group(st))
        return fail(why, size, what + " can be written by the users of its group (mode " + mode + ")");
    return true;
}

bool read_at(int fd, void *out, size_t size, uint64_t offset)
{
    uint8_t *p = static_cast<uint8_t *>(out);
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// The hex text of the GNU build id among the notes of one PT_NOTE segment, or empty.
std::string build_id_in(const std::vector<uint8_t> &notes)
{
    size_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
        Elf64_Nhdr note;
        std::memcpy(&note, notes.data() + at, sizeof note);
        const size_t name_at = at + sizeof note;
        const size_t desc_at = name_at + ((size_t(note.n_namesz) + 3) & ~size_t(3));
        const size_t next = desc_at + ((size_t(note.n_descsz) + 3) & ~size_t(3));
        if (note.n_namesz > notes.size() || note.n_descsz > notes.size() || next > notes.size())
            break;
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
            std::memcmp(notes.data() + name_at, "GNU", 4) == 0) {
            std::string hex;
            char two[3];
            for (size_t i = 0; i < note.n_descsz; ++i) {
                std::snprintf(two, sizeof two, "%02x", unsigned(notes[desc_at + i]));
                hex += two;
            }
            return hex;
        }
        at = next;
    }
    return {};
}

// The ELF checks on the open module; `size` is the file's size.
bool whole_module_of_this_build(int fd, off_t size, const char *build_id, char *why, size_t why_size)
{
    Elf64_Ehdr eh;
    if (size < off_t(sizeof eh) || !read_at(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return fail(why, why_size, "it is not a shared object (no ELF header)");
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != k_machine ||
        eh.e_type != ET_DYN)
        return fail(why, why_size, "it is not a shared object for this machine");
    const uint64_t file_size = uint64_t(size);
    const uint64_t table = uint64_t(eh.e_phnum) * eh.e_phentsize;
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phoff > file_size ||
        table > file_size - eh.e_phoff)
        return fail(why, why_size, "it is damaged: its program headers lie outside the file");
    if (eh.e_shoff > file_size || uint64_t(eh.e_shnum) * eh.e_shentsize > file_size - eh.e_shoff)
        return fail(why, why_size,
                    "it is cut short: " + std::to_string(file_size) + " bytes, less than its section table needs");
    std::vector<Elf64_Phdr> headers(eh.e_phnum);
    if (!read_at(fd, headers.data(), size_t(table), eh.e_phoff))
        return fail(why, why_size, "its program headers cannot be read");
    std::string found;
    for (const Elf64_Phdr &ph : headers) {
        if (ph.p_offset > file_size || ph.p_filesz > file_size - ph.p_offset)
            return fail(why, why_size, "it is cut short: " + std::to_string(file_size) + " bytes, and a segment needs " +
                                           std::to_string(ph.p_offset + ph.p_filesz));
        if (ph.p_type == PT_NOTE && found.empty() && ph.p_filesz <= 65536) {
            std::vector<uint8_t> notes(ph.p_filesz);
            if (read_at(fd, notes.data(), notes.size(), ph.p_offset))
                found = build_id_in(notes);
        }
    }
    if (found.empty())
        return fail(why, why_size, "it carries no build identity, so it is not the module of this build");
    if (!build_id || found != build_id)
        return fail(why, why_size,
                    "it is not the module of this build (build id " + found + ", this program needs " +
                        (build_id ? build_id : "none") + ")");
    return true;
}

const char *kind_of(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

}  // namespace

void *plat_module_open_checked(const char *folder, const char *file, const char *build_id, char *why,
                               size_t why_size, bool *missing)
{
    if (missing)
        *missing = false;
    if (!folder || !file)
        return fail(why, why_size, "no module was named"), nullptr;
    const std::string dir = folder, path = dir + (dir == "/" ? "" : "/") + file;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return fail(why, why_size, "the program's folder " + dir + " cannot be looked at: " + std::strerror(errno)),
               nullptr;
    if (!trusted(st, "the program's folder " + dir, why, why_size))
        return nullptr;
    // No link is followed and a FIFO does not block: the descriptor is checked for what it is.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT && missing)
            *missing = true;
        if (e == ELOOP)
            return fail(why, why_size, "it is a link; the module must be a file of its own"), nullptr;
        return fail(why, why_size, e == ENOENT ? std::string("it is missing") : std::strerror(e)), nullptr;
    }
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        fail(why, why_size, std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        ok = fail(why, why_size, std::string("it is ") + kind_of(st.st_mode) + ", not a regular file");
    else if (st.st_size > k_module_max)
        ok = fail(why, why_size, std::to_string(st.st_size) + " bytes, larger than any module of this program");
    else
        ok = trusted(st, "it", why, why_size) && whole_module_of_this_build(fd, st.st_size, build_id, why, why_size);
    void *handle = nullptr;
    if (ok) {
        // Loaded by its name, so crash reports name it; only the player or root can change
        // the folder or the file, and the file must still be the one checked.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        struct stat now;
        if (!handle) {
            const char *text = dlerror();
            fail(why, why_size, text ? text : "the loader refused it");
        } else if (stat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            dlclose(handle);
            handle = nullptr;
            fail(why, why_size, "it was replaced while it was checked");
        }
    }
    close(fd);
    return handle;
}

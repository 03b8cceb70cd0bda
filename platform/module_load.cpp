// The checks before a module of the program's own is mapped: who may have put it
// there, whether it is whole, and whether it is the one this build made. dlopen runs
// a module's constructors at once and maps its segments without looking at the file's
// size, so every check happens before it, and it is handed the checked file itself.
#include "platform/module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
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

std::string group_name(gid_t gid)
{
    const group *gr = getgrgid(gid);
    return std::string(gr ? gr->gr_name : "") + (gr ? " (" : "(") + std::to_string(gid) + ")";
}

// The player or root: the only users who may be able to change what runs as the player.
bool player_or_root(uid_t uid)
{
    return uid == geteuid() || uid == 0;
}

// Why someone other than the player or root can be in group `gid`, or empty when no
// one can: it must be the player's own private group (their primary group, named
// after them), with no other user listed in it and no other user whose primary group
// it is. The primary group counts as membership without being listed.
std::string group_outsider(gid_t gid)
{
    const passwd *pw = getpwuid(geteuid());
    if (!pw)
        return "your user is not known to this system, so no group can be shown to be yours alone";
    const std::string me = pw->pw_name;
    const gid_t my_group = pw->pw_gid;
    const group *gr = getgrgid(gid);
    if (!gr || gid != my_group || me != gr->gr_name)
        return "group " + group_name(gid) + " is not your own private group";
    std::vector<std::string> members;
    for (char **member = gr->gr_mem; member && *member; ++member)
        members.push_back(*member);
    const std::string name = group_name(gid);
    for (const std::string &member : members) {
        if (member == me)
            continue;
        const passwd *m = getpwnam(member.c_str());
        if (!m || !player_or_root(m->pw_uid))
            return "group " + name + " has user " + member + " as a member";
    }
    // The enumeration's own record is copied before any other lookup can reuse it.
    std::string outsider;
    setpwent();
    while (const passwd *u = getpwent()) {
        if (u->pw_gid == gid && !player_or_root(u->pw_uid)) {
            outsider = "group " + name + " is the primary group of user " + std::string(u->pw_name) + " (" +
                       std::to_string(u->pw_uid) + ")";
            break;
        }
    }
    endpwent();
    return outsider;
}

// One entry of a POSIX access list as the kernel hands it out in the extended attribute
// "system.posix_acl_access": a version word 2, then tag, permissions and id, little-endian.
struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};
constexpr uint32_t k_acl_version = 2;
constexpr uint16_t k_acl_user_obj = 0x01, k_acl_user = 0x02, k_acl_group_obj = 0x04, k_acl_group = 0x08,
                   k_acl_mask = 0x10, k_acl_other = 0x20;
constexpr uint16_t k_acl_write = 0x02;

// The access list of the open `fd` (any kind of descriptor, read through its /proc name);
// empty when it has none beyond its mode. False with the reason when it cannot be read
// or is of a form this code does not know: then nothing may be granted by it.
bool read_access_list(int fd, std::vector<AclEntry> &out, std::string &why)
{
    out.clear();
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    std::vector<uint8_t> bytes(65536);  // the largest extended attribute Linux stores
    const ssize_t n = getxattr(name.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    if (n < 0) {
        if (errno == ENODATA || errno == ENOTSUP)
            return true;  // no list, or a file system without lists: the mode is all there is
        why = std::strerror(errno);
        return false;
    }
    uint32_t version = 0;
    if (n < 4 || (n - 4) % 8 != 0 ||
        (std::memcpy(&version, bytes.data(), 4), version = le32toh(version), version != k_acl_version)) {
        why = "it is of a form this program does not know";
        return false;
    }
    for (ssize_t at = 4; at < n; at += 8) {
        AclEntry e;
        std::memcpy(&e.tag, bytes.data() + at, 2);
        std::memcpy(&e.perm, bytes.data() + at + 2, 2);
        std::memcpy(&e.id, bytes.data() + at + 4, 4);
        e.tag = le16toh(e.tag);
        e.perm = le16toh(e.perm);
        e.id = le32toh(e.id);
        out.push_back(e);
    }
    return true;
}

// The open `fd` (described by `st`) is owned by the player or root, and no one else can
// write it: not by its mode, not by its group, not by its access list. Whatever the
// list says that cannot be proven to grant writing only to the player or root refuses
// it. `what` names it in the reason.
bool trusted(int fd, const struct stat &st, const std::string &what, char *why, size_t size)
{
    if (!player_or_root(st.st_uid))
        return fail(why, size, what + " belongs to user " + user_name(st.st_uid) + ", not to you or root");
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    if (st.st_mode & S_IWOTH)
        return fail(why, size, what + " can be written by every user (mode " + mode + ")");
    std::vector<AclEntry> acl;
    std::string problem;
    if (!read_access_list(fd, acl, problem))
        return fail(why, size, what + " has an access list (ACL) that cannot be read: " + problem);
    if (acl.empty()) {
        if (st.st_mode & S_IWGRP) {
            const std::string outsider = group_outsider(st.st_gid);
            if (!outsider.empty())
                return fail(why, size,
                            what + " can be written by the users of its group (mode " + mode + "): " + outsider);
        }
        return true;
    }
    // The mask bounds every entry but the owner's and the others'.
    uint16_t mask = 07;
    for (const AclEntry &e : acl)
        if (e.tag == k_acl_mask)
            mask = e.perm;
    for (const AclEntry &e : acl) {
        const bool writes = (e.perm & k_acl_write) != 0;
        const bool writes_masked = writes && (mask & k_acl_write) != 0;
        std::string outsider;
        switch (e.tag) {
        case k_acl_user_obj:  // the owner, checked above
        case k_acl_mask:
            break;
        case k_acl_other:
            if (writes)
                return fail(why, size, what + " can be written by every user through its access list (ACL)");
            break;
        case k_acl_user:
            if (writes_masked && !player_or_root(e.id))
                return fail(why, size,
                            what + " can be written by user " + user_name(e.id) + " through its access list (ACL)");
            break;
        case k_acl_group_obj:
            if (writes_masked && !(outsider = group_outsider(st.st_gid)).empty())
                return fail(why, size,
                            what + " can be written by the users of its group through its access list (ACL): " +
                                outsider);
            break;
        case k_acl_group:
            if (writes_masked && !(outsider = group_outsider(e.id)).empty())
                return fail(why, size,
                            what + " can be written by a group through its access list (ACL): " + outsider);
            break;
        default: {
            char tag[8];
            std::snprintf(tag, sizeof tag, "0x%02x", unsigned(e.tag));
            return fail(why, size,
                        what + " has an access list (ACL) entry of a kind this program does not know (tag " + tag +
                            ")");
        }
        }
    }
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
    if (!*file || std::strchr(file, '/'))
        return fail(why, why_size, "a module is a file of the folder itself"), nullptr;
    const std::string dir = folder;
    // The folder is held open, so the file is looked up in the very folder checked.
    const int dir_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (dir_fd < 0 || fstat(dir_fd, &st) != 0) {
        const int e = errno;
        if (dir_fd >= 0)
            close(dir_fd);
        return fail(why, why_size, "the program's folder " + dir + " cannot be looked at: " + std::strerror(e)),
               nullptr;
    }
    if (!trusted(dir_fd, st, "the program's folder " + dir, why, why_size)) {
        close(dir_fd);
        return nullptr;
    }
    // No link is followed and a FIFO does not block: the descriptor is checked for what it is.
    const int fd = openat(dir_fd, file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const int open_error = errno;
    close(dir_fd);
    if (fd < 0) {
        if (open_error == ENOENT && missing)
            *missing = true;
        if (open_error == ELOOP)
            return fail(why, why_size, "it is a link; the module must be a file of its own"), nullptr;
        return fail(why, why_size, open_error == ENOENT ? std::string("it is missing") : std::strerror(open_error)),
               nullptr;
    }
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        fail(why, why_size, std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        ok = fail(why, why_size, std::string("it is ") + kind_of(st.st_mode) + ", not a regular file");
    else if (st.st_size > k_module_max)
        ok = fail(why, why_size, std::to_string(st.st_size) + " bytes, larger than any module of this program");
    else
        ok = trusted(fd, st, "it", why, why_size) && whole_module_of_this_build(fd, st.st_size, build_id, why, why_size);
    void *handle = nullptr;
    if (ok) {
        // The loader is handed the checked descriptor itself: whatever the name in the
        // folder means by now, the file mapped is the one checked. The maps and crash
        // reports still name the file by its place in the folder.
        const std::string checked = "/proc/self/fd/" + std::to_string(fd);
        handle = dlopen(checked.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *text = dlerror();
            fail(why, why_size, text ? text : "the loader refused it");
        }
    }
    close(fd);
    return handle;
}

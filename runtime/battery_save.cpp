// Battery saves: the cartridge's non-volatile memory in a plain file of exactly
// its size, read once before power-on and written back atomically at the end.
// Which bytes make up a set is the machine facade's business.
#include "runtime/states.h"

#include "machine/machine.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The later of the last '/' and the last '\': ROM paths may come from Windows.
const char *last_separator(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    return slash > back ? slash : back;
}

}  // namespace

bool cyc_battery_save_path(const char *rom_path, const char *ext, char *out, size_t out_size)
{
    if (!rom_path || !ext || !out || out_size == 0)
        return false;
    char folder[900];
    if (!plat_exe_path(folder, sizeof folder))
        std::strcpy(folder, ".");
    if (char *cut = const_cast<char *>(last_separator(folder)))
        *cut = 0;

    const char *base = last_separator(rom_path);
    base = base ? base + 1 : rom_path;
    const char *dot = std::strrchr(base, '.');
    int base_len = int(dot ? dot - base : std::strlen(base));

    char saves[1000];
    int n = std::snprintf(saves, sizeof saves, "%s/saves", folder);
    if (n < 0 || size_t(n) >= sizeof saves)
        return false;
    if (!plat_make_dir(saves))
        return false;
    n = std::snprintf(out, out_size, "%s/%.*s.%s", saves, base_len, base, ext);
    return n >= 0 && size_t(n) < out_size;
}

// The line of the last refused load, for a window start that shows it in the launcher.
static char g_load_refusal[1200];

// Prints the refusal and keeps it.
static bool refuse_load(const char *format, ...) __attribute__((format(printf, 1, 2)));
static bool refuse_load(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_load_refusal, sizeof g_load_refusal, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", g_load_refusal);
    return false;
}

const char *cyc_battery_load_refusal(void)
{
    return g_load_refusal;
}

bool cyc_battery_load_file(const char *path, unsigned set)
{
    if (!path)
        return true;
    size_t size = cyc_battery_size(int(set));
    if (size == 0)
        return refuse_load("save region %u has no nonvolatile storage", set);
    // Only a regular file is read: a FIFO would block the start. A file longer than
    // the save is refused from its size, never read whole.
    std::vector<uint8_t> block;
    char why[256];
    PlatReadResult r = plat_read_regular_file(path, size, block, why, sizeof why);
    if (r == PLAT_READ_MISSING)
        return true;  // no save yet: the machine keeps its power-on contents
    if (r == PLAT_READ_OPEN || r == PLAT_READ_NOT_REGULAR || r == PLAT_READ_FAILED)
        return refuse_load("cannot read save %s: %s", path, why);
    // The file must hold exactly the save: a longer or shorter file is refused,
    // never cut or padded.
    bool ok = r == PLAT_READ_OK && block.size() == size && cyc_battery_write(int(set), block.data(), size);
    if (!ok)
        return refuse_load("invalid save %s: expected exactly %zu bytes", path, size);
    return true;
}

// The save the player started without, moved aside (cyc_battery_note_set_aside).
static std::string g_set_aside_from, g_set_aside_to;

void cyc_battery_note_set_aside(const char *path, const char *kept)
{
    g_set_aside_from = path ? path : "";
    g_set_aside_to = kept ? kept : "";
}

// The line after a failed save says what is on disk: the earlier file where there is
// one (the writer never touches it), else that there is none, and where a save the
// player started without was kept.
static void report_unsaved(const char *path, const char *why)
{
    std::fprintf(stderr, "save %s: %s\n", path, why);
    std::string target;
    char refusal[256];
    struct stat st;
    const char *at = plat_write_target(path, target, refusal, sizeof refusal) ? target.c_str() : path;
    if (stat(at, &st) == 0)
        std::fprintf(stderr, "cannot write save %s; previous file retained\n", path);
    else if (g_set_aside_from == path && lstat(g_set_aside_to.c_str(), &st) == 0)
        std::fprintf(stderr, "cannot write save %s; no save file is there (the one that could not be used is kept "
                             "as %s)\n",
                     path, g_set_aside_to.c_str());
    else
        std::fprintf(stderr, "cannot write save %s; no save file is there\n", path);
}

bool cyc_battery_save_file(const char *path, int set)
{
    if (!path)
        return true;
    size_t size = cyc_battery_size(set);
    uint8_t *block = size ? static_cast<uint8_t *>(std::malloc(size)) : nullptr;
    if (!block)
        return false;
    const bool read = cyc_battery_read(set, block, size);
    errno = 0;
    const bool ok = read && cyc_atomic_write_file(path, block, size);
    const int cause = errno;
    std::free(block);
    if (!ok)
        report_unsaved(path, read ? cyc_atomic_error_text(cause) : "the save memory could not be read");
    return ok;
}

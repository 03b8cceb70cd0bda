// The launcher's pointer files (rom.cfg, disc.cfg, bios.cfg: one remembered path each)
// and the file services other launcher parts share: safe replacement through a
// temporary file and a backup, copies, folder creation and whole-file reads.
//
// Pointer files are replaced atomically, so a crash mid-write never leaves a half
// path; each place is written on its own, and one that cannot be written is told and
// skipped. A pointer file this visit has not changed is left as it is on disk: another
// launcher may have written it meanwhile.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include "launcher/model/text_util.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Has a folder part or a drive prefix ("C:..." in a name longer than two characters).
bool has_folder(const char *name)
{
    if (strchr(name, '/') || strchr(name, '\\'))
        return true;
    return strlen(name) > 2 && name[1] == ':';
}

const char *base_name(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (is_sep(*p))
            base = p + 1;
    return base;
}

// The folder part of a path including its last separator, or empty.
std::string folder_of(const char *path)
{
    const char *base = base_name(path);
    return std::string(path, static_cast<size_t>(base - path));
}

const char *configured_name(const char *rom_cfg_path)
{
    return (rom_cfg_path && *rom_cfg_path) ? rom_cfg_path : "rom.cfg";
}

// A folder as one text for comparing places: absolute, without trailing separators
// or a trailing "/." ("" is the current folder).
std::string place_key(const std::string &folder)
{
    char absolute[1100];
    if (!plat_absolute_path(folder.empty() ? "." : folder.c_str(), absolute, sizeof absolute))
        return folder;
    std::string key = absolute;
    for (;;) {
        if (key.size() > 1 && is_sep(key.back()))
            key.pop_back();
        else if (key.size() > 2 && key.back() == '.' && is_sep(key[key.size() - 2]))
            key.resize(key.size() - 2);
        else
            break;
    }
    return key;
}

// The configuration's folder: where rom.cfg is configured to live, else the folder of
// the host's settings file. Empty when neither names one.
std::string pointer_folder(const QuiModel *m)
{
    if (m->rom_cfg_path && *m->rom_cfg_path) {
        std::string f = folder_of(m->rom_cfg_path);
        if (!f.empty())
            return f;
    }
    return m->game_folder;
}

// A file that would be read: a regular file that opens. A FIFO is never opened, so a
// pointer to one cannot hold the launcher.
bool file_opens(const char *path)
{
    return plat_check_regular_file(path, SIZE_MAX, nullptr, 0) == PLAT_READ_OK;
}

enum PointerKind { POINTER_ROM, POINTER_DISC, POINTER_BIOS };
const char *const k_pointer_names[3] = {"rom.cfg", "disc.cfg", "bios.cfg"};

// The text a pointer file holds, without the line end its writer put after it; empty
// when there is none. Refusals are told by the reader that uses the file.
std::string pointer_text_at(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (plat_read_regular_file(path.c_str(), QUI_TEXT_FILE_MAX, bytes, nullptr, 0) != PLAT_READ_OK)
        return "";
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Two pointer texts name the same: equal, or one path each that is the same once made
// absolute (a remembered "game.nes" and the closing write's absolute path).
bool same_pointer(const char *a, const char *b)
{
    if (strcmp(a, b) == 0)
        return true;
    if (!*a || !*b || strchr(a, '\n') || strchr(b, '\n'))
        return false;
    char abs_a[1100], abs_b[1100];
    return plat_absolute_path(a, abs_a, sizeof abs_a) && plat_absolute_path(b, abs_b, sizeof abs_b) &&
           strcmp(abs_a, abs_b) == 0;
}

// Whether saving `text` (null: none) changes what this visit took the file to name.
bool pointer_changed(const QuiModel *m, PointerKind kind, const char *text)
{
    return !same_pointer(m->pointer_loaded[kind], text ? text : "");
}

void pointer_saved(QuiModel *m, PointerKind kind, const char *text)
{
    qui_copy_text(m->pointer_loaded[kind], sizeof m->pointer_loaded[kind], text ? text : "");
}

bool read_pointer_at(const char *path, char *out, size_t size)
{
    char why[256];
    PlatReadResult found;
    FILE *f = plat_open_regular_file(path, QUI_TEXT_FILE_MAX, &found, why, sizeof why);
    if (!f) {
        if (found != PLAT_READ_MISSING)
            fprintf(stderr, "[launcher] cannot read %s: %s\n", path, why);
        return false;
    }
    char line[1024];
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!got)
        return false;
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
        line[--n] = '\0';
    if (n == 0 || !file_opens(line))
        return false;
    qui_copy_text(out, size, line);
    return true;
}

// Replaced whole through a temporary file beside it. Failures are told on standard
// error only: a pointer file that cannot be written costs nothing but the memory of
// the choice. "Could not save" when the file cannot be begun, "Could not finish
// saving" when the bytes do not reach it.
void write_pointer_path(const std::string &path, const char *content)
{
    if (path.size() >= 1100)
        return;
    if (!content || !*content) {
        plat_file_remove(path.c_str());
        return;
    }
    const std::string text = std::string(content) + "\n";
    char why[256] = "";
    // A file there that would not be read back is the user's, and stays as it is.
    const PlatReadResult found = plat_check_regular_file(path.c_str(), QUI_TEXT_FILE_MAX, why, sizeof why);
    std::string target;
    if ((found != PLAT_READ_OK && found != PLAT_READ_MISSING) ||
        !plat_write_target(path.c_str(), target, why, sizeof why)) {
        fprintf(stderr, "[launcher] Could not save %s: %s\n", path.c_str(), why);
        return;
    }
    std::string temp(target.size() + 64, '\0');
    const int fd = plat_file_create_temp(target.c_str(), temp.data(), temp.size());
    if (fd < 0) {
        fprintf(stderr, "[launcher] Could not save %s: %s\n", path.c_str(), strerror(errno));
        return;
    }
    temp.resize(strlen(temp.c_str()));
    errno = 0;
    bool ok = plat_file_write_all(fd, text.data(), text.size()) && plat_file_sync(fd);
    int e = errno;
    if (!plat_file_close(fd) && ok) {
        ok = false;
        e = errno;
    }
    if (ok && !plat_file_rename(temp.c_str(), target.c_str(), true)) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        plat_file_remove(temp.c_str());
        fprintf(stderr, "[launcher] Could not finish saving %s: %s\n", path.c_str(), e ? strerror(e) : "write failed");
        return;
    }
    plat_sync_parent_dir(target.c_str());
}

const char *effective_disc_path(const QuiModel *m, int i)
{
    if (m->disc_paths[i][0])
        return m->disc_paths[i];
    return (m->discs && m->discs[i].path) ? m->discs[i].path : "";
}

int discs_located(const QuiModel *m)
{
    int n = 0;
    for (int i = 0; i < m->disc_count; ++i)
        if (file_opens(effective_disc_path(m, i)))
            ++n;
    return n;
}

} // namespace

bool qui_exe_dir(char *out, size_t size)
{
    if (!out || size < 2)
        return false;
    return plat_exe_dir(out, size);
}

bool qui_launcher_files_read_pointer(const char *name, char *out, size_t size)
{
    if (!name || !*name || !out || size == 0)
        return false;
    if (strlen(name) < 1024 && read_pointer_at(name, out, size))
        return true;
    char exe[1024];
    if (!has_folder(name) && qui_exe_dir(exe, sizeof exe)) {
        std::string p = std::string(exe) + "/" + name;
        if (read_pointer_at(p.c_str(), out, size))
            return true;
    }
    return false;
}

int qui_launcher_files_find_image(const QuiLaunchConfig *config, const char *initial_path, char *out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    if (initial_path && *initial_path && file_opens(initial_path))
        return 0;
    const char *n = configured_name(config ? config->rom_cfg_path : nullptr);
    if (qui_launcher_files_read_pointer(n, out, size))
        return 1;
    // The other names: beside the configured one, where this launcher saves them too,
    // then the bare names, in the current folder and the executable's.
    const std::string folder = folder_of(n);
    for (const char *other : {"rom.cfg", "disc.cfg"}) {
        if (qui_text_ieq(base_name(n), other))
            continue;
        if (!folder.empty() && qui_launcher_files_read_pointer((folder + other).c_str(), out, size))
            return 1;
        if (qui_launcher_files_read_pointer(other, out, size))
            return 1;
    }
    if (out && size)
        out[0] = '\0';
    return 0;
}

void qui_launcher_files_remember(QuiModel *m)
{
    if (!m)
        return;
    // rom.cfg where the closing write puts it: the configured name itself, or for a bare
    // name the copy in the executable's folder when there is none in the current one.
    std::string rom = configured_name(m->rom_cfg_path);
    char exe[1024];
    if (!has_folder(rom.c_str()) && plat_check_regular_file(rom.c_str(), SIZE_MAX, nullptr, 0) == PLAT_READ_MISSING &&
        qui_exe_dir(exe, sizeof exe))
        rom = std::string(exe) + "/" + rom;
    const std::string folder = pointer_folder(m);
    const std::string texts[3] = {pointer_text_at(rom), pointer_text_at(folder + k_pointer_names[POINTER_DISC]),
                                  pointer_text_at(folder + k_pointer_names[POINTER_BIOS])};
    for (int k = 0; k < 3; ++k)
        pointer_saved(m, PointerKind(k), texts[k].c_str());
}

void qui_launcher_files_write_pointer(const char *folder, const char *name, const char *content)
{
    if (!name || !*name)
        return;
    // Without a folder the bare name: the file in the current folder.
    std::string path;
    if (folder && *folder) {
        path = folder;
        if (!is_sep(path.back()))
            path += "/";
    }
    path += name;
    write_pointer_path(path, content);
}

void qui_launcher_files_save(QuiModel *m)
{
    if (!m)
        return;
    const char *rom = m->image_path[0] ? m->image_path : nullptr;
    std::string disc = rom ? rom : "";
    std::string disc_paths[8];
    int discs = m->disc_count < 8 ? m->disc_count : 8;
    if (m->disc_count > 1) {
        std::string joined;
        for (int i = 0; i < discs; ++i) {
            disc_paths[i] = effective_disc_path(m, i);
            if (i)
                joined += "\n";
            joined += disc_paths[i];
        }
        if (joined.size() <= 4160 && discs_located(m) > 0)
            disc = joined;
    }
    const char *bios = (m->needs_bios && m->settings.bios_path[0]) ? m->settings.bios_path : nullptr;

    if (!m->bios_cfg_disabled) {
        // The configuration's folder, where the host reads rom.cfg, then the current
        // folder, the executable's and the folder of the last job's output; a folder
        // named twice is written once.
        std::vector<std::string> folders, keys;
        auto add = [&](const std::string &folder) {
            const std::string key = place_key(folder);
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
                keys.push_back(key);
                folders.push_back(folder);
            }
        };
        add(pointer_folder(m));
        add("");
        char exe[1024];
        if (qui_exe_dir(exe, sizeof exe))
            add(exe);
        const std::string job_folder = folder_of(m->job_output_path);
        if (!job_folder.empty() && job_folder.size() < 1024)
            add(job_folder);
        const char *texts[3] = {rom, disc.empty() ? nullptr : disc.c_str(), bios};
        bool changed[3];
        for (int k = 0; k < 3; ++k)
            changed[k] = pointer_changed(m, PointerKind(k), texts[k]);
        for (const std::string &folder : folders)
            for (int k = 0; k < 3; ++k)
                if (changed[k])
                    qui_launcher_files_write_pointer(folder.c_str(), k_pointer_names[k], texts[k]);
        for (int k = 0; k < 3; ++k)
            if (changed[k])
                pointer_saved(m, PointerKind(k), texts[k]);
    }

    if (m->disc_count > 1 && m->launch_discs_fn) {
        const char *list[8];
        for (int i = 0; i < discs; ++i)
            list[i] = disc_paths[i].c_str();
        m->launch_discs_fn(m->launch_files_user, list, discs, bios ? bios : "");
    } else if (m->launch_files_fn) {
        m->launch_files_fn(m->launch_files_user, rom ? rom : "", bios ? bios : "");
    }
}

void qui_launcher_files_save_rom_cfg(QuiModel *m)
{
    if (!m || m->bios_cfg_disabled || m->build_available || m->disc_count > 1)
        return;
    if ((m->console && m->console->is_disc) || !m->image_path[0] || !file_opens(m->image_path))
        return;
    if (qui_model_has_identity(m) && !qui_model_image_verified(m))
        return;
    char absolute[1024];
    if (!plat_absolute_path(m->image_path, absolute, sizeof absolute))
        return;
    if (!pointer_changed(m, POINTER_ROM, absolute))
        return;
    // The configured name itself; a bare name also in the executable's folder.
    const char *n = configured_name(m->rom_cfg_path);
    write_pointer_path(n, absolute);
    char exe[1024];
    if (!has_folder(n) && qui_exe_dir(exe, sizeof exe) && place_key(exe) != place_key(""))
        qui_launcher_files_write_pointer(exe, n, absolute);
    pointer_saved(m, POINTER_ROM, absolute);
}

bool qui_copy_stream(FILE *in, FILE *out)
{
    if (!in || !out) {
        if (in)
            fclose(in);
        if (out)
            fclose(out);
        return false;
    }
    bool ok = true;
    char chunk[8192];
    for (;;) {
        size_t got = fread(chunk, 1, sizeof chunk, in);
        if (got == 0)
            break;
        if (fwrite(chunk, 1, got, out) != got) {
            ok = false;
            break;
        }
    }
    if (ferror(in))
        ok = false;
    if (fclose(in) != 0)
        ok = false;
    if (fclose(out) != 0)
        ok = false;
    return ok;
}

bool qui_copy_file(const char *source, const char *target)
{
    if (!source || !target)
        return false;
    // Through the one bounded read and the one replacement: a failed copy leaves the
    // target as it was.
    std::vector<uint8_t> bytes;
    if (plat_read_regular_file(source, QUI_IMAGE_FILE_MAX, bytes, nullptr, 0) != PLAT_READ_OK)
        return false;
    char err[512];
    return plat_file_replace(target, bytes.data(), bytes.size(), err, sizeof err);
}

bool qui_make_parent_dirs(const char *path)
{
    if (!path)
        return false;
    size_t n = strlen(path);
    if (n > 599)
        return false;
    std::string p(path, n);
    // Skip a root prefix, which is never created: "\\?\UNC\server\share", "\\?\X",
    // "\\server\share", "C:" with or without a separator, or one leading separator.
    size_t root = 0;
    auto skip_component = [&](size_t from) {
        size_t i = from;
        while (i < p.size() && !is_sep(p[i]))
            ++i;
        return i < p.size() ? i + 1 : i;
    };
    if (p.size() >= 4 && is_sep(p[0]) && is_sep(p[1]) && (p[2] == '?' || p[2] == '.') && is_sep(p[3])) {
        if (p.size() >= 8 && qui_text_istarts(p.c_str() + 4, "UNC") && is_sep(p[7]))
            root = skip_component(skip_component(8));
        else
            root = skip_component(4);
    } else if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
        root = skip_component(skip_component(2));
    } else if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        root = (p.size() >= 3 && is_sep(p[2])) ? 3 : 2;
    } else if (!p.empty() && is_sep(p[0])) {
        root = 1;
    }
    size_t last = std::string::npos;
    for (size_t i = root; i < p.size(); ++i)
        if (is_sep(p[i]))
            last = i;
    if (root >= p.size() || last == std::string::npos)
        return true;
    std::string folder = p.substr(0, last);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    for (size_t i = root; i < folder.size(); ++i)
        if (is_sep(folder[i]))
            plat_make_dir(folder.substr(0, i).c_str());
    plat_make_dir(folder.c_str());
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool qui_import_file_atomic(const char *source, const char *target)
{
    if (!source || !target)
        return false;
    char temp[600], backup[600];
    if (snprintf(temp, sizeof temp, "%s.import.tmp", target) >= static_cast<int>(sizeof temp))
        return false;
    FILE *in = plat_open_regular_file(source, QUI_IMAGE_FILE_MAX, nullptr, nullptr, 0);
    if (!in)
        return false;
    if (!qui_make_parent_dirs(target)) {
        fclose(in);
        return false;
    }
    // Exclusive: a leftover temporary file of an earlier crash stops the import.
    int fd = plat_file_create_new(temp);
    if (fd < 0) {
        fclose(in);
        return false;
    }
    plat_file_keep_mode(fd, target);
    FILE *out = plat_file_stream(fd);
    if (!qui_copy_stream(in, out)) {
        plat_file_remove(temp);
        return false;
    }
    if (snprintf(backup, sizeof backup, "%s.bak", target) >= static_cast<int>(sizeof backup)) {
        plat_file_remove(temp);
        return false;
    }
    const PlatReadResult old = plat_check_regular_file(target, QUI_IMAGE_FILE_MAX, nullptr, 0);
    if (old == PLAT_READ_OK) {
        if (!qui_copy_file(target, backup)) {
            plat_file_remove(temp);
            return false;
        }
    } else if (old != PLAT_READ_MISSING) {
        plat_file_remove(temp);
        return false;
    }
    if (!plat_file_rename(temp, target, true)) {
        plat_file_remove(temp);
        return false;
    }
    plat_sync_parent_dir(target);
    return true;
}

int qui_remove_file(const char *path)
{
    if (!path || !*path)
        return -1;
    char why[1400];
    if (plat_file_remove_existing(path, why, sizeof why))
        return 0;
    if (why[0])
        fprintf(stderr, "[launcher] %s\n", why);
    return -1;
}

bool qui_read_whole_file(const char *path, uint8_t **data, size_t *size)
{
    if (!path || !data || !size)
        return false;
    *data = nullptr;
    *size = 0;
    std::vector<uint8_t> bytes;
    if (plat_read_regular_file(path, QUI_IMAGE_FILE_MAX, bytes, nullptr, 0) != PLAT_READ_OK)
        return false;
    uint8_t *buf = static_cast<uint8_t *>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!buf)
        return false;
    if (!bytes.empty())
        memcpy(buf, bytes.data(), bytes.size());
    *data = buf;
    *size = bytes.size();
    return true;
}

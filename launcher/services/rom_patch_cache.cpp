// The patched-ROM cache and the MSU-1 patched copy. The cache file is named after
// the SHA-1 of both inputs and replaced in one rename, so a reader never sees half
// a ROM; the MSU-1 copy is written beside the image and never replaces a different
// file that is already there.
#include "launcher/services/patches.h"

#include "launcher/model/text_util.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "platform/checksum.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Prepares patched copies of the selected image on disk and records the outcome in the model. Both
// entry points read the image and the patch whole, run an applier, write the result to a temporary
// file beside its destination and rename it into place. The cache path runs before play and
// reports through a status text and its return value; the MSU-1 path reports on stderr and ends by
// making the new file the selected image. Buffers are owned by the entry point and freed on each
// way out.
const char *base_name(const char *path)
{
    const char *b = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            b = p + 1;
    return b;
}

// The extension of the image's base name, dot included, or ".rom" when it has none
// or an unusually long one.
const char *cache_extension(const char *image_path)
{
    // Searching the base name alone keeps a dot in a folder from counting: "v1.0/game" yields
    // ".rom".
    const char *dot = strrchr(base_name(image_path), '.');
    return dot && strlen(dot) <= 12 ? dot : ".rom";
}

void sha1_text(const uint8_t *data, size_t size, char out[41])
{
    // A 20-byte digest becomes 40 hex digits plus the terminator, hence the 41 bytes in out.
    uint8_t digest[20];
    qui_sha1(data, size, digest);
    qui_sha1_hex(digest, out);
}

bool fail(QuiModel *m, const char *text)
{
    // Returns false so that callers can set the status and leave in one statement.
    qui_copy_into(m->rom_patch_status, text);
    return false;
}

// Writes `data` to a fresh temporary file beside `target`; its name in `temp`.
bool write_temp(const char *target, const uint8_t *data, size_t size, char *temp, size_t temp_size)
{
    const int fd = plat_file_create_temp(target, temp, temp_size);
    if (fd < 0)
        return false;
    // The sync comes before the caller's rename, so the final name is not given to data that was
    // not flushed.
    const bool ok = plat_file_write_all(fd, data, size) && plat_file_sync(fd);
    // The close is evaluated first, so the descriptor is closed even after a failed write, and an
    // error reported by the close also discards the file.
    if (!plat_file_close(fd) || !ok) {
        plat_file_remove(temp);
        return false;
    }
    return true;
}

bool same_content(const char *path, const uint8_t *data, size_t size)
{
    uint8_t *old = nullptr;
    size_t old_size = 0;
    // A file that cannot be read counts as different, which makes the caller leave it alone.
    if (!qui_read_whole_file(path, &old, &old_size))
        return false;
    const bool same = old_size == size && (size == 0 || memcmp(old, data, size) == 0);
    free(old);
    return same;
}

} // namespace

// The patched ROM is built again on each call with the patch on; an existing cache file is
// replaced, not reused. Settings and paths describing the result are filled in after the rename,
// apart from the CRC.
bool qui_model_apply_rom_patch(QuiModel *m)
{
    if (!m)
        return false;
    QuiGameSettings &s = m->settings;
    // With no patch in use the patched path and hashes are emptied, so values from an earlier
    // patched launch do not linger, and the plain image is recorded as the source.
    if (!m->has_rom_patch || !s.rom_patch_enabled) {
        m->patched_rom_path[0] = '\0';
        m->patched_rom_sha1[0] = '\0';
        qui_copy_into(s.rom_patch_source, m->image_path);
        s.rom_patch_sha1[0] = '\0';
        s.rom_patch_crc[0] = '\0';
        return true;
    }
    // The image's SHA-1 becomes part of the cache name below, so it has to be known and the image
    // verified first.
    if (!m->image_selected || m->image_status != 1 || !m->image_sha1_hex[0])
        return fail(m, "The source ROM must verify before applying a patch.");
    const char *cache_dir = m->rom_patch_cache_dir;
    if (!s.rom_patch_path[0] || !cache_dir || !cache_dir[0])
        return fail(m, "Patch file or cache directory is unavailable.");

    uint8_t *source = nullptr, *patch = nullptr;
    size_t source_size = 0, patch_size = 0;
    if (!qui_read_whole_file(m->image_path, &source, &source_size) ||
        !qui_read_whole_file(s.rom_patch_path, &patch, &patch_size)) {
        // Both pointers start null, so freeing them is right whichever of the two reads failed.
        free(source);
        free(patch);
        return fail(m, "Could not read the source ROM or patch file.");
    }
    uint8_t *rom = nullptr;
    size_t rom_size = 0;
    const bool applied = qui_patch_apply(source, source_size, patch, patch_size, &rom, &rom_size);
    free(source);
    if (!applied) {
        free(patch);
        return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    }
    char patch_sha1[41], rom_sha1[41];
    // The patch is hashed before it is freed because its digest is the second half of the cache
    // name.
    sha1_text(patch, patch_size, patch_sha1);
    free(patch);
    sha1_text(rom, rom_size, rom_sha1);
    const char *expected = m->rom_patch_expected_sha1;
    // A null or empty expected hash means that any output the applier accepted will do.
    if (expected && expected[0] && strcmp(expected, rom_sha1) != 0) {
        free(rom);
        return fail(m, "This executable was built for a different patch release.");
    }
    snprintf(s.rom_patch_crc, sizeof s.rom_patch_crc, "%08x", host_crc32(rom, rom_size));

    const size_t dir_len = strlen(cache_dir);
    // cache_dir was found non-empty above, so dir_len - 1 is a valid index.
    const char last = cache_dir[dir_len - 1];
    const char *sep = (last == '/' || last == '\\') ? "" : "/";
    char final_name[512], temp_name[600];
    // The name reads image hash, dash, patch hash, extension, so changing either input leads to
    // another file and leaves the earlier one in place.
    const int n = snprintf(final_name, sizeof final_name, "%s%s%s-%s%s", cache_dir, sep, m->image_sha1_hex,
                           patch_sha1, cache_extension(m->image_path));
    // snprintf returns the length it needed, so a value of 512 or more means the name was cut
    // short.
    if (n < 0 || n >= static_cast<int>(sizeof final_name) || n + 4 >= 520) {
        free(rom);
        return fail(m, "The patched-ROM cache path is too long.");
    }
    // The temporary file is made fresh and exclusively beside the target; the rename
    // then replaces an older cache file in one step (never deleted first).
    plat_make_dirs(cache_dir);
    if (!write_temp(final_name, rom, rom_size, temp_name, sizeof temp_name)) {
        free(rom);
        return fail(m, "Could not write the patched-ROM cache.");
    }
    free(rom);
    // Passing true lets the rename replace an older cache file of the same name.
    if (!plat_file_rename(temp_name, final_name, true)) {
        plat_file_remove(temp_name);
        return fail(m, "Could not publish the patched-ROM cache.");
    }
    // The rename itself is a change to the directory, so the directory is synced once the new name
    // is in it.
    plat_sync_parent_dir(final_name);
    qui_copy_into(m->patched_rom_path, final_name);
    qui_copy_into(m->patched_rom_sha1, rom_sha1);
    qui_copy_into(s.rom_patch_sha1, rom_sha1);
    qui_copy_into(s.rom_patch_source, m->image_path);
    qui_copy_into(m->rom_patch_status, "Patch prepared and checksum-verified.");
    return true;
}

void qui_model_apply_msu1_patch(QuiModel *m)
{
    // Leaves without a message when no offer stands, no image is selected or no patch path is set.
    if (!m || !m->msu1_patch_offer || !m->image_selected || !m->msu1_patch_path || !m->msu1_patch_path[0])
        return;
    uint8_t *image = nullptr, *patch = nullptr;
    size_t image_size = 0, patch_size = 0;
    if (!qui_read_whole_file(m->image_path, &image, &image_size) ||
        !qui_read_whole_file(m->msu1_patch_path, &patch, &patch_size)) {
        free(image);
        free(patch);
        return;
    }
    uint8_t *out = nullptr;
    size_t out_size = 0;
    // Calls the IPS applier directly, so a BPS file is refused here even though the cache path
    // accepts one.
    const bool applied = qui_patch_apply_ips(image, image_size, patch, patch_size, &out, &out_size);
    free(image);
    free(patch);
    if (!applied) {
        fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return;
    }

    const char *base = base_name(m->image_path);
    // The folder part keeps its separator. For "roms/game.sfc" the folder is 5 characters and the
    // stem 4, which gives "roms/game.msu1.sfc".
    const int folder_len = static_cast<int>(base - m->image_path);
    const char *dot = strrchr(base, '.');
    const int stem_len = static_cast<int>(dot ? dot - base : static_cast<ptrdiff_t>(strlen(base)));
    char path[1100];
    const int n = snprintf(path, sizeof path, "%.*s%.*s.msu1%s", folder_len, m->image_path, stem_len, base,
                           dot ? dot : "");
    // The result must also fit the model's image_path, since this path is about to become the
    // selected image.
    if (n < 0 || n >= static_cast<int>(sizeof path) || static_cast<size_t>(n) >= sizeof m->image_path) {
        free(out);
        fprintf(stderr, "launcher: cannot write %s\n", path);
        return;
    }
    // A file of that name that holds something else is the player's, not ours to
    // replace; the same bytes from an earlier run are simply used again.
    if (access(path, F_OK) == 0) {
        // Compared before out is freed, because the comparison needs the new bytes.
        const bool same = same_content(path, out, out_size);
        free(out);
        if (!same) {
            fprintf(stderr, "launcher: %s already exists and differs; not overwritten\n", path);
            return;
        }
    } else {
        char temp[1200];
        const int fd = plat_file_create_temp(path, temp, sizeof temp);
        if (fd < 0) {
            free(out);
            fprintf(stderr, "launcher: cannot write %s\n", path);
            return;
        }
        const bool written = plat_file_write_all(fd, out, out_size) && plat_file_sync(fd);
        free(out);
        if (!plat_file_close(fd) || !written) {
            plat_file_remove(temp);
            fprintf(stderr, "launcher: short write to %s\n", path);
            return;
        }
        // Without replacing: a file that appeared meanwhile is kept as well.
        if (!plat_file_rename(temp, path, false)) {
            plat_file_remove(temp);
            fprintf(stderr, "launcher: cannot write %s\n", path);
            return;
        }
    }
    fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", path);
    // Reached both after a fresh write and when an identical file was found, so either one
    // withdraws the offer.
    m->msu1_patch_done = true;
    m->msu1_patch_offer = false;

    // While another image is still being identified the selection is left as it is; the patched
    // file stays on disk.
    if (m->identify_pending && strcmp(path, m->image_path) != 0)
        return;
    // In this mode the path is queued as the pending image with old job messages cleared, instead
    // of being selected directly. A running job blocks the queueing but not the file already
    // written.
    if (m->prepare_image_mode) {
        if (m->job_running)
            return;
        qui_copy_into(m->pending_image_path, path);
        m->image_pending = true;
        m->job_error[0] = '\0';
        m->job_status[0] = '\0';
        return;
    }
    m->image_pending = false;
    qui_model_select_image_file(m, path);
}

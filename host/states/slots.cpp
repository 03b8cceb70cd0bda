// The twelve save slots beside the quick-save file: their paths, the slot
// and thumbnail files, saving and loading the selected slot, the slot
// records the browser shows, and the 192 x 108 thumbnail of the game
// picture that slots and rewind entries carry.
#include "host/host.h"
#include "host/states/states_internal.h"

#include "platform/checksum.h"
#include "platform/files.h"
#include "runtime/states.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

// Shared state of the save slots and the rewind history, followed by the slot code that works on
// it. A captured picture becomes a thumbnail in capture_pixels and a full-size copy in
// capture_picture, which later saves and snapshots pick up. Saving writes the state file, then a
// thumbnail file that starts with the SHA-1 of that state, and then rereads the slot from disk.
// Loading hands the file to load_state and, on success, discards the rewind history.
HostStatesModule host_states;

// Both callbacks must be set; a missing states_allowed means there is no restriction.
bool host_states_usable()
{
    const HostStatesModule &m = host_states;
    return m.serialize_state && m.load_state && (!m.states_allowed || m.states_allowed());
}

// Frees only the texture. The pixels and the valid flag stay, so host_thumbnail_draw can build the
// texture again.
void host_thumbnail_release(HostThumbnail *t)
{
    if (t->texture)
        SDL_DestroyTexture(t->texture);
    t->texture = nullptr;
}

void host_thumbnail_capture(const uint32_t *pixels, int width, int height)
{
    if (!pixels || width < 1 || height < 1)
        return;
    uint32_t *out = host_states.capture_pixels;
    for (int i = 0; i < HOST_THUMB_PIXELS; i++)
        out[i] = HOST_THUMB_LETTERBOX;
    // The smaller ratio fits the whole picture: 320 x 200 scales by 0.54 to 172 x 108, with 10
    // letterbox columns on each side.
    const double scale = std::min(double(HOST_THUMB_H) / height, double(HOST_THUMB_W) / width);
    int rows = int(scale * height), cols = int(scale * width);
    // A very flat picture, such as 8192 x 10, would round down to zero rows.
    rows = rows < 1 ? 1 : rows;
    cols = cols < 1 ? 1 : cols;
    const int top = (HOST_THUMB_H - rows) / 2, left = (HOST_THUMB_W - cols) / 2;
    for (int j = 0; j < rows; j++) {
        // Nearest sampling: j is below rows, so sy stays below height, and the 64-bit product
        // cannot overflow.
        const int sy = int(int64_t(j) * height / rows);
        for (int k = 0; k < cols; k++) {
            const int sx = int(int64_t(k) * width / cols);
            out[(top + j) * HOST_THUMB_W + left + k] = pixels[size_t(sy) * size_t(width) + size_t(sx)] | 0xFF000000u;
        }
    }
    // Set before the full-size copy is tried, so the thumbnail remains usable if that copy fails.
    host_states.capture_ready = true;
    // The picture at its own size too, for the rewind preview.
    HostStatesModule &m = host_states;
    const size_t count = size_t(width) * size_t(height);
    if (count > m.capture_picture_capacity) {
        uint32_t *grown = static_cast<uint32_t *>(std::realloc(m.capture_picture, count * 4));
        // After a failed realloc the old buffer is still owned and kept. The zero size makes
        // host_rewind_picture_keep refuse it.
        if (!grown) {
            m.capture_picture_w = m.capture_picture_h = 0;
            return;
        }
        m.capture_picture = grown;
        m.capture_picture_capacity = count;
    }
    std::memcpy(m.capture_picture, pixels, count * 4);
    m.capture_picture_w = width;
    m.capture_picture_h = height;
}

void host_slot_path(int slot, char *out, size_t size)
{
    const char *path = host_states.state_path;
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    const char *name = cut ? cut + 1 : path;
    // A leading dot names a hidden file rather than starting an extension.
    const char *dot = std::strrchr(name, '.');
    if (dot == name || std::strcmp(name, "..") == 0)
        dot = nullptr;
    const int stem = int((dot ? dot : name + std::strlen(name)) - path);
    // Slot numbers are written from one: "saves/game.state" with slot 2 gives
    // "saves/game.slot03.state". Without an extension the slot part simply ends the name.
    std::snprintf(out, size, "%.*s.slot%02d%s", stem, path, slot + 1, dot ? dot : "");
}

// On success the caller owns a malloc block and must free it. On failure, which includes an empty
// file, out is null and size is 0.
bool host_states_read_file(const char *path, uint8_t **out, size_t *size, size_t max)
{
    *out = nullptr;
    *size = 0;
    std::vector<uint8_t> bytes;
    if (!path || plat_read_regular_file(path, max, bytes, nullptr, 0) != PLAT_READ_OK || bytes.empty())
        return false;
    uint8_t *data = static_cast<uint8_t *>(std::malloc(bytes.size()));
    if (!data)
        return false;
    std::memcpy(data, bytes.data(), bytes.size());
    *out = data;
    *size = bytes.size();
    return true;
}

// Creates the folder of `path` with every missing parent.
static bool make_parents(const char *path)
{
    char folder[1200];
    std::snprintf(folder, sizeof folder, "%s", path);
    char *slash = std::strrchr(folder, '/');
    if (!slash || slash == folder)
        return true;
    *slash = '\0';
    // For "a/b/c.state" the folder is "a/b": the loop makes "a" and the call after it makes "a/b".
    // Starting one character in keeps a leading slash from producing an empty name.
    for (char *p = folder + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        if (!plat_make_dir(folder))
            return false;
        *p = '/';
    }
    if (!plat_make_dir(folder))
        return false;
    struct stat st;
    return stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_states_write_file(const char *path, const void *data, size_t size)
{
    return path && make_parents(path) && cyc_atomic_write_file(path, data, size);
}

void host_states_report(const char *message)
{
    std::snprintf(host_states.status, sizeof host_states.status, "%s", message ? message : "");
    const int frame = host_states.frame_counter ? host_states.frame_counter() : 0;
    std::printf("[cyc states] f=%ld %s\n", long(frame), host_states.status);
    std::fflush(stdout);
}

void host_slot_refresh(int slot)
{
    if (slot < 0 || slot >= HOST_SLOT_COUNT)
        return;
    StateSlot &s = host_states.slots[slot];
    // The texture has to go before the memset, which would wipe the only pointer to it.
    host_thumbnail_release(&s.thumbnail);
    std::memset(&s, 0, sizeof s);
    char path[1300];
    host_slot_path(slot, path, sizeof path);
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    s.present = true;
    struct tm local;
    const time_t when = st.st_mtime;
    // When strftime returns 0 the buffer contents are unspecified, so the label is emptied.
    if (localtime_r(&when, &local) && std::strftime(s.label, sizeof s.label, "%Y-%m-%d %H:%M", &local) == 0)
        s.label[0] = '\0';

    uint8_t *state = nullptr, *thumb = nullptr;
    size_t state_size = 0, thumb_size = 0;
    char thumb_path[1320];
    std::snprintf(thumb_path, sizeof thumb_path, "%s.thumb", path);
    // The state is read in full only to hash it. If either file cannot be read, the slot still
    // counts as present, just without a thumbnail.
    if (host_states_read_file(path, &state, &state_size, HOST_STATE_MAX_SIZE) &&
        host_states_read_file(thumb_path, &thumb, &thumb_size, HOST_THUMB_FILE_SIZE) &&
        thumb_size == HOST_THUMB_FILE_SIZE) {
        uint8_t digest[20];
        host_sha1(state, state_size, digest);
        // A thumbnail of some other slot file (stale, or a crash between the
        // two writes) never shows.
        if (std::memcmp(digest, thumb, 20) == 0) {
            const uint8_t *p = thumb + 20;
            // Pixels are stored lowest byte first, whatever the machine's byte order: bytes 30 20
            // 10 FF in hex become 0xFF102030.
            for (int i = 0; i < HOST_THUMB_PIXELS; i++, p += 4)
                s.thumbnail.pixels[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                        uint32_t(p[3]) << 24;
            s.thumbnail.valid = true;
        }
    }
    // Both pointers are null if their read failed or was skipped, and free accepts that.
    std::free(state);
    std::free(thumb);
}

void host_slot_save()
{
    HostStatesModule &m = host_states;
    if (!host_states_usable()) {
        host_states_report("Save states are unavailable during online play");
        return;
    }
    uint8_t *data = nullptr;
    size_t size = 0;
    char err[256] = {};
    if (!m.serialize_state(&data, &size, err, sizeof err)) {
        host_states_report(err);
        return;
    }
    char path[1300];
    host_slot_path(m.selected_slot, path, sizeof path);
    const bool fits = size != 0 && size <= HOST_STATE_MAX_SIZE;
    if (!fits || !host_states_write_file(path, data, size)) {
        std::free(data);
        // A slot file its owner made read-only (or a loop of links) says why.
        char text[300];
        // The refusal is asked for only when a write was tried; a state of the wrong size never
        // reached the file.
        const char *refusal = fits ? cyc_atomic_refusal() : nullptr;
        std::snprintf(text, sizeof text, "Could not write this save slot%s%s", refusal ? ": " : "",
                      refusal ? refusal : "");
        host_states_report(text);
        return;
    }
    if (m.capture_ready) {
        uint8_t *block = static_cast<uint8_t *>(std::malloc(HOST_THUMB_FILE_SIZE));
        if (block) {
            // The digest covers the same bytes that were just written, which ties the thumbnail to
            // this state.
            host_sha1(data, size, block);
            uint8_t *p = block + 20;
            for (int i = 0; i < HOST_THUMB_PIXELS; i++, p += 4) {
                const uint32_t v = m.capture_pixels[i];
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
            }
            char thumb_path[1320];
            std::snprintf(thumb_path, sizeof thumb_path, "%s.thumb", path);
            // A failed thumbnail leaves a stale one, which no longer matches.
            host_states_write_file(thumb_path, block, HOST_THUMB_FILE_SIZE);
            std::free(block);
        }
    }
    std::free(data);
    // Rereading from disk makes the browser show the date and thumbnail that were really stored.
    host_slot_refresh(m.selected_slot);
    host_states_report("State saved");
}

void host_slot_load()
{
    HostStatesModule &m = host_states;
    if (!host_states_usable()) {
        host_states_report("Save states are unavailable during online play");
        return;
    }
    char path[1300];
    host_slot_path(m.selected_slot, path, sizeof path);
    uint8_t *data = nullptr;
    size_t size = 0;
    if (!host_states_read_file(path, &data, &size, HOST_STATE_MAX_SIZE)) {
        host_states_report("No readable state in this slot");
        return;
    }
    char err[256] = {};
    const bool loaded = m.load_state(data, size, err, sizeof err);
    std::free(data);
    if (!loaded) {
        host_states_report(err);
        return;
    }
    // The snapshots belong to the session just replaced. A failed load returns earlier and keeps
    // them.
    host_rewind_history_reset();
    m.mode = HOST_BROWSER_CLOSED;
    host_states_report("State loaded");
}

void host_thumbnail_draw(HostThumbnail *t, float width, float height)
{
    // The texture is made on the first draw and kept for later ones. A failed upload destroys it,
    // so the next draw tries again.
    if (t->valid && !t->texture && host_states.renderer) {
        t->texture = SDL_CreateTexture(host_states.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                       HOST_THUMB_W, HOST_THUMB_H);
        if (t->texture && SDL_UpdateTexture(t->texture, nullptr, t->pixels, HOST_THUMB_W * 4) != 0) {
            SDL_DestroyTexture(t->texture);
            t->texture = nullptr;
        }
    }
    if (t->texture) {
        // Drawn smaller than its own size (the compact strip), nearest sampling would
        // drop whole rows and columns of the picture.
        const bool smaller = width < float(HOST_THUMB_W) || height < float(HOST_THUMB_H);
        // Set on each draw, because the same texture may be shown at different sizes.
        SDL_SetTextureScaleMode(t->texture, smaller ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        ImGui::Image(reinterpret_cast<ImTextureID>(t->texture), ImVec2(width, height), ImVec2(0, 0), ImVec2(1, 1));
        return;
    }
    // Without a texture a plain box is drawn. The draw list does not move the ImGui cursor, so the
    // Dummy reserves the same space and the layout does not shift.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + height),
                                              IM_COL32(0x19, 0x20, 0x2D, 0xFF), 4.0f);
    ImGui::Dummy(ImVec2(width, height));
}

// Presentation captures of the headless loop (--present-out).
#include "runtime/present.h"
#include "runtime/runtime.h"
#include "runtime/states.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Saves the current picture as a PNG. The game's picture hook is asked first, and the composed
// presentation frame serves when it gives none. The pixels go into a buffer that is kept between
// calls and only grows, so the disk label is drawn on the copy and not on the source frame.
static uint32_t *g_capture;
static size_t g_capture_capacity;  // pixels

bool cyc_present_screenshot(const char *path, int frame, uint64_t time_ms, bool numbered)
{
    int w = 0, h = 0;
    const uint32_t *src = nullptr;
    const GameHooks *hooks = cyc_game_hooks();
    if (hooks && hooks->picture) {
        src = hooks->picture(hooks->user, &w, &h);
        // A hook picture outside 1 to 8192 on either side is dropped; cyc_present_compose then
        // sets w and h anew.
        if (src && (w < 1 || w > 8192 || h < 1 || h > 8192))
            src = nullptr;
    }
    if (!src)
        src = cyc_present_compose(&w, &h);
    size_t pixels = size_t(w) * size_t(h);
    if (pixels > g_capture_capacity) {
        // On failure realloc leaves the old block valid, so g_capture and its capacity still match
        // for a later, smaller capture.
        void *grown = std::realloc(g_capture, pixels * sizeof(uint32_t));
        if (!grown) {
            std::fputs("cannot allocate presentation screenshot\n", stderr);
            return false;
        }
        g_capture = static_cast<uint32_t *>(grown);
        g_capture_capacity = pixels;
    }
    std::memcpy(g_capture, src, pixels * sizeof(uint32_t));
    // The disk label needs a drive status, which only a disk-system provider reports.
    CycDiskStatus status;
    if (cyc_disk_query_drive(cyc_disk_host_state(), time_ms, &status)) {
        char title[64], hint[256];
        cyc_disk_status_texts(&status, "DISK", title, sizeof title, hint, sizeof hint);
        cyc_text3x5_label(g_capture, w, h, title, hint);
    }
    char name[1024];
    if (numbered) {
        if (!cyc_numbered_name(name, sizeof name, path, frame)) {
            std::fprintf(stderr, "cannot write %s (numbered name longer than 1023 characters)\n", path);
            return false;
        }
    } else {
        std::snprintf(name, sizeof name, "%s", path);
    }
    bool ok = cyc_png_write_file(name, g_capture, w, h, w);
    if (!ok)
        cyc_report_unwritten(name, cyc_atomic_error_text(errno));
    return ok;
}

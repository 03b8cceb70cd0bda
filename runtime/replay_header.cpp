// The "CYCREPLAY 2" header of a segment: what a replay needs to rebuild the machine's
// settings before it loads the checkpoint.
#include "runtime/replay.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Builds a segment's header by appending formatted lines to the caller's buffer. A small cursor
// holds the write position and a success flag; once an append fails, later ones do nothing, so the
// composer adds its lines unchecked and returns the flag at the end. Some lines appear only when
// the header facts call for them, such as the disk options.
struct HeaderText {
    char *out;
    size_t size;
    size_t len;
    bool ok;
};

void add(HeaderText *t, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

void add(HeaderText *t, const char *fmt, ...)
{
    if (!t->ok)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(t->out + t->len, t->size - t->len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted to write. With 10 bytes left, 9 characters and the
    // terminator fit; a result of 10 means the text was cut and counts as a failure.
    if (n < 0 || size_t(n) >= t->size - t->len) {
        t->ok = false;
        return;
    }
    t->len += size_t(n);
}

}  // namespace

const char *cyc_replay_reason_text(int reason)
{
    switch (reason) {
    case CYC_REPLAY_START:
        return "start";
    case CYC_REPLAY_SEGMENT_LENGTH:
        return "segment length";
    case CYC_REPLAY_DISCONTINUITY:
        return "frames skipped or machine replaced";
    case CYC_REPLAY_STATE_LOADED:
        return "save state loaded";
    case CYC_REPLAY_SETTINGS_CHANGED:
        return "settings changed";
    case CYC_REPLAY_RESUMED:
        return "recording resumed";
    default:
        return "";
    }
}

// On false the buffer may hold a header cut in the middle, so its text must not be used.
bool cyc_replay_format_header(const CycReplayHeader *h, char *out, size_t size)
{
    if (!h || !out || size == 0)
        return false;
    HeaderText t = {out, size, 0, true};
    out[0] = '\0';
    add(&t, "CYCREPLAY 2\n");
    add(&t, "SEGMENT %u\n", h->segment);
    add(&t, "SESSION %s\n", h->session ? h->session : "");
    add(&t, "FIRST_FRAME %u\n", h->first_frame);
    add(&t, "WHY %s\n", cyc_replay_reason_text(h->why));
    // A build without translated code runs every cartridge on the interpreter.
    add(&t, "PROGRAM %s prg=%08X cart=%08X\n", h->program ? h->program : "interpreter", h->prg_hash, h->cart_hash);
    add(&t, "REGION %s\n", h->region == 1 ? "pal" : "ntsc");
    add(&t, "FDS %d\n", h->fds ? 1 : 0);
    add(&t, "EXTRA_SCANLINES %u\n", h->extra_scanlines);
    add(&t, "NATIVE %d\n", h->native ? 1 : 0);
    if (h->fds)
        add(&t, "HLE auto_swap=%d fast_load=%d\n", h->hle_auto_swap ? 1 : 0, h->hle_fast_load ? 1 : 0);
    add(&t, "POLICY %08X\n", uint32_t(h->policy));
    add(&t, "MODS %d\n", h->mods ? 1 : 0);
    add(&t, "VIDEO %d %d %d %d\n", h->video[0], h->video[1], h->video[2], h->video[3]);
    if (h->has_view_mode)
        add(&t, "VIEW_MODE %d\n", h->view_mode);
    // The options text is already made of whole lines, so it goes in without a newline of its own.
    if (h->options && *h->options) {
        size_t n = std::strlen(h->options);
        add(&t, "%.*s", int(n < 2047 ? n : 2047), h->options);
    }
    add(&t, "BEGIN\n");
    return t.ok;
}

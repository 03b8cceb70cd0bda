// Writing the whole settings file: every section in a fixed order, then the
// game module's own [Game] lines, replacing the old file in one step.
#include "host/host.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a HostSettings record into the INI text that the settings reader parses, and puts it on
// disk. host_settings_write opens a memory stream, write_text fills it section by section, and the
// finished buffer goes to plat_file_rewrite. Binding tables pass through write_bindings, directly
// for shortcuts and by way of write_player for the two players. Headers and key names must match
// the ones the reader compares against, or a saved value would not load back. Single prints go
// unchecked; a stream error surfaces in the ferror and fclose tests at the end.
static void write_bindings(FILE *f, const char *section, const HostBinding *bindings, int count,
                           const char *(*name)(int), bool keyboard)
{
    std::fprintf(f, "%s\n", section);
    for (int k = 0; k < count; k++) {
        char text[96];
        if (keyboard)
            host_format_key_binding(bindings[k].key, text, sizeof text);
        else
            host_format_pad_binding(bindings[k].pad, text, sizeof text);
        std::fprintf(f, "%s = %s\n", name(k), text);
    }
}

// The names of a player section: the eight NES buttons, then l and r.
static const char *player_key_name(int k)
{
    // Extras are numbered from 0 again: with eight buttons, k = 8 asks for extra 0 and k = 9 for
    // extra 1.
    return k < HOST_BUTTON_COUNT ? host_button_name(k) : host_extra_button_name(k - HOST_BUTTON_COUNT);
}

static void write_player(FILE *f, const HostBindings *b, int p, bool keyboard)
{
    HostBinding all[HOST_BUTTON_COUNT + HOST_EXTRA_COUNT];
    // Buttons first, extras after, the same order player_key_name counts in; the two are paired
    // only by index, so changing one alone would save bindings under the wrong names.
    std::memcpy(all, b->buttons[p], sizeof b->buttons[p]);
    std::memcpy(all + HOST_BUTTON_COUNT, b->extra[p], sizeof b->extra[p]);
    char section[32];
    // p counts from 0 but the header from 1: p = 0 gives "[Keyboard.Player1]". The reader matches
    // this spelling case-sensitively.
    std::snprintf(section, sizeof section, "[%s.Player%d]", keyboard ? "Keyboard" : "Gamepad", p + 1);
    write_bindings(f, section, all, HOST_BUTTON_COUNT + HOST_EXTRA_COUNT, player_key_name, keyboard);
}

static void write_text(FILE *f, const HostSettings *s, const HostConfigOps *ops)
{
    std::fputs("# VURUdove cycle-backend settings: the launcher, the in-game menu and the\n"
               "# window write this file. Keys are SDL key and controller names.\n",
               f);
    std::fprintf(f, "[Display]\n");
    std::fprintf(f, "WindowScale = %d\n", s->window_scale);
    std::fprintf(f, "Fullscreen = %d\n", s->fullscreen);
    std::fprintf(f, "IntegerScale = %d\n", s->integer_scale);
    std::fprintf(f, "LinearFilter = %d\n", s->linear_filter);
    std::fprintf(f, "SharpFilter = %d\n", s->sharp_filter);
    std::fprintf(f, "VSync = %d\n", s->vsync);
    if (s->shader[0])
        std::fprintf(f, "Shader = %s\n", s->shader);
    std::fprintf(f, "HdPackEnabled = %d\n", s->hd_pack_enabled);
    std::fprintf(f, "HdPackDir = %s\n", s->hd_pack_dir);

    std::fprintf(f, "[Audio]\n");
    std::fprintf(f, "Enabled = %d\n", s->audio_enabled);
    std::fprintf(f, "Volume = %d\n", s->volume);
    // The reader accepts just these two words, so a value other than 1 goes out as "legacy".
    std::fprintf(f, "Synthesis = %s\n", s->synthesis == 1 ? "band-limited" : "legacy");

    const HostBindings *b = &s->bindings;
    std::fprintf(f, "[Input]\n");
    if (s->game_profile[0])
        std::fprintf(f, "GameProfile = %s\n", s->game_profile);
    for (int p = 0; p < 2; p++) {
        std::fprintf(f, "Player%dSource = %d\n", p + 1, b->player_source[p]);
        std::fprintf(f, "Player%dDevice = %s\n", p + 1, b->player_device[p]);
        std::fprintf(f, "Player%dDeadzone = %d\n", p + 1, b->player_deadzone[p]);
    }

    std::fprintf(f, "[Launcher]\nSkipLauncher = %d\n", s->skip_launcher);
    std::fprintf(f, "[Rewind]\nEnabled = %d\nDepth = %d\nInterval = %d\n", s->rewind_enabled,
                 s->rewind_depth, s->rewind_interval);
    std::fprintf(f, "[Netplay]\nPlayerName = %s\n", s->player_name);
    std::fprintf(f, "[Zapper]\nMouse = %d\nCrosshair = %d\n", s->zapper_mouse, s->zapper_crosshair);
    std::fprintf(f, "[FDS]\n"
                    "# on, off, or default (the game's own setting)\n"
                    "# the FDS BIOS file, any name (checked by size and CRC); empty: the launcher asks for it\n"
                    "Bios = %s\n",
                 s->fds_bios);

    for (int p = 0; p < 2; p++) {
        write_player(f, b, p, true);
        write_player(f, b, p, false);
    }
    // One shortcuts array fills both sections: the first takes each binding's key half, the second
    // its pad half.
    write_bindings(f, "[Keyboard.Shortcuts]", b->shortcuts, HOST_SHORTCUT_COUNT, host_shortcut_name, true);
    write_bindings(f, "[Gamepad.Shortcuts]", b->shortcuts, HOST_SHORTCUT_COUNT, host_shortcut_name, false);

    // [Game] has to come last, because the module's lines follow under whichever header was
    // printed most recently.
    std::fprintf(f, "[Game]\nViewMode = %d\n", s->view_mode);
    if (ops && ops->write_keys)
        ops->write_keys(ops->user, f);
}

bool host_settings_write(const HostSettings *s, const char *path, const HostConfigOps *ops)
{
    if (!s || !path || !*path)
        return false;
    // The text is built whole first, then put in place through a temporary file and
    // one rename, so a failed write leaves the old file as it was.
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    if (!f)
        return false;
    write_text(f, s, ops);
    bool ok = !std::ferror(f);
    // fclose stands first so the stream is closed even after an error; it also flushes, and only
    // then are data and size final.
    ok = std::fclose(f) == 0 && ok;
    char err[256];
    ok = ok && plat_file_rewrite(path, HOST_SETTINGS_FILE_MAX, data, size, err, sizeof err);
    // The cause stays in errno for the caller's message.
    const int cause = errno;
    std::free(data);
    errno = cause;
    return ok;
}

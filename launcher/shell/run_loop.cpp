// The launcher's frame loop: Dear ImGui on the launcher window, the pictures
// and fonts of one run, event routing, one top-level window per frame, the
// background workers and the developer script.
#include "launcher/shell/shell.h"
#include "launcher/model/image_preparation.h"

#include "launcher/pages/content_pages.h"
#include "launcher/pages/memcard.h"
#include "launcher/pages/mods_page.h"
#include "launcher/services/jobs.h"
#include "launcher/services/moderation.h"
#include "launcher/services/emoji.h"
#include "launcher/services/script_driver.h"
#include "launcher/input/input.h"
#include "launcher/pages/cover_art.h"
#include "launcher/pages/netplay.h"
#include "launcher/shell/footer.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/pointer.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "platform/files.h"

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui_internal.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kFontPaths[4] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                   "assets/fonts/NotoSansSymbols2-Regular.ttf",
                                   "assets/fonts/OpenMoji-black-glyf.ttf"};
// Debian's fonts of the same families stand in when the assets folder lacks one.
const char *const kSystemFonts[4] = {"/usr/share/fonts/truetype/lato/Lato-Regular.ttf", "",
                                     "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf", ""};

bool file_readable(const std::string &path)
{
    return plat_check_regular_file(path.c_str(), SIZE_MAX, nullptr, 0) == PLAT_READ_OK;
}

std::string font_path(int i)
{
    std::string p = qui_asset_path(kFontPaths[i]);
    if (file_readable(p))
        return p;
    if (file_readable(kSystemFonts[i]))
        return kSystemFonts[i];
    // With neither file readable the asset path still goes out, so the font builder is handed the
    // name of the file that was expected.
    return p;
}

std::string asset_image(const char *name) { return qui_asset_path((std::string("assets/img/") + name).c_str()); }

// A pad picture is colour-keyed unless it carries alpha of its own (PNG, or 32-bit TGA).
bool picture_has_alpha(const std::string &path)
{
    FILE *f = plat_open_regular_file(path.c_str(), QUI_PICTURE_FILE_MAX, nullptr, nullptr, 0);
    if (!f)
        return false;
    unsigned char head[18] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(head, png, 8) == 0)
        return true;
    size_t len = path.size();
    // A TGA has no signature at its start, so the name decides. Only all-lower or all-upper
    // endings match: pad.Tga would count as a picture without alpha.
    bool tga = len >= 4 && (path.compare(len - 4, 4, ".tga") == 0 || path.compare(len - 4, 4, ".TGA") == 0);
    // Byte 16 of a TGA header holds the bits per pixel, so at least 17 bytes must have been read
    // before it counts. 32 means the pixels carry alpha, 24 that they do not.
    return tga && n >= 17 && head[16] == 32;
}

void load_pictures(QuiModel *m)
{
    const QuiConsoleDescriptor *d = m->console;
    const char *cover = m->boxart_path;
    // A null or empty box art path falls back to the stock picture. The temporary string from
    // asset_image lives until the end of the whole statement, so its c_str() stays valid during
    // the load.
    qui_cover_texture = qui_texture_load(cover && *cover ? cover : asset_image("boxart.tga").c_str());
    qui_entry_picture_clear();
    const char *fixed = m->host_controller ? m->host_controller->picture : nullptr;
    if (fixed && *fixed)
        qui_fixed_controller_texture = qui_texture_load(fixed);
    if (d && d->id && std::strcmp(d->id, "psx") == 0)
        qui_cover_reload(m);

    for (int i = 0; i < 3; ++i) {
        const char *names[3] = {d ? d->pad_image : nullptr, d ? d->pad_image_analog : nullptr,
                                d ? d->pad_image_digital : nullptr};
        // Only the first pad picture has a stock name to fall back on. The analog and digital ones
        // are skipped when the console names none, and their textures stay untouched.
        const char *name = (i == 0 && !names[0]) ? "pad.tga" : names[i];
        if (!name || !*name)
            continue;
        std::string p = asset_image(name);
        qui_pad_textures[i] = (i == 0 && !picture_has_alpha(p)) ? qui_texture_load_keyed(p.c_str(), 24)
                                                                : qui_texture_load(p.c_str());
    }
    qui_brand_texture = qui_texture_load(asset_image("brand_game.tga").c_str());
    // An id of 0 means nothing was loaded. The order is the game's own brand picture, then the
    // console's, then the stock mark.
    if (!qui_brand_texture.id) {
        const char *brand = d ? d->brand_image : nullptr;
        qui_brand_texture = qui_texture_load(asset_image(brand && *brand ? brand : "brand_mark.tga").c_str());
    }
    const char *wordmark = d ? d->wordmark_image : nullptr;
    if (wordmark && *wordmark)
        qui_wordmark_texture = qui_texture_load(asset_image(wordmark).c_str());
    if (qui_model_pak_slot_count(m) > 0) {
        const char *carts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                "cart_green.tga"};
        for (int i = 0; i < 5; ++i)
            qui_cart_textures[i] = qui_texture_load(asset_image(carts[i]).c_str());
    }
    const char *verdicts[4] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga", "verdict_none.tga"};
    for (int i = 0; i < 4; ++i)
        qui_verdict_textures[i] = qui_texture_load(asset_image(verdicts[i]).c_str());
    qui_memcard_texture = qui_texture_load(asset_image("memcard.tga").c_str());
    if (!qui_flag_sheet_load(asset_image("flags.png").c_str()))
        std::fprintf(stderr, "[qui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

// Undoes load_pictures, and must run while the OpenGL context is still there. It also passes over
// slots that were not loaded, such as the cartridge pictures of a console without pak slots.
void free_pictures()
{
    qui_texture_free(&qui_cover_texture);
    qui_entry_picture_clear();
    qui_texture_free(&qui_fixed_controller_texture);
    for (QuiTexture &t : qui_pad_textures)
        qui_texture_free(&t);
    qui_texture_free(&qui_brand_texture);
    for (QuiTexture &t : qui_verdict_textures)
        qui_texture_free(&t);
    qui_texture_free(&qui_memcard_texture);
    qui_texture_free(&qui_wordmark_texture);
    for (QuiTexture &t : qui_cart_textures)
        qui_texture_free(&t);
}

void scale_mouse_event(SDL_Event *e, float scale)
{
    // Turns window units into the logical units the UI is laid out in. With a scale of 2, x = 301
    // becomes 150, as fractions are cut off. A scale of 0 or less leaves the event alone, which
    // also avoids a division by zero.
    if (scale == 1.0f || scale <= 0.0f)
        return;
    if (e->type == SDL_MOUSEMOTION) {
        e->motion.x = int(float(e->motion.x) / scale);
        e->motion.y = int(float(e->motion.y) / scale);
        e->motion.xrel = int(float(e->motion.xrel) / scale);
        e->motion.yrel = int(float(e->motion.yrel) / scale);
    } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
        e->button.x = int(float(e->button.x) / scale);
        e->button.y = int(float(e->button.y) / scale);
    }
}

// Filled by refresh_pads on each frame without a busy worker. The last reading is what
// qui_backend_run hands to qui_binds_psx_save_pads at its end.
QuiPadInfo g_pads[8];
int g_pad_count = 0;

// The pointer as the launcher's events place it (already in logical units).
QuiPointer g_pointer;

// Takes events only after scale_mouse_event has run on them: the place is stored as it comes and
// later goes straight into ImGui's MousePos, which is in logical units.
void follow_pointer(const SDL_Event &e, SDL_Window *window)
{
    if (qui_pointer_event(g_pointer, e, window)) {
        g_pointer.x = float(e.motion.x);
        g_pointer.y = float(e.motion.y);
    }
}

// A resting launcher still looks at its queue this often: SDL notices a plugged pad
// only while it pumps events.
constexpr uint32_t kRestLookMs = 100;
// A time on ImGui's clock, in seconds, not on the millisecond clock of now_ms.
// qui_backend_next_draw converts between the two.
double g_redraw_until = 0.0;
// Atomic so that another thread may read the count while the loop adds to it. Relaxed order is
// enough, because no other data is published through it.
std::atomic<uint64_t> g_frames_drawn{0};

uint64_t now_ms() { return SDL_GetTicks64(); }

// The display's refresh period: frames are never drawn faster, whatever the swap does.
uint64_t frame_period_ms(const QuiPlatformWindow *pw)
{
    SDL_DisplayMode mode{};
    const int hz = pw->window && SDL_GetWindowDisplayMode(pw->window, &mode) == 0 && mode.refresh_rate > 0
                       ? mode.refresh_rate
                       : 60;
    // SDL gives a rate of 0 when it does not know it, and 60 is used then. 60 Hz gives 16 ms and
    // 144 Hz gives 6 ms, as the division rounds down; the lower bound of 1 keeps rates above 1000
    // from giving no wait.
    return std::max<uint64_t>(1, 1000 / uint64_t(hz));
}

int ms_until(uint64_t when)
{
    const uint64_t now = now_ms();
    // The cap of 1000 ms lets the result fit an int even when the time is UINT64_MAX, the value
    // for no planned frame. A time already past gives 0, so callers do not wait.
    return when > now ? int(std::min<uint64_t>(when - now, 1000)) : 0;
}

bool is_press(const SDL_Event &e)
{
    return e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN ||
           e.type == SDL_JOYBUTTONDOWN || e.type == SDL_FINGERDOWN;
}

bool is_release(const SDL_Event &e)
{
    return e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_CONTROLLERBUTTONUP ||
           e.type == SDL_JOYBUTTONUP || e.type == SDL_FINGERUP;
}

// The next event of this frame: what is queued, then what comes before the frame's
// turn. Once the frame holds a press, a release waits for the next frame: the UI
// reads buttons as they are at each frame, so a quick tap still shows pressed once.
bool next_event(SDL_Event *e, uint64_t turn, bool pressed)
{
    for (;;) {
        SDL_PumpEvents();
        SDL_Event next;
        // The event is only peeked at first, so that a release can be left in the queue. For a tap
        // whose press and release are both queued, the press is taken, the release ends this
        // frame's reading, and the next frame finds it still waiting.
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
            return !(pressed && is_release(next)) && SDL_PollEvent(e) != 0;
        const int wait = ms_until(turn);
        // A null event pointer makes SDL wait without removing anything, so the loop goes round
        // and the peek above decides about the new event.
        if (wait <= 0 || SDL_WaitEventTimeout(nullptr, wait) == 0)
            return false;
    }
}

// Something on screen changes by itself, or work is under way that the window follows.
bool animating(const QuiModel *m, const QuiLaunchJob &prepare, const QuiSaveJob &save, bool smoke, bool nav_held)
{
    // These pages can change through the other players, without any local event, so they keep
    // drawing as long as netplay is enabled.
    const bool lobby = m->netplay_enabled && (m->page == 3 || m->page == 7 || m->page == 8 || m->page == 9);
    // One true term keeps the loop drawing at the display's rate. Work that changes the screen
    // without sending events needs a term here, or its progress shows only when something else
    // causes a frame.
    return prepare.busy || save.busy || prepare.start_pending || m->job_running || qui_model_launch_pending(m) ||
           qui_model_importer_busy(m) || qui_script_active() || smoke || m->capture_active ||
           m->hotkey_capture_active || m->camera_capture_active || m->map_all_active || nav_held || lobby;
}

bool console_is(const QuiModel *m, const char *id)
{
    return m->console && m->console->id && std::strcmp(m->console->id, id) == 0;
}

void refresh_pads(QuiModel *m)
{
    g_pad_count = qui_pad_refresh(g_pads, 8, m->gyro_wanted);
    if (console_is(m, "wii") || console_is(m, "gamecube"))
        qui_model_match_gamepads(m, g_pads, g_pad_count);
    qui_binds_psx_refresh_pads(m, g_pads, g_pad_count);
    qui_binds_snes_refresh_pads(m, g_pads, g_pad_count);
    const char *id = m->console ? m->console->id : nullptr;
    if (id && (strcasecmp(id, "saturn") == 0 || strcasecmp(id, "sega saturn") == 0)) {
        for (int p = 0; p < 8; ++p) {
            if (m->settings.player_source[p] != 2)
                continue;
            // Each such player starts as disconnected, and a pad that matches overwrites this. The
            // setting holds the instance id plus one, so the pad with id 3 matches a stored 4 and
            // a stored 0 matches no valid id.
            m->pad_instance[p] = 0;
            std::snprintf(m->device_names[p], sizeof m->device_names[p], "%s", "Gamepad disconnected");
            for (int i = 0; i < g_pad_count; ++i)
                if (g_pads[i].instance_id + 1 == m->settings.pad_instance_plus1[p]) {
                    m->pad_instance[p] = g_pads[i].instance_id;
                    std::snprintf(m->device_names[p], sizeof m->device_names[p], "%s", g_pads[i].name);
                }
        }
    }
    // Polled d-pad capture of the psx controller page: SDL buttons 11..14 are up, down, left, right.
    if (m->capture_active && m->capture_gamepad) {
        const int player = std::clamp(m->current_player, 0, 7);
        const int instance = m->pad_instance[player];
        // The button that started the capture may still be down. Until every button of the pad is
        // up nothing is bound, or that same press would be taken as the answer.
        if (m->capture_wait_release) {
            if (!qui_pad_all_released(instance))
                return;
            m->capture_wait_release = false;
        }
        const int slot = m->capture_slot;
        // Slots 0 to 3 follow the order of the SDL buttons, so slot 2 tests bit 13, which is left.
        // Other slots and other consoles get nothing from this polling.
        if (console_is(m, "psx") && slot >= 0 && slot <= 3 && (qui_pad_buttons(instance) & (1u << (11 + slot)))) {
            qui_binds_set_pad_binding(m, player + 1, slot, 1, 11 + slot, 0);
            // Mapping all controls moves on to the next one, while a single capture ends here.
            // Without either step the held button would be bound again on the next frame.
            if (m->map_all_active)
                qui_model_capture_map_all_next(m);
            else
                qui_model_capture_cancel(m);
        }
    }
}

bool capture_armed(const QuiModel *m)
{
    return m->capture_active || m->hotkey_capture_active || m->camera_capture_active || m->map_all_active;
}

void stop_fixed_controller_test(QuiModel *m)
{
    const QuiFixedController *fc = m->host_controller;
    if (!fc || !fc->mic_test)
        return;
    // The test goes on only while page 0 shows the tab of the very player this controller belongs
    // to. Elsewhere the stop command is sent on every frame, so the host's mic_test must accept it
    // repeatedly.
    if (m->page != 0 || qui_model_tab_player(m, qui_model_player_tab(m)) != fc->player) {
        QuiMicTestStatus status{};
        fc->mic_test(fc->user, 2, fc->chosen_index ? *fc->chosen_index : 0, &status);
    }
}

void report_to_status(QuiModel *m, const QuiLaunchJob *job)
{
    // The second error text wins when it is filled, and the first is the fallback.
    const char *text = job->error2[0] ? job->error2 : job->error;
    qui_model_set_status(m, text, QUI_STATUS_ERROR);
    qui_mods_play_refused(m);
    qui_model_set_page(m, 4);
}

} // namespace

uint64_t qui_backend_frames_drawn()
{
    return g_frames_drawn.load(std::memory_order_relaxed);
}

void qui_redraw_until(double ui_time)
{
    // Only ever moves the deadline later, so a caller with a short wish cannot cut off the longer
    // one of another.
    g_redraw_until = std::max(g_redraw_until, ui_time);
}

// Gives the tick time of the next frame. Movement, or an event less than QUI_SETTLE_MS before the
// next turn, draws at that turn; otherwise a pending redraw deadline decides, and with none left
// the answer is UINT64_MAX, a rest until an event.
uint64_t qui_backend_next_draw(uint64_t last_event, bool moving, uint64_t next_frame, uint64_t frame_ms,
                               double frame_time, double redraw_until)
{
    if (moving || next_frame < last_event + QUI_SETTLE_MS)
        return next_frame;
    if (frame_time < redraw_until)
        return std::max(next_frame, frame_ms + uint64_t(std::ceil((redraw_until - frame_time) * 1000.0)));
    return UINT64_MAX;
}

// True means the drop was taken, and the caller then keeps the event from the binding capture and
// from ImGui. Each refusal returns false with nothing changed, so the event goes on its usual way.
bool qui_drop_battery_save(QuiModel *m, const char *path)
{
    if (!m || !path || m->page != 7)
        return false;
    const size_t n = std::strlen(path);
    // The length is tested first, since path + n - 4 would point before the start of a shorter
    // string. Case does not matter, so GAME.SRM passes too.
    if (n < 4 || (strcasecmp(path + n - 4, ".sav") != 0 && strcasecmp(path + n - 4, ".srm") != 0))
        return false;
    // Only the room's own "My game" choice takes a save; a host that words the choice
    // itself (my_game_text) picks its save in its own way.
    const QuiCartridgeOps *c = m->cartridge_ops;
    if (!c || c->my_game_text || !c->set_save)
        return false;
    const QuiNetplayOps *np = m->netplay;
    if (!np || !np->in_room || !np->in_room(np->user))
        return false;
    if (c->busy && c->busy(c->user))
        return false;
    c->set_save(c->user, path);
    return true;
}

// Must run between the SDL back end's new frame, which writes these io fields, and
// ImGui::NewFrame, which reads them. Called earlier its values would be overwritten, and called
// later they would miss the frame.
void qui_backend_sync_display(QuiPlatformWindow *pw)
{
    // Stands before the early return below because the launcher's own pointer place is also wanted
    // when window units and logical units are the same.
    if (pw && pw->window && qui_pointer_known(g_pointer))
        ImGui::GetIO().MousePos = ImVec2(g_pointer.x, g_pointer.y);
    if (!pw || !pw->window || pw->window_units_per_logical == 1.0f || pw->logical_width <= 0 ||
        pw->logical_height <= 0)
        return;
    ImGuiIO &io = ImGui::GetIO();
    if (SDL_GetWindowFlags(pw->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0, 0);
        return;
    }
    io.DisplaySize = ImVec2(float(pw->logical_width), float(pw->logical_height));
    io.DisplayFramebufferScale = ImVec2(pw->ui_scale, pw->ui_scale);
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver)
        return;
    // On these drivers the SDL back end reads the global mouse, which comes in window units. The
    // comparison is by prefix, and for other drivers the place is left as the events gave it.
    const char *drivers[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
    bool global = false;
    for (const char *d : drivers)
        if (std::strncmp(driver, d, std::strlen(d)) == 0)
            global = true;
    if (global && SDL_GetKeyboardFocus() == pw->window && !qui_pointer_known(g_pointer)) {
        int wx = 0, wy = 0, gx = 0, gy = 0;
        SDL_GetWindowPosition(pw->window, &wx, &wy);
        SDL_GetGlobalMouseState(&gx, &gy);
        // From screen to window, then to logical units: a window at x = 100, a pointer at 500 and
        // 2 units per logical pixel give 200.
        io.MousePos = ImVec2(float(gx - wx) / pw->window_units_per_logical, float(gy - wy) / pw->window_units_per_logical);
    }
}

// Runs the launcher until there is a result, which it returns. Each pass first settles requests
// and finished workers, then waits for its turn while reading events, builds and shows one frame,
// and starts queued work. The prepare and save workers share the model with this loop, so steps
// that touch the model are skipped while either is busy. A close does not leave at once: it sets a
// flag, and the loop goes on drawing until the work has ended.
int qui_backend_run(QuiPlatformWindow *pw, QuiModel *m, const QuiTheme *theme)
{
    if (!pw || !m)
        return 0;
    QuiLaunchJob prepare{};
    QuiSaveJob save{};
    prepare.progress = save.progress = -1.0f; // indeterminate until a work reports
    // The globals point at jobs on this function's stack, so they are valid only during this call
    // and are cleared before the jobs are destroyed.
    qui_active_launch_job = &prepare;
    qui_active_save_job = &save;
    bool quit_after_prepare = false, quit_after_save = false;
    float last_font_scale = 0.0f;
    bool first_swap = false, fonts_built = false;
    int frames = 0;
    qui_boot_mark("qui:backend_run:begin");

    bool nav_always = false;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    qui_gamepad_used = false;
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    // A blinking caret would keep the window drawing while it rests.
    io.ConfigInputTextCursorBlink = false;
    if (const char *nav = SDL_getenv("ZKL_NAV_ALWAYS"); nav && nav[0] == '1')
        nav_always = true;
    qui_active_theme = theme;
    ImGui_ImplSDL2_InitForOpenGL(pw->window, pw->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    // Device objects now, so that every font build below replaces the one font texture.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    qui_boot_mark("qui:imgui_gl_ready");

    load_pictures(m);
    qui_boot_mark("qui:textures_loaded");
    std::string fonts[4];
    for (int i = 0; i < 4; ++i)
        fonts[i] = font_path(i);

    qui_script_load();
    qui_script_set_netplay_hook(qui_netplay_script_command);
    qui_script_set_play_hook([](QuiModel *model, const char *) { return qui_play_action(model); });
    qui_moderation_load(qui_asset_path(""));
    const char *smoke = SDL_getenv("ZKL_SMOKE_FRAMES");
    const int smoke_limit = smoke ? std::atoi(smoke) : 0;
    // ImGui's clock starts at zero with each new context, so a deadline left from an earlier run
    // would keep this one drawing for no reason. The pointer count starts again for the same kind
    // of reason.
    g_redraw_until = 0.0;
    g_pointer = QuiPointer();
    // A next_frame of 0 together with moving set to true makes the first frame due immediately.
    uint64_t last_event = now_ms(), next_frame = 0, frame_ms = 0;
    bool moving = true;
    double frame_time = 0.0;

    bool terminated = false;
    for (;;) {
        // A terminate closes at once: nothing is asked and nothing committed, and
        // what it drops is said. Busy work is asked to stop and is waited for.
        if (!terminated && qui_terminate_requested()) {
            terminated = true;
            const bool dropped = qui_model_mods_unsaved(m);
            qui_terminate_taken(dropped);
            std::fprintf(stderr, "[launcher] terminate signal: closing without asking%s\n",
                         dropped ? "; the mod changes no PLAY committed are dropped" : "");
            m->mods_close_prompt = false;
            if (prepare.busy)
                quit_after_prepare = true;
            if (save.busy)
                quit_after_save = true;
            pw->close_requested = 1;
            qui_job_cancel(m);
        }
        const bool prepare_busy = prepare.busy, save_busy = save.busy;
        // 1. Loop test.
        if (m->run_result != 0 || pw->close_requested) {
            // A close or a result waits here for the workers and the model's job. Frames go on
            // meanwhile, so their progress window stays alive.
            if (!prepare_busy && !save_busy && !m->job_running)
                break;
        } else if (!prepare_busy && !save_busy) {
            qui_model_prepare_pending_image(m);
        }
        // 2. Save worker finished.
        if (qui_launch_job_collect(&save)) {
            qui_model_save_import_preview_done(m, save.image_index, save.ok);
            std::snprintf(m->save_message, sizeof m->save_message, "%s", save.ok ? "" : save.error);
            std::snprintf(m->save_import_error, sizeof m->save_import_error, "%s", save.ok ? "" : save.error);
            if (qui_script_active())
                std::fprintf(stderr, "[dbg] Save %s %s%s%s\n", save.import ? "import" : "preview",
                             save.ok ? "completed" : "failed", save.ok ? "" : ": ", save.ok ? "" : save.error);
            if (quit_after_save || pw->close_requested) {
                pw->close_requested = 1;
                break;
            }
        }
        // 3. Prepare worker finished.
        if (qui_launch_job_collect(&prepare)) {
            // A preparation that ends after a close was asked for is dropped: it is neither
            // checked nor committed, and no error is shown.
            if (quit_after_prepare || pw->close_requested) {
                pw->close_requested = 1;
            } else {
                bool ok = prepare.ok;
                // Looked at before the worker's own result, because a worker may finish well just
                // after it was told to stop. The canceled text then replaces whatever error it
                // left.
                if (prepare.cancel) {
                    std::snprintf(prepare.error, sizeof prepare.error, "%s", "Preparation canceled.");
                    ok = false;
                } else if (ok && prepare.commit_after && prepare.has_worker) {
                    // The begin check comes first and the commit runs only when it passed. A
                    // failure of either goes through report_to_status, so the launcher stays open
                    // with the error on show.
                    if (prepare.begin_fn &&
                        !qui_launch_job_check_prepared(&prepare, prepare.begin_fn, prepare.error_fn, prepare.context,
                                                       prepare.worker_path))
                        ok = false;
                    else if (!qui_launch_job_commit(&prepare, prepare.commit_fn, prepare.error_fn, prepare.context,
                                                    prepare.worker_path))
                        ok = false;
                }
                if (ok) {
                    m->status_line[0] = '\0';
                    // Only a preparation meant to be committed starts the game. One made ahead of
                    // PLAY just clears the status line, and the loop goes on.
                    if (prepare.commit_after)
                        m->run_result = 1;
                } else {
                    report_to_status(m, &prepare);
                    qui_model_finish_launch(m, false);
                }
            }
            if (pw->close_requested || m->run_result != 0)
                break;
        }
        // 4. Smoke frames.
        if (smoke_limit > 0 && ++frames > smoke_limit) {
            if (prepare.busy)
                quit_after_prepare = true;
            else if (save.busy)
                quit_after_save = true;
            else
                pw->close_requested = 1;
            if (!m->job_running)
                break;
        }
        // 5. Events. A frame waits for its turn at the display's rate; a launcher that
        // has shown the same thing for a while rests until an event comes (input, a
        // device, or the wake-up of a worker or a job).
        SDL_Event e;
        const uint64_t due = qui_backend_next_draw(last_event, moving, next_frame, frame_ms, frame_time, g_redraw_until);
        bool have = SDL_WaitEventTimeout(&e, std::min(ms_until(due), int(kRestLookMs))) != 0;
        // A rest that times out goes back to the top without drawing. As one wait lasts at most
        // kRestLookMs, a terminate request or a finished worker is noticed about ten times a
        // second even when no frame is due.
        if (!have && now_ms() < due)
            continue;
        if (have)
            last_event = now_ms();
        bool pressed = false;
        while (have) {
            // Scaling comes first, so that the stored pointer, the binding captures and ImGui all
            // see logical units.
            scale_mouse_event(&e, pw->window_units_per_logical);
            follow_pointer(e, pw->window);
            const char *dropped = nullptr;
            if (e.type == SDL_DROPFILE) {
                static std::string drop;
                // SDL leaves the freeing of a dropped file's name to the receiver. It is copied
                // first, as dropped is still read below, and the field is set to null so that no
                // later handler of this event reads freed memory.
                drop = e.drop.file ? e.drop.file : "";
                SDL_free(e.drop.file);
                e.drop.file = nullptr;
                dropped = drop.c_str();
            }
            if (e.type == SDL_QUIT) {
                if (prepare.busy)
                    quit_after_prepare = true;
                else if (save.busy)
                    quit_after_save = true;
                else
                    pw->close_requested = 1;
            }
            bool consumed = false;
            // While a worker runs, captures and drops are passed over, yet the event still reaches
            // ImGui so that the progress window can react. Otherwise the first handler that takes
            // an event ends the search.
            if (!prepare.busy && !save.busy) {
                consumed = qui_option_binding_capture(&e);
                if (!consumed && dropped)
                    consumed = qui_drop_battery_save(m, dropped);
                if (!consumed)
                    consumed = qui_binds_capture_event(m, &e);
            }
            // A consumed event is kept from ImGui, or the key just bound to a control would also
            // move the focus or press a widget.
            if (!consumed) {
                ImGui_ImplSDL2_ProcessEvent(&e);
                if (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN)
                    qui_gamepad_used = true;
            }
            if (is_press(e))
                pressed = true;
            // next_frame still holds the turn set by the previous frame here, so events are
            // gathered right up to that turn and then drawn together.
            have = next_event(&e, next_frame, pressed);
            if (have)
                last_event = now_ms();
        }
        frame_ms = now_ms();
        // Counted from the end of the event reading, not from the old turn, so a slow frame is not
        // followed by a burst of frames that try to catch up.
        next_frame = frame_ms + frame_period_ms(pw);
        // 6. A close asks the model's job to stop; unsaved memory cards get their say,
        // and so do mod changes, which only a play saves.
        if (pw->close_requested) {
            qui_job_cancel(m);
            if (terminated) {
                // Nobody is there to answer.
            } else if (!prepare.busy && !save.busy && !m->job_running && qui_memcard_has_unsaved()) {
                // The close is withdrawn while the user decides. When the dialog is done,
                // qui_memcard_dialog_pump near the end of the frame sets it again, and with no
                // unsaved card left that close goes on to the question about mod changes.
                pw->close_requested = 0;
                qui_memcard_request_close(true);
            } else if (!prepare.busy && !save.busy && !m->job_running && !m->game_running &&
                       qui_model_mods_unsaved(m)) {
                pw->close_requested = 0;
                m->mods_close_prompt = true;
            }
        }
        // 7-8. Sizes, scales and fonts.
        qui_platform_update_scale(pw);
        // last_font_scale starts at 0, which no usable scale equals, so the first frame builds the
        // fonts. Later builds happen only for a changed scale or when the emoji need it.
        if (pw->ui_scale != last_font_scale || qui_emoji_dirty) {
            qui_fonts_build(theme, pw->ui_scale, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(),
                            fonts[3].c_str());
            last_font_scale = pw->ui_scale;
            if (!fonts_built) {
                fonts_built = true;
                qui_boot_mark("qui:fonts_built");
            }
        }
        // 9-10. Pads.
        if (!prepare.busy && !save.busy)
            refresh_pads(m);
        // 11. ImGui frame; gamepad navigation only once a pad was used and nothing captures it.
        ImGui_ImplOpenGL3_NewFrame();
        // Navigation by pad is off during a capture, so that the button being bound does not also
        // move through the page.
        if (qui_gamepad_used && !prepare.busy && !save.busy && !capture_armed(m))
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        // 12. Launch request.
        if (!save.busy && !terminated && qui_model_take_launch_request(m))
            qui_model_finish_launch(m, qui_launch_commit(m));
        // 13.
        ImGui_ImplSDL2_NewFrame();
        qui_backend_sync_display(pw);
        ImGui::NewFrame();
        frame_time = ImGui::GetTime();
        bool nav_held = false;
        // A held direction sends no further events, so frames must go on for the repeated steps of
        // the navigation to happen.
        for (float v : io.NavInputs)
            nav_held = nav_held || v > 0.0f;
        // This ImGui has no always-visible navigation cursor: the highlight is kept on instead.
        if (nav_always)
            ImGui::GetCurrentContext()->NavDisableHighlight = false;
        // 14. A hidden fixed-controller panel never keeps a test running.
        if (!prepare.busy && !save.busy)
            stop_fixed_controller_test(m);
        // 15. Cancel request.
        if (prepare.busy && (quit_after_prepare || pw->close_requested) && prepare.progress_work)
            prepare.cancel = true;
        // 16. Exactly one top-level window.
        if (save.busy) {
            qui_progress_modal(theme, "Native save##save_import",
                               save.import ? "Importing your save..." : "Checking your save...", &save,
                               quit_after_save || pw->close_requested);
        } else if (prepare.busy) {
            qui_progress_modal(theme, "Preparing game##launch_commit", "Preparing your game...", &prepare,
                               quit_after_prepare || pw->close_requested);
        } else if (m->job_running) {
            qui_page_setup(m, theme);
        } else {
            qui_main_window(m, theme, float(pw->logical_width), float(pw->logical_height));
        }
        // 17.
        if (!prepare.busy && !save.busy)
            qui_memcard_manager(m);
        // 18.
        ImGui::Render();
        // 19. Background preparation ahead of PLAY.
        if (!prepare.busy && !save.busy && m->run_result == 0 && !pw->close_requested &&
            m->image_selected && !m->job_running && m->page != 3 && m->page != 7 && m->page != 8 && m->page != 9 &&
            !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
            !m->game_running) {
            const QuarnModProvider *p = m->mods;
            const char *path = qui_model_launch_image_path(m);
            if (p && (p->prepare_worker || p->prepare_async) && p->prepare_play && p->prepare_begin &&
                p->prepare_wait && path && *path) {
                const bool same = prepare.remembered && prepare.provider == p &&
                                  std::strcmp(prepare.prepared_path, path) == 0;
                // After a failure the same provider and path are not tried again, or the error
                // would send the user back to page 4 on every frame. Choosing another image or
                // provider lifts this.
                if (!(same && prepare.prepare_failed)) {
                    uint64_t token = 0;
                    if (!qui_launch_job_plan_token(&prepare, p, &token)) {
                        qui_launch_job_remember(&prepare, p, path, 0);
                        prepare.prepare_failed = true;
                        report_to_status(m, &prepare);
                    } else if (!(same && prepare.plan_token == token)) {
                        // Remembered before the work starts, so that the next frame finds the same
                        // token and does not begin the same preparation again. A changed token
                        // means the plan differs and the work is done anew.
                        qui_launch_job_remember(&prepare, p, path, token);
                        int r = qui_launch_job_prepare(&prepare, p, path, false);
                        if (r == 3)
                            report_to_status(m, &prepare);
                        else if (r == 1)
                            m->status_line[0] = '\0';
                    }
                }
            }
        }
        // 20.
        if (prepare.start_pending) {
            if (pw->close_requested)
                quit_after_prepare = true;
            qui_worker_job_spawn(&prepare);
        }
        // 21. Present.
        glViewport(0, 0, pw->drawable_width, pw->drawable_height);
        const ImVec4 bg = theme ? qui_theme_vec4(theme->background) : ImVec4(0, 0, 0, 1);
        glClearColor(bg.x, bg.y, bg.z, bg.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // 22. Developer script: model-free steps while something holds the model.
        if (save.busy) {
            if (qui_script_step_early(pw))
                quit_after_save = true;
        } else if (prepare.busy) {
            if (qui_script_step_early(pw))
                quit_after_prepare = true;
        } else if (m->job_running) {
            if (qui_script_step_early(pw))
                pw->close_requested = 1;
        } else {
            qui_script_step(pw, m);
        }
        // 23. A native-save check or import the model asked for.
        if (!prepare.busy && !save.busy && !m->job_running && m->save_import_state != 0)
            qui_save_job_start(m, &save, pw->close_requested != 0, &quit_after_save);
        // 24.
        if (!prepare.busy && !save.busy)
            qui_job_start_queued(m);
        // 25.
        qui_platform_swap(pw);
        g_frames_drawn.fetch_add(1, std::memory_order_relaxed);
        // 26.
        if (!prepare.busy && !save.busy) {
            if (qui_memcard_dialog_pump())
                pw->close_requested = 1;
        }
        // 27.
        if (!first_swap) {
            first_swap = true;
            qui_boot_mark("qui:first_swap");
        }
        // Worked out at the end of a frame for the wait of the next pass. A held mouse button
        // counts as movement, since a drag or a repeating button changes the screen without new
        // events.
        moving = animating(m, prepare, save, smoke_limit > 0, nav_held) || (theme && theme->backdrop_style != 0) ||
                 ImGui::IsAnyMouseDown();
    }

    qui_boot_mark("qui:action_requested");
    qui_memcard_reset();
    qui_pad_close_all();
    qui_boot_mark("qui:input_closed");
    qui_cover_gallery_reset();
    // Textures go first, while the graphics context is in use. Both back ends are then shut down
    // before DestroyContext, because they keep their data in the ImGui context.
    free_pictures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    qui_active_theme = nullptr;
    qui_boot_mark("qui:backend_closed");
    // Closing a launcher opened from the running game resumes the game.
    if (terminated)
        m->run_result = 2;
    // Runs only when no result was set. Result 1 is shared with PLAY, so the steps below for the
    // script and the pads apply to resuming as well.
    if (pw->close_requested && m->run_result == 0 && m->game_running) {
        qui_launch_prepare_now(m);
        m->run_result = 1;
    }
    if (pw->close_requested && m->run_result == 0)
        m->run_result = 2;
    // Comes after the other choices, so a job that is still running replaces any result set above
    // with 0.
    if (m->job_running)
        m->run_result = 0;
    if (m->run_result == 1)
        qui_script_suspend();
    if (m->run_result == 1 || m->run_result == 3)
        qui_binds_psx_save_pads(m, g_pads, g_pad_count);
    // Cleared before the jobs are destroyed, so that nothing can reach a dead job through the
    // globals.
    qui_active_launch_job = nullptr;
    qui_active_save_job = nullptr;
    qui_worker_job_destroy(&save);
    qui_worker_job_destroy(&prepare);
    return m->run_result;
}

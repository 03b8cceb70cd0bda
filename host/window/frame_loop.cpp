// The game window: SDL, the window, its renderer and the game texture, the
// audio output and the menu's context, then one loop pass per displayed
// frame (events, input mapping, shortcuts, one emulated frame, audio, the
// present and the wait for the next deadline), and at the end the exit
// report and the release of everything.
#include "host/host.h"
#include "host/window/window_internal.h"

#include "machine/machine.h"
#include "runtime/cheats.h"
#include "runtime/diag_session.h"
#include "runtime/present.h"
#include "runtime/replay.h"
#include "runtime/runtime.h"
#include "runtime/states.h"
#include "units/units.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

// Runs a game in its window from start to release. window_backend_run calls start_window, builds
// the menu, sound, controllers and replay, then loops until host_running is cleared. Each pass
// maps input to a HostInputFrame, hands it to emulate_frame unless the menu, lost focus or a pause
// holds the machine, then passes on the sound, presents and waits. HostLoop carries what must
// survive between passes, such as the shortcut states and the wait for release. The machine's
// frame may run on a second thread, but the main thread waits for it before going on.
void host_window_title(const char *title, char *out, size_t size)
{
    if (!title)
        title = "";
    const char *slash = std::strrchr(title, '/');
    const char *backslash = std::strrchr(title, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    char name[256];
    std::snprintf(name, sizeof name, "%s", cut ? cut + 1 : title);
    // The extension is cut only from a path, because a plain title may hold a dot of its own.
    // "roms/Game.v1.nes" gives "Game.v1", while "Vol. 2" stays whole; a name that starts with its
    // only dot is kept too.
    if (cut) {
        char *dot = std::strrchr(name, '.');
        if (dot && dot != name)
            *dot = '\0';
    }
    std::snprintf(out, size, "%s", name);
}

// A start failure: standard error, the session log and, where one can be
// seen, a message box.
static void report_start_failure(const char *text)
{
    cyc_diag_print("%s\n", text);
    host_show_error("Cannot start game", text);
}

// Two semaphores hand the machine back and forth: host_sem_go lets this thread run exactly one
// frame, host_sem_done gives the machine back to the main thread.
int host_emulation_thread(void *)
{
    cyc_noop();
    for (;;) {
        SDL_SemWait(host_sem_go);
        // The flag is looked at only after a wake-up, so stopping the thread means setting it
        // first and then posting host_sem_go.
        if (host_worker_stop)
            return 0;
        cyc_run_frame();
        SDL_SemPost(host_sem_done);
    }
}

// Runs the frame on the emulation thread while the main thread shows the
// previous frame's pending sub-frame pictures; false when the thread cannot
// be had, and the frame must run here.
static bool run_frame_on_worker()
{
    // Taken before host_sem_go is posted, while the worker is still waiting and no frame is
    // running.
    cyc_zapper_state(&host_zapper_snapshot);
    // The semaphores and the thread are made on first use and kept for later frames. Whatever
    // could not be created is tried again on the next call.
    if (!host_sem_go)
        host_sem_go = SDL_CreateSemaphore(0);
    if (!host_sem_done)
        host_sem_done = SDL_CreateSemaphore(0);
    if (host_sem_go && host_sem_done && !host_worker)
        host_worker = SDL_CreateThread(host_emulation_thread, "nes-emulation", nullptr);
    // Returns before host_sem_go is posted, so the frame has not been started and the caller can
    // run it without emulating it twice.
    if (!host_sem_go || !host_sem_done || !host_worker)
        return false;
    SDL_SemPost(host_sem_go);
    host_worker_busy = true;
    host_subframe_presents(UINT64_MAX);
    // Waits even when the pictures are done sooner. After this the worker is parked again, and the
    // caller may touch the machine as if it had run the frame itself.
    SDL_SemWait(host_sem_done);
    host_worker_busy = false;
    return true;
}

// The context keeps pointers to loop->title and state_path instead of copies, so both buffers must
// outlive the menu; window_backend_run makes them static for that. Fields not set below stay zero
// from the memset.
static void fill_menu_context(HostMenuContext *c, const HostLoop *loop, char *state_path, size_t state_size)
{
    std::memset(c, 0, sizeof *c);
    c->settings = &host_settings;
    c->hooks = host_game_hooks;
    c->disk_system = host_disk_system ? 1 : 0;
    c->apply = host_apply_display_settings;
    c->save_settings = host_save_settings;
    c->quit = host_request_quit;
    c->frame_counter = host_frame_counter;
    c->ticks_ms = host_ticks_ms;
    c->title = loop->title;
    c->quick_save = host_quick_save;
    c->quick_load = host_quick_load;
    c->mods = cyc_mods_host_api();
    c->rom_path = host_rom_path;
    c->rewind_reset = host_rewind_reset;
    host_quick_save_path(state_path, state_size);
    c->state_path = state_path;
    c->serialize_state = cyc_state_save_buffer;
    c->load_state = host_load_state_buffer;
    c->states_allowed = host_always_true;
    c->seconds_per_frame = cyc_host_frame_period();
}

// Sets the notice anew on every pass. A disk drive status comes before a toast, and with neither
// the texts are emptied, which removes the notice of an earlier pass.
static void status_line(uint64_t ticks)
{
    // Advanced before host_toast_until is read below, so the comparison sees the toast that is
    // current at this tick.
    host_toast_advance(ticks);
    CycDiskStatus status;
    if (host_disk_system && cyc_disk_query_drive(cyc_disk_host_state(), ticks, &status)) {
        char key[64];
        host_binding_label(&host_settings.bindings.shortcuts[HOST_SHORTCUT_DISK], key, sizeof key);
        char title[64], hint[256];
        cyc_disk_status_texts(&status, key, title, sizeof title, hint, sizeof hint);
        host_menu_set_notice(title, hint);
    } else if (ticks < host_toast_until) {
        host_menu_set_notice(host_toast_title, host_toast_text, host_toast_tone);
    } else {
        host_menu_set_notice("", "");
    }
}

// The sub-steps of a pass that emulates a frame: input to the machine and
// the replay, the frame itself (here, or on the emulation thread while
// sub-frame pictures are shown) and the rewind capture after it.
static void emulate_frame(HostLoop *loop, const HostInputFrame &in, uint64_t ticks, bool fast_forward)
{
    uint8_t pads[2] = {in.pads[0], in.pads[1]};
    uint32_t extra[2] = {in.extra[0], in.extra[1]};
    uint8_t script_pads[4] = {};
    // A script that has input for this frame replaces both pads. The extra words are handed over
    // with the player's values in them, and the first two are taken back.
    if (cyc_input_script_play_frame(host_frame, script_pads, 4)) {
        pads[0] = script_pads[0];
        pads[1] = script_pads[1];
        uint32_t words[4] = {extra[0], extra[1], 0, 0};
        cyc_input_script_extra_words(words, 4);
        extra[0] = words[0];
        extra[1] = words[1];
    }
    // After the menu closes, input is blanked until a frame arrives with nothing pressed, so the
    // button that closed the menu does not act in the game. If it is held for five frames, all
    // five are blanked; the first empty frame ends the wait.
    if (loop->release_wait) {
        if (pads[0] || pads[1] || extra[0] || extra[1])
            pads[0] = pads[1] = 0, extra[0] = extra[1] = 0;
        else
            loop->release_wait = false;
    }
    const uint8_t chat[2] = {host_chat_filter_pad(pads[0]), pads[1]};
    cyc_disk_host_frame(ticks, host_frame);
    // cyc_input_set_pads gets the pads without the chat filter. The machine's pads start from the
    // chat-filtered copy and then go through cyc_input_filter_pads.
    cyc_input_set_pads(pads, 2);
    cyc_input_set_extra_words(extra, 2);
    uint8_t game[2] = {chat[0], chat[1]};
    cyc_input_filter_pads(game);
    cyc_set_pad(0, game[0]);
    cyc_set_pad(1, game[1]);
    host_zapper_update();
    // Before the replay's frame begins: a segment's checkpoint then holds this
    // frame's cheat writes, and their notes go with this frame, not the next.
    cyc_cheat_run_frame(host_frame);

    const GameHooks *hooks = host_game_hooks;
    cyc_replay_set_policy(hooks && hooks->get_view_mode ? hooks->get_view_mode(hooks->user) : 0);
    const uint8_t source[4] = {pads[0], pads[1], 0, 0};
    // The replay receives all three stages of the pads: after the chat filter, as they came in,
    // and as the machine will read them. It must therefore follow the filtering above and precede
    // the frame.
    cyc_replay_begin_frame(chat, source, game);

    // Whether this frame's sound is heard, decided before it runs: a frame after
    // the sound was switched off in the menu is already unheard.
    cyc_apu_set_unobserved(1, (host_paused || !host_settings.audio_enabled) && !cyc_game_has_audio_hook());
    // host_work_start, host_run_end and host_post_end mark off the frame: the first span covers
    // the pre-frame hook and emulation, the second the post-frame hook.
    host_work_start = SDL_GetPerformanceCounter();
    cyc_ppu_set_unobserved(1, false);
    cyc_game_pre_frame();
    // The second thread is worth using only if sub-frame pictures are pending and the game
    // supplies the hooks for them. Fast-forwarded and uncapped frames run here.
    const bool on_worker = host_subframe_pending && hooks && hooks->picture && hooks->subframe_present &&
                           hooks->refresh_hz && hooks->subframe_on && !fast_forward && !host_uncapped;
    // Exactly one of the two runs the frame: a false result from run_frame_on_worker means it was
    // not started.
    if (!on_worker || !run_frame_on_worker())
        cyc_run_frame();
    host_subframe_pending = false;
    host_run_end = SDL_GetPerformanceCounter();
    cyc_game_post_frame();
    host_post_end = SDL_GetPerformanceCounter();
    cyc_replay_end_frame();
    // Counted after the replay has closed the frame. Script, disk, cheats and replay above worked
    // with the old number; the rewind below uses the new one, so after frame 99 it is asked about
    // 100.
    host_frame += 1;

    if (host_menu_ready) {
        // The thumbnail is taken only for a frame the rewind will keep, and before
        // host_rewind_capture is called for that same frame number.
        if (host_rewind_due(host_frame)) {
            int w = 0, h = 0;
            const uint32_t *pixels = host_current_picture(&w, &h);
            host_thumbnail_capture(pixels, w, h);
        }
        host_rewind_capture(host_frame);
    }
}

static void print_benchmark(const HostLoop *loop)
{
    const char *video = SDL_GetCurrentVideoDriver();
    const char *audio = SDL_GetCurrentAudioDriver();
    SDL_RendererInfo info = {};
    const bool have_info = host_renderer && SDL_GetRendererInfo(host_renderer, &info) == 0 && info.name;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    if (host_window)
        SDL_GetWindowSize(host_window, &ww, &wh);
    if (host_renderer)
        SDL_GetRendererOutputSize(host_renderer, &dw, &dh);
    std::printf("window_backend: video_driver=%s renderer=%s flags=%u window_w=%d window_h=%d drawable_w=%d "
                "drawable_h=%d audio_driver=%s\n",
                video ? video : "none", have_info ? info.name : "unknown", have_info ? unsigned(info.flags) : 0u, ww,
                wh, dw, dh, audio ? audio : "none");
    // Counted from start_frame because host_frame takes over the machine's own number and need not
    // begin at zero.
    const long frames = long(host_frame) - long(loop->start_frame);
    const double seconds =
        double(SDL_GetPerformanceCounter() - loop->start_counter) / double(SDL_GetPerformanceFrequency());
    std::printf("window benchmark: ppu=%s frames=%ld seconds=%.6f fps=%.3f cycles=%llu native_cycles=%llu "
                "audio_device=%u audio_enabled=%u produced_samples=%llu queued_samples=%llu\n",
                cyc_ppu_engine_name(), frames, seconds, seconds > 0 ? double(frames) / seconds : 0.0,
                (unsigned long long)cyc_cpu_cycles(), (unsigned long long)cyc_native_cycles_total,
                host_audio_device && host_audio_rate ? 1u : 0u, host_settings.audio_enabled ? 1u : 0u,
                (unsigned long long)loop->produced_samples, (unsigned long long)loop->pushed_samples);
    std::printf("native_intervals: cycles=%llu spans=%llu\n", (unsigned long long)cyc_span_stats.cycles,
                (unsigned long long)cyc_span_stats.spans);
    std::fflush(stdout);
}

// The fitted view's window: as wide as the game's widest composed picture.
static void fit_mode_window()
{
    const GameHooks *hooks = host_game_hooks;
    // Applies only to a windowed fit view whose game states a positive width; otherwise the size
    // chosen at creation stays.
    if (host_settings.fullscreen != 0 || cyc_present_mode() != CYC_PRESENT_FIT || !hooks || hooks->present_width <= 0)
        return;
    // Kept within 256 to 864 and rounded down to an even number: 200 becomes 256, 427 becomes 426
    // and 1000 becomes 864.
    int width = hooks->present_width < 256 ? 256 : hooks->present_width > 864 ? 864 : hooks->present_width;
    width &= ~1;
    // Scales the width from 240 lines to the logical height, the added 120 rounding to nearest.
    // Width 426 stays 426 at height 240, and scale 3 then gives a 1278 x 720 window.
    int w = host_logical_h > 0 ? (width * host_logical_h + 120) / 240 : host_logical_w;
    const int scale = host_window_scale_shown();
    SDL_SetWindowSize(host_window, w * scale, host_logical_h * scale);
}

// Returns 0 when the window is ready and 1 on failure. The caller leaves at once on 1, so the
// failure paths here have to release what was already made.
static int start_window(HostLoop *loop, int scale)
{
    SDL_SetMainReady();
    // A hidden window has no focus, and SDL drops joystick events without it unless this hint is
    // set.
    if (host_hidden)
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    cyc_diag_log("initializing SDL video/controllers/audio");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        char text[700];
        std::snprintf(text, sizeof text, "SDL initialization failed: %s", SDL_GetError());
        report_start_failure(text);
        return 1;
    }
    // Sound is started on its own: without it the game still runs, silently,
    // and the audio output reports why.
    SDL_InitSubSystem(SDL_INIT_AUDIO);

    // Without a settings file the values start from the host's defaults, with the game's own laid
    // over them, so this order matters. With a path, host_settings is used as it stands.
    if (!host_config_path[0]) {
        host_settings_defaults(&host_settings);
        const GameBindingDefaults *d =
            host_game_hooks ? static_cast<const GameBindingDefaults *>(host_game_hooks->default_bindings) : nullptr;
        host_bindings_apply_game_defaults(&host_settings.bindings, d);
        host_settings_apply_game_profile(&host_settings, d);
    }
    // A positive scale argument overrides the setting; zero or less leaves it alone. This must
    // come before the window size is worked out.
    if (scale > 0)
        host_settings.window_scale = scale;
    host_disk_system = cyc_disk_null_false();
    host_settings.bindings.disabled_shortcuts = host_disk_system ? 0 : 1;

    // The current picture gives the logical size, which has to be known before the window is sized
    // and its texture prepared.
    int pw = 0, ph = 0;
    host_current_picture(&pw, &ph);
    host_logical_w = pw;
    host_logical_h = ph;
    host_initial_window_size(0, &host_window_w, &host_window_h);
    host_window = SDL_CreateWindow(loop->title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, host_window_w,
                                   host_window_h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (host_hidden ? SDL_WINDOW_HIDDEN : 0));
    // Each step needs the one before it, and the || stops at the first that fails. SDL_GetError is
    // read before the clean-up, whose own SDL calls could replace the message.
    if (!host_window || !host_create_renderer() || !host_prepare_texture(pw, ph)) {
        char text[700];
        std::snprintf(text, sizeof text, "Could not create the game window or renderer: %s", SDL_GetError());
        report_start_failure(text);
        if (host_presentation)
            host_presentation_destroy(host_presentation);
        host_presentation = nullptr;
        if (host_renderer)
            SDL_DestroyRenderer(host_renderer);
        if (host_window)
            SDL_DestroyWindow(host_window);
        host_renderer = nullptr;
        host_window = nullptr;
        SDL_Quit();
        return 1;
    }
    if (host_settings.vsync) {
        if (host_vsync_adjustable)
            std::fputs("vsync available: disabled while fast-forwarding or uncapped\n", stderr);
        else if (host_vsync_on)
            std::fputs("vsync on: it cannot be switched off, so fast-forwarding and uncapped runs present nothing\n",
                       stderr);
        else
            std::fputs("vsync unavailable: presenting without synchronization\n", stderr);
    }
    host_apply_display_settings();
    fit_mode_window();

    SDL_RendererInfo info = {};
    const bool have_info = SDL_GetRendererInfo(host_renderer, &info) == 0 && info.name;
    const char *video = SDL_GetCurrentVideoDriver();
    cyc_diag_log("game window ready driver=%s renderer=%s flags=%u texture=%dx%d displays=%d", video ? video : "none",
                 have_info ? info.name : "unknown", have_info ? unsigned(info.flags) : 0u, pw, ph,
                 SDL_GetNumVideoDisplays());
    cyc_present_defer_width_changes();
    int ow = 0, oh = 0;
    // Measured in pixels of the renderer's output, which on a high-DPI display can be more than
    // the window size.
    SDL_GetRendererOutputSize(host_renderer, &ow, &oh);
    cyc_present_set_drawable_size(ow, oh);
    return 0;
}

// Returns 0 after a normal run, 1 when the window could not be started and 2 when the options do
// not go together.
int window_backend_run(const char *title, int scale)
{
    // Refused before SDL is touched, so there is nothing to release.
    if (host_uncapped && host_exit_after < 1) {
        std::fputs("--uncapped requires a positive --exit-after frame limit\n", stderr);
        return 2;
    }
    // Static because the menu context points at loop.title. Being static it would also keep the
    // values of an earlier run, hence the assignment that clears it.
    static HostLoop loop;
    loop = HostLoop{};
    host_presentation = nullptr;
    host_texture_ok = false;
    host_running = true;
    host_frame = cyc_frame_number;
    host_window_title(title, loop.title, sizeof loop.title);
    int failed = start_window(&loop, scale);
    if (failed)
        return failed;

    static char state_path[1200];
    HostMenuContext context;
    fill_menu_context(&context, &loop, state_path, sizeof state_path);
    host_rewind_configure(host_settings.rewind_enabled != 0, host_settings.rewind_depth,
                          host_settings.rewind_interval);
    host_menu_ready = host_ui_init(host_window, host_renderer, &context);
    host_audio_open();
    if (host_virtual_pad_path && host_virtual_pad_load(host_virtual_pad_path))
        host_virtual_pad_attach();
    host_open_controllers();
    cyc_replay_set_config_path(host_config_path);
    cyc_replay_start(loop.title);

    HostPacing pacing;
    host_pacing_setup(&pacing);
    SDL_SetWindowTitle(host_window, loop.title);
    loop.start_counter = SDL_GetPerformanceCounter();
    loop.start_frame = host_frame;

    while (host_running) {
        // Repeated on every pass, so a change to the rewind settings in the menu takes effect
        // without a restart.
        host_rewind_configure(host_settings.rewind_enabled != 0, host_settings.rewind_depth,
                              host_settings.rewind_interval);
        host_virtual_pad_play(host_frame);
        // The menu state is read twice. Events and shortcuts are judged by the state at the start
        // of the pass, while menu_now, read after them, decides whether a frame runs.
        const bool menu_at_start = host_menu_ready && host_menu_ui_active();
        host_window_events(menu_at_start);

        HostInputSnapshot snap;
        host_input_snapshot(&snap);
        HostInputFrame in;
        host_map_input(&host_settings.bindings, &snap, &in);
        uint8_t rising[HOST_SHORTCUT_COUNT];
        // A shortcut counts as rising only on the pass where it goes down: held for three passes
        // it gives 1, 0, 0. The former state is recorded while the menu is open too, so a key held
        // as it closes does not fire anew.
        for (int i = 0; i < HOST_SHORTCUT_COUNT; i++) {
            rising[i] = in.shortcuts[i] && !loop.shortcut_was[i];
            loop.shortcut_was[i] = in.shortcuts[i];
        }
        // Taken from the held state and not from rising, so fast-forward lasts as long as the key
        // is down.
        const bool fast_forward = in.shortcuts[HOST_SHORTCUT_FAST_FORWARD] != 0;
        const uint64_t ticks = SDL_GetTicks64();
        host_window_shortcuts(&loop, rising, menu_at_start, ticks);

        const bool menu_now = host_menu_ready && host_menu_ui_active();
        if (menu_now)
            host_audio_reset();
        // True on the single pass where the menu has just closed. It is set before emulate_frame,
        // so the first frame after the menu is already covered.
        if (loop.menu_was_open && !menu_now) {
            loop.release_wait = true;
            host_zapper_wait_release = true;
        }
        loop.menu_was_open = menu_now;
        status_line(ticks);

        const bool unfocused = host_unfocused_pause();
        bool fast_load = false;
        bool skip_pacing = false;
        // When this is false the machine stands still, but the pass goes on to present and wait,
        // which keeps the menu and notices alive.
        if (!menu_now && !unfocused && !host_paused) {
            emulate_frame(&loop, in, ticks, fast_forward);
            // Asked after the frame has run, so it reflects the drive as that frame left it.
            fast_load = host_disk_system && cyc_disk_fast_load_active();
            skip_pacing = fast_forward || fast_load;
        }

        const bool push = !menu_now && !unfocused && !skip_pacing && !host_paused && host_settings.audio_enabled;
        // Called even when push is false: the samples are still read and counted as produced, and
        // any queued sound is discarded.
        host_audio_push_pass(push, &loop.produced_samples, &loop.pushed_samples);

        host_fast_forward_shown = fast_forward && !menu_now && !unfocused && !host_paused;
        HostPassMode mode;
        // host_uncapped counts here but not in skip_pacing, so an uncapped run goes unpaced and
        // still pushes its sound.
        mode.no_pacing = fast_forward || fast_load || host_uncapped;
        mode.fast_load = fast_load;
        mode.menu_open = menu_now;
        mode.unfocused = unfocused;
        host_pacing_present(&pacing, &mode, loop.pass);
        loop.pass += 1;
        // The limit is compared with the machine's frame number, not with frames run here:
        // starting at 100 with a limit of 150 runs 50. A negative limit means none, and passes
        // without emulation do not bring it nearer.
        if (host_exit_after >= 0 && host_frame >= host_exit_after)
            host_running = false;
        host_pacing_wait(&pacing, &mode);
    }

    host_pacing_close(&pacing);
    if (host_uncapped)
        print_benchmark(&loop);
    // The worker is waiting on host_sem_go by now, as every frame was waited for. The flag must be
    // set before the post, or the thread would run another frame and wait again; the join keeps it
    // from outliving what is released below.
    if (host_worker) {
        host_worker_stop = 1;
        SDL_SemPost(host_sem_go);
        SDL_WaitThread(host_worker, nullptr);
        host_worker = nullptr;
    }
    cyc_diag_log("game loop ended; releasing SDL resources");
    host_save_settings();
    cyc_replay_finish();
    // Also after a failed start: the menu may have been built before the failure.
    host_ui_shutdown();
    host_menu_ready = false;
    // Has to run before SDL_Quit, as it locks and closes the SDL device and logs the bridge's
    // totals.
    host_audio_close();
    host_close_controllers();
    host_virtual_pad_release();
    host_shader_destroy(host_shader, false);
    host_shader = nullptr;
    host_shader_tried = false;
    if (host_cursor_hidden)
        SDL_ShowCursor(SDL_ENABLE);
    host_cursor_hidden = false;
    // Released in the reverse order of creation: presentation, renderer, window, then SDL itself.
    // The globals are cleared so that no pointer to a destroyed object is left behind.
    host_presentation_destroy(host_presentation);
    host_presentation = nullptr;
    host_texture_ok = false;
    SDL_DestroyRenderer(host_renderer);
    SDL_DestroyWindow(host_window);
    host_renderer = nullptr;
    host_window = nullptr;
    SDL_Quit();
    return 0;
}

// The headless frame loop: scripted input, one frame, then every output the
// command line asked for; a summary and the finished files at the end.
#include "runtime/headless.h"

#include "machine/machine.h"
#include "runtime/cheats.h"
#include "runtime/present.h"
#include "runtime/states.h"
#include "runtime/acccoin.h"
#include "runtime/mod_hooks.h"
#include "units/units.h"
#include "runtime/path_report.h"
#include "runtime/runtime.h"
#include "runtime/build_target.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ctime>
#include <string>

double cyc_seconds_now()
{
    return double(plat_now_ns()) * 1e-9;
}

// What the mid-frame callback of the "mesen" frame-log timing needs.
static FILE *g_frame_log;
static long g_log_first, g_log_last;
static long g_published_frame;

static bool frame_logged(long frame)
{
    return frame >= g_log_first && (g_log_last < 0 || frame <= g_log_last);
}

void cyc_frame_log_midframe()
{
    if (g_frame_log && frame_logged(g_published_frame))
        cyc_frame_log_write(g_frame_log, int(g_published_frame));
}

// An output file of the run. It is written into a temporary file beside its path as
// the run goes and put in place when the run ends, so a full disk or a failed run
// keeps the file that was there before; a device (/dev/null) is written directly.
struct Output {
    const char *path;
    CycAtomicWriter *writer;
    bool failed;
    FILE *file() const { return writer ? writer->stream : nullptr; }
};

// The reason of a write that failed just now: the writer's refusal of the file when
// its open refused it, else the system's error.
static const char *write_error()
{
    return cyc_atomic_error_text(errno);
}

// The system's error of a write to an open output (no refusal can be its cause).
static const char *stream_error()
{
    return std::strerror(errno ? errno : EIO);
}

// Reports a lost output once with its reason and drops what was written of it; the
// run ends with exit code 2.
static void output_lost(Output &o, const char *why, bool *any_failed)
{
    if (!o.failed)
        cyc_report_unwritten(o.path, why);
    o.failed = true;
    *any_failed = true;
    cyc_atomic_abort(o.writer);
    o.writer = nullptr;
}

static bool open_output(Output &o, bool *any_failed)
{
    o.writer = cyc_atomic_open(o.path, UINT64_MAX, CYC_ATOMIC_REPLACE);
    if (!o.writer)
        output_lost(o, write_error(), any_failed);
    return o.writer != nullptr;
}

static void close_output(Output &o, bool *any_failed)
{
    if (!o.writer)
        return;
    CycAtomicWriter *w = o.writer;
    o.writer = nullptr;
    // A stream that failed on the way fails its flush again, with the cause in errno.
    errno = 0;
    if (!cyc_atomic_commit(w))
        output_lost(o, stream_error(), any_failed);
}

// Every output is looked at before the first frame: one the run could never write (a
// FIFO, a file its owner made read-only, another user's link in a shared folder, a
// folder in its place, a folder that is missing or may not be written) ends the run at
// once with one line, as the coverage logs' refusal does, instead of after the run, and
// nothing ever waits on a FIFO. Numbered files are looked at when they are written.
static bool outputs_writable(const CycRunOptions *o)
{
    char why[512];
    // The coverage logs are read before they are written: their refusal says so.
    for (const char *log : {o->miss_log, o->capture_log}) {
        if (log && !cyc_coverage_log_check(log)) {
            std::fprintf(stderr, "cannot read %s: %s; it is left as it is and not written\n", log, cyc_log_error());
            return false;
        }
    }
    const char *const outputs[] = {
        o->hash_out,     o->trace_frame >= 0 ? o->trace_out : nullptr,
        o->frame_log,    o->wav_out,
        o->state_frame >= 0 ? o->state_out : nullptr,
        o->mem_frame >= 0 ? o->mem_out : nullptr,
        o->screenshot,   o->present_out,
        o->miss_log,     o->capture_log,
        o->ram_view_list,
    };
    for (const char *path : outputs) {
        if (path && !plat_write_check(path, why, sizeof why)) {
            std::fprintf(stderr, "cannot write %s: %s; it is left as it is and not written\n", path, why);
            return false;
        }
    }
    for (int i = 0; i < o->save_state_count; ++i) {
        const char *file = o->save_states[i].file;
        if (!plat_write_check(file, why, sizeof why)) {
            std::fprintf(stderr, "--save-state %s: cannot write the save state file: %s\n", file, why);
            return false;
        }
    }
    // The battery saves were read at the start and are written when the run ends.
    for (const char *save : {o->save_file, o->datach_save_file}) {
        if (save && !plat_write_check(save, why, sizeof why)) {
            std::fprintf(stderr, "cannot write save %s: %s; it is left as it is and not written\n", save, why);
            return false;
        }
    }
    return true;
}

// Reports a coverage log that was not written (CYC_LOG_*), with its reason.
static bool coverage_log_failed(const char *path, int result)
{
    if (result == CYC_LOG_UNREADABLE)
        std::fprintf(stderr, "cannot read %s: %s; it is left as it is and not written\n", path, cyc_log_error());
    else if (result == CYC_LOG_WRITE_FAILED)
        std::fprintf(stderr, "cannot write %s: %s\n", path, cyc_log_error());
    return result < 0;
}

// Writes the current picture as PNG; false when the file was not written.
static bool write_frame_png(const char *path)
{
    return cyc_png_write_file(path, cyc_frame_rgb(), 256, 240, 256);
}

static bool fill_dump(FILE *out, void *dump)
{
    reinterpret_cast<void (*)(FILE *)>(dump)(out);
    return true;
}

// Writes a text dump through `dump`; false when the file was not written.
static bool write_dump(const char *path, void (*dump)(FILE *))
{
    return cyc_atomic_write_with(path, fill_dump, reinterpret_cast<void *>(dump));
}

static const char *present_mode_name(int mode)
{
    static const char *const names[] = {"stock", "16:9", "21:9", "32:9", "fit"};
    return mode >= 0 && mode <= 4 ? names[mode] : "?";
}

typedef unsigned long long ull;

static void print_summary(const CycRunOptions *o, long frames_run, bool timed_out)
{
    CycPathReportInputs in;
    std::memset(&in, 0, sizeof in);
    cyc_path_report_gather(&in);
    uint64_t cycles = cyc_cpu_cycles();
    std::printf("mode=%s frames=%ld cycles=%llu native_cycles=%llu (%.1f%%)%s\n",
                o->interp_only ? "interp-only" : "native", frames_run, ull(cycles),
                ull(in.native_cycles), cycles ? double(in.native_cycles) * 100.0 / double(cycles) : 0.0,
                timed_out ? " TIMEOUT" : "");
    CycSummaryCounters c;
    cyc_summary_counters(&c);
    std::printf("native_intervals: cycles=%llu spans=%llu\n", ull(c.interval_cycles), ull(c.spans));
    std::printf("sprite_output_spans: spans=%llu dots=%llu\n", ull(c.sprite_spans), ull(c.sprite_dots));
    std::printf("raster_output_tiles: tiles=%llu\n", ull(c.raster_tiles));
    std::printf("apu_event_spans: spans=%llu cycles=%llu\n", ull(c.apu_spans), ull(c.apu_cycles));
    auto pct = [&](uint64_t part) { return cycles ? double(part) * 100.0 / double(cycles) : 0.0; };
    if (cycles > 0 && !o->interp_only && in.native_cycles < cycles) {
        std::printf("  interpreted: ROM %llu (%.1f%%, add to cycle_seed_file)  RAM %llu (%.1f%%, CPU RAM "
                    "code no view covers: --capture-log)",
                    ull(in.interp_rom), pct(in.interp_rom), ull(in.interp_ram), pct(in.interp_ram));
        if (in.interp_6000)
            std::printf("  $6000+ %llu (%.1f%%, cartridge RAM, or ROM below $8000)", ull(in.interp_6000),
                        pct(in.interp_6000));
        if (in.interp_2000)
            std::printf("  $2000-$5FFF %llu (%.1f%%)", ull(in.interp_2000), pct(in.interp_2000));
        std::printf("\n");
    }
    if (cyc_hooks_site_count() > 0) {
        uint64_t hooks[3], isolated[4];
        cyc_hooks_site_stats(-1, hooks);
        cyc_isolated_call_stats(isolated);
        std::printf("mod hooks: %u sites, %llu callbacks run, %llu handled, %llu content mismatches; "
                    "isolated calls: %llu in %llu scopes, %llu cycles, %llu failed\n",
                    cyc_hooks_site_count(), ull(hooks[0]), ull(hooks[1]), ull(hooks[2]),
                    ull(isolated[1]), ull(isolated[0]), ull(isolated[3]), ull(isolated[2]));
    }
    if (o->present_out) {
        uint64_t stats[3];
        cyc_present_stats(stats);
        std::printf("present: width %d (%s), %llu composed, %llu pillarboxed, %llu native\n",
                    cyc_present_width(), present_mode_name(cyc_present_mode()), ull(stats[0]),
                    ull(stats[1]), ull(stats[2]));
    }
}

// A run told to stop ends after the frame that ran: what it had not finished is not
// written (the temporaries of the files it was writing go), every such output gets its
// line, and an earlier file under its name stays as it was. What was whole before the
// stop (dumps, numbered pictures, save states, the trace of frames that ran) is written.
static void finish_stopped(const CycRunOptions *o, int sig, long frame, std::initializer_list<Output *> streams)
{
    const char *name = cyc_stop_signal_name(sig);
    std::fprintf(stderr, "stopped by %s before frame %ld\n", name, frame);
    auto not_written = [&](const char *what, const char *path) {
        std::fprintf(stderr, "cannot write %s%s: the run was stopped by %s; it is left as it is and not written\n",
                     what, path, name);
    };
    // An output of one frame is missing only when that frame was still to come.
    auto frame_to_come = [&](long at) {
        return at >= frame && ((o->acccoin && !o->frames_given) || at < o->frames);
    };
    auto frame_not_reached = [&](const char *path, long at) {
        if (frame_to_come(at))
            std::fprintf(stderr,
                         "cannot write %s: the run was stopped by %s before frame %ld; it is left as it is and not "
                         "written\n",
                         path, name, at);
    };
    for (Output *out : streams) {
        if (!out->writer)
            continue;  // not asked for, or already lost with its own line
        cyc_atomic_abort(out->writer);
        out->writer = nullptr;
        not_written("", out->path);
    }
    if (o->state_out && o->state_frame >= 0)
        frame_not_reached(o->state_out, o->state_frame);
    if (o->mem_out && o->mem_frame >= 0)
        frame_not_reached(o->mem_out, o->mem_frame);
    for (const char *path : {o->screenshot, o->present_out, o->miss_log, o->capture_log, o->ram_view_list})
        if (path)
            not_written("", path);
    for (int i = 0; i < o->save_state_count; ++i)
        frame_not_reached(o->save_states[i].file, o->save_states[i].frame);
    for (const char *save : {o->save_file, o->datach_save_file})
        if (save)
            not_written("save ", save);
}

int cyc_headless_loop(const CycRunOptions *o, const uint8_t *prg, size_t prg_size)
{
    bool failed = false;  // an output that was asked for was not written
    long frame = 0;

    // Set-up, in order.
    Output hash = {o->hash_out, nullptr, false};
    Output trace = {o->trace_out, nullptr, false};
    Output wav = {o->wav_out, nullptr, false};
    Output log = {o->frame_log, nullptr, false};
    // A refusal before the first frame leaves every output as it was.
    auto refused = [&] {
        for (Output *out : {&hash, &trace, &wav, &log}) {
            cyc_atomic_abort(out->writer);
            out->writer = nullptr;
        }
        return 2;
    };
    if (!outputs_writable(o))
        return 2;
    if (o->hash_out && open_output(hash, &failed))
        cyc_trace_switch = 1;
    if (o->trace_out && o->trace_frame >= 0 && open_output(trace, &failed))
        cyc_trace_switch = 1;
    // The coverage logs of the interpreter, for the next translation.
    if (o->capture_log)
        cyc_capture_enable();
    if (o->miss_log && !cyc_miss_log_enable()) {
        std::fprintf(stderr, "--miss-log: no memory for the miss counters\n");
        return refused();
    }
    if (o->frame_log) {
        if (!open_output(log, &failed))
            return refused();
        static const uint8_t magic[12] = {'C', 'Y', 'C', 'F', 'R', 'A', 'M', 'E', 2, 0, 0, 0};
        if (std::fwrite(magic, 1, sizeof magic, log.file()) != sizeof magic)
            output_lost(log, stream_error(), &failed);
        g_log_first = o->frame_log_first;
        g_log_last = o->frame_log_last;
        if (o->frame_log_mesen && log.writer) {
            g_frame_log = log.file();
            cyc_mid_frame_callback = cyc_frame_log_midframe;
            cyc_ppu_set_mid_frame_line(240);
        }
    }
    const int rate = cyc_game_sample_rate(48000);
    bool audio_on = false;
    int wav_samples = 0;
    if (o->wav_out) {
        if (!cyc_audio_start(rate)) {
            std::fprintf(stderr, "%s has no audio output\n", cyc_runtime_id());
            failed = true;
        } else {
            audio_on = true;
            if (open_output(wav, &failed) && !cyc_wav_write_header(wav.file(), rate, 0))
                output_lost(wav, stream_error(), &failed);
            std::printf("audio: %d Hz, %s output stage%s\n", rate,
                        cyc_output_stage_name(cyc_audio_output_stage()),
                        o->console_stage <= 0 ? " (the board's default)" : "");
        }
    }
    // The harness drives port 1 of the test ROM from its own tables.
    const bool spam_on = o->spam_page >= 0;
    CycAcccoinDriver acccoin;
    CycSpamDriver spam;
    cyc_acccoin_reset(&acccoin);
    if (spam_on)
        cyc_spam_start(&spam, prg, prg_size, o->spam_page, o->spam_row, o->spam_seed, o->spam_dpad);
    if (o->input_path && !cyc_input_script_load(o->input_path))
        return refused();
    if (o->load_state) {
        char err[256];
        if (!cyc_state_load_file(o->load_state, err, sizeof err)) {
            std::fprintf(stderr, "--load-state %s: %s\n", o->load_state, err);
            return refused();
        }
        cyc_game_after_state_load();
        frame = cyc_host_resume_frame();
        // The run goes on as if it had run from frame 0: what the earlier script steps
        // hold (pads, overlays, extra words, cheat holds) is held, and what happened
        // once (disk events, pokes) is not done again.
        cyc_input_script_resume_at(int(frame));
        cyc_disk_events_resume_at(int(frame));
        cyc_cheat_catch_up(int(frame));
        std::printf("state: loaded %s, continuing at frame %ld\n", o->load_state, frame);
    }
    if (o->zapper_input) {
        CycZapperState z;
        cyc_zapper_state(&z);
        if (z.port == 0) {
            std::fputs("--zapper-input needs a Zapper port\n", stderr);
            return refused();
        }
        if (!cyc_zapper_script_load(o->zapper_input))
            return refused();
        cyc_zapper_script_resume_at(int(frame));
    }
    if (o->extra_scanlines >= 0 && !cyc_set_extra_scanlines(unsigned(o->extra_scanlines))) {
        std::fputs("--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n", stderr);
        return refused();
    }
    const double t0 = cyc_seconds_now();
    double deadline = t0;

    CycInputScript &script = cyc_input_script;
    bool shot_failed_reported = false;
    // An --acccoin run ends when the automaton is done, or at --frames when given.
    auto running = [&] {
        if (o->acccoin)
            return !acccoin.done && (!o->frames_given || frame < o->frames);
        return frame < o->frames;
    };
    int stopped_by = 0;  // the signal that ended the run before its last frame
    while (running()) {
        if ((stopped_by = cyc_stop_signal()) != 0)
            break;
        if (o->barcode && frame == o->barcode_frame)
            cyc_datach_barcode(o->barcode, o->barcode_module_cycles);

        if (spam_on) {
            cyc_set_pad(0, cyc_spam_input(&spam, cyc_machine_ram(), stdout));
        } else if (o->acccoin) {
            cyc_set_pad(0, cyc_acccoin_input(&acccoin, cyc_machine_ram()));
        } else {
            cyc_input_script_apply_due(int(frame));
            uint8_t effective[4];
            for (int p = 0; p < 4; ++p)
                effective[p] = script.overlay_on[p] ? script.overlay[p] : script.pads[p];
            cyc_input_set_pads(effective, 4);
            cyc_input_set_extra_words(script.extra, 4);
            uint8_t plain[2] = {script.pads[0], script.pads[1]};
            cyc_input_filter_pads(plain);
            cyc_set_pad(0, plain[0]);
            cyc_set_pad(1, plain[1]);
        }

        cyc_trace.file = frame == o->trace_frame ? trace.file() : nullptr;

        cyc_zapper_script_apply_due(int(frame));
        if (cyc_disk_events_scheduled())
            cyc_disk_run_events(int(frame));
        g_published_frame = frame;
        if (script.cheat_commands > 0)
            cyc_cheat_run_frame(int(frame));

        cyc_game_pre_frame();
        cyc_run_frame();
        cyc_game_post_frame();

        if (o->realtime) {
            deadline += cyc_frame_period();
            // A disk fast load runs unpaced; the deadline keeps counting.
            for (double now = cyc_seconds_now(); deadline > now && !cyc_disk_fast_load_active();
                 now = cyc_seconds_now()) {
                double remaining = deadline - now;
                if (remaining > 0.002)
                    plat_sleep_ns(uint64_t((remaining - 0.001) * 1000.0) * 1000000u);
            }
        }
        if (log.writer && !o->frame_log_mesen && frame_logged(frame) &&
            !cyc_frame_log_write(log.file(), int(frame)))
            output_lost(log, stream_error(), &failed);
        if (hash.writer)
            cyc_hash_line_write(hash.file(), frame);
        if (audio_on) {
            int16_t samples[4096];
            for (size_t n; (n = cyc_audio_read(samples, 4096)) > 0;) {
                cyc_game_audio(samples, n, rate);
                if (wav.writer) {
                    if (std::fwrite(samples, 2, n, wav.file()) != n)
                        output_lost(wav, stream_error(), &failed);
                    wav_samples += int(n);
                }
            }
        }
        if (o->state_out && frame == o->state_frame &&
            !write_dump(o->state_out, cyc_machine_dump_state)) {
            cyc_report_unwritten(o->state_out, write_error());
            failed = true;
        }
        if (o->present_out && o->present_every > 0 && frame % o->present_every == 0 &&
            !cyc_present_screenshot(o->present_out, int(frame),
                                    uint64_t(double(frame + 1) * 1000.0 / 60.0988), true))
            failed = true;
        if (o->screenshot && o->shot_every > 0 && frame % o->shot_every == 0) {
            char name[1024];
            if (!cyc_numbered_name(name, sizeof name, o->screenshot, frame)) {
                if (!shot_failed_reported)
                    std::fprintf(stderr, "cannot write %s (numbered name longer than 1023 characters)\n",
                                 o->screenshot);
                shot_failed_reported = true;
                failed = true;
            } else if (!write_frame_png(name)) {
                cyc_report_unwritten(name, write_error());
                failed = true;
            }
        }
        if (o->mem_out && frame == o->mem_frame &&
            !write_dump(o->mem_out, cyc_machine_dump_memory)) {
            cyc_report_unwritten(o->mem_out, write_error());
            failed = true;
        }
        bool state_failed = false;
        for (int i = 0; i < o->save_state_count; ++i) {
            if (o->save_states[i].frame != frame)
                continue;
            char err[256];
            if (!cyc_state_save_file(o->save_states[i].file, err, sizeof err)) {
                std::fprintf(stderr, "--save-state %s: %s\n", o->save_states[i].file, err);
                state_failed = true;
                break;
            }
            std::printf("state: saved %s after frame %ld\n", o->save_states[i].file, frame);
        }
        frame += 1;
        // The run ends at a failed state, but its files and battery saves are
        // finished as after the last frame, and the exit code is 2.
        if (state_failed) {
            failed = true;
            break;
        }
    }

    // After the loop, in order.
    cyc_trace.file = nullptr;
    if (spam_on)
        std::printf("spam: %d results, %d passed, %d failed\n", int(spam.results), int(spam.passed),
                    int(spam.results - spam.passed));
    print_summary(o, frame, o->acccoin && acccoin.timed_out);
    if (o->frame_log_mesen) {
        cyc_mid_frame_callback = nullptr;
        cyc_ppu_set_mid_frame_line(-1);
        g_frame_log = nullptr;
    }
    if (stopped_by) {
        cyc_zapper_script_release();
        // The trace holds one frame: once that frame ran it is whole.
        if (o->trace_frame < frame)
            close_output(trace, &failed);
        finish_stopped(o, stopped_by, frame, {&hash, &trace, &log, &wav});
        return 2;
    }
    close_output(log, &failed);
    if (o->miss_log && coverage_log_failed(o->miss_log, cyc_miss_log_write(o->miss_log, cyc_build_target.program_name)))
        failed = true;
    if (o->capture_log) {
        const int variants = cyc_capture_log_write(o->capture_log, cyc_build_target.program_name);
        if (coverage_log_failed(o->capture_log, variants)) {
            failed = true;
        } else {
            std::printf("capture-log: %llu RAM instructions ran with no view this run; %ld instruction "
                        "variants -> %s\n",
                        ull(cyc_capture_ram_instructions()), long(variants), o->capture_log);
        }
    }
    if (o->ram_view_list && !write_dump(o->ram_view_list, cyc_ramview_list_write)) {
        cyc_report_unwritten(o->ram_view_list, write_error());
        failed = true;
    }
    if (wav.writer && !cyc_wav_write_header(wav.file(), rate, wav_samples))
        output_lost(wav, stream_error(), &failed);
    close_output(wav, &failed);
    close_output(hash, &failed);
    close_output(trace, &failed);
    if (o->screenshot && !write_frame_png(o->screenshot)) {
        cyc_report_unwritten(o->screenshot, write_error());
        failed = true;
    }
    if (o->present_out &&
        !cyc_present_screenshot(o->present_out, int(frame - 1),
                                uint64_t(double(frame) * 1000.0 / 60.0988), false))
        failed = true;
    cyc_zapper_script_release();
    bool saved = cyc_battery_save_file(o->save_file, 0);
    saved = cyc_battery_save_file(o->datach_save_file, 1) && saved;
    if (!saved)
        return 2;
    int code = 0;
    if (o->acccoin) {
        CycAcccoinResult result;
        cyc_acccoin_report(&result, prg, prg_size, cyc_machine_ram(), stdout, false);
        if (result.failed + result.not_run != 0)
            code = 1;
    }
    return failed ? 2 : code;
}

void cyc_summary_counters(CycSummaryCounters *out)
{
    std::memset(out, 0, sizeof *out);
    out->interval_cycles = cyc_span_stats.cycles;
    out->spans = cyc_span_stats.spans;
    cyc_ppu_interval_output_counts(&out->sprite_spans, &out->sprite_dots, &out->raster_tiles);
    out->apu_spans = cyc_apu_catchup.constant_runs;
    out->apu_cycles = cyc_apu_catchup.skipped_cycles;
}

// The "[path] report": which execution path the run takes, and at exit how the
// emulated CPU time was spent.
#include "runtime/path_report.h"

#include <cstdarg>
#include <cstring>

// Turns a filled input record into text lines in a buffer the caller owns. The formatter empties
// the buffer and then sends each line through the append function, which cuts at the capacity, so
// the formatter never checks for room itself. The provider, image, picture, audio, guard and
// fallback lines belong to both kinds of report, while the CPU, clock and wait lines are added
// only at exit. The machine is not read here, so equal inputs give equal text.
void cyc_path_report_append(CycReportBuffer *buf, const char *fmt, ...)
{
    // There must be room for one character and the terminator. Once a line has been cut, length is
    // capacity - 1 and later appends stop here, so no text follows a cut.
    if (!buf->data || buf->capacity < 2 || buf->length + 2 > buf->capacity)
        return;
    va_list ap;
    va_start(ap, fmt);
    // Room counts the terminator, as vsnprintf expects. With capacity 16 and length 10 it is 6: a
    // text of 9 characters keeps 5, and length becomes 15.
    size_t room = buf->capacity - buf->length;
    int n = std::vsnprintf(buf->data + buf->length, room, fmt, ap);
    va_end(ap);
    // On a formatting error the terminator goes back to the old end, which drops any partial
    // output and leaves length as it was.
    if (n < 0) {
        buf->data[buf->length] = 0;
        return;
    }
    // What does not fit is cut; the text stays terminated inside the capacity.
    buf->length += size_t(n) < room ? size_t(n) : room - 1;
}

static double share(uint64_t part, uint64_t whole)
{
    // A zero whole gives 0 instead of a division by zero, so a run that has counted nothing still
    // prints plain numbers. 1 of 4 gives 25.0.
    return whole ? 100.0 * double(part) / double(whole) : 0.0;
}

// uint64_t is unsigned long on some platforms, so values are cast to this type to match %llu in
// the variadic calls.
typedef unsigned long long ull;

size_t cyc_path_report_format(CycReportBuffer *buf, size_t capacity, bool at_exit,
                              const CycPathReportInputs *in)
{
    // The argument replaces whatever capacity the buffer carried, so it must not exceed the real
    // size of data.
    buf->capacity = capacity;
    buf->length = 0;
    // Clears old text even when the capacity is 1, where every append returns before writing.
    if (capacity > 0 && buf->data)
        buf->data[0] = 0;

    cyc_path_report_append(
        buf, "[path] providers picture=%s (%s) audio=%s (%s) synthesis=%s clock=%s (%s) wait=%s (%s)\n",
        in->picture_name ? in->picture_name : "", "engine default",
        in->apu_operation ? "apu-operation" : "apu-cycle", "engine default",
        in->band_limited ? "band-limited" : "legacy",
        in->native_off_reason ? "full-clock" : "native-intervals",
        in->native_off_reason ? in->native_off_reason : "engine default",
        in->wait_active ? "native-wait" : "cpu-loop",
        in->wait_active ? "engine default" : "built, deselected by the session profile");
    // The cartridge field is joined from two strings: both overlays give
    // "code-overlay+data-overlay", one alone gives its own name, and neither gives "stock".
    cyc_path_report_append(
        buf, "[path] image mapper=%u region=%s cpu=%s cartridge=%s%s%s cheats=%u\n", in->mapper,
        in->pal ? "pal" : "ntsc", in->native_enabled ? "recompiled+interpreter" : "interpreter-only",
        in->code_overlay ? "code-overlay" : (in->data_overlay ? "data-overlay" : "stock"),
        (in->code_overlay && in->data_overlay) ? "+data-overlay" : "",
        in->extra_scanlines ? " extra-scanlines" : "", in->cheat_codes);
    uint64_t frames_sum = in->ppu_native_frames + in->ppu_emulated_frames;
    cyc_path_report_append(buf,
                           "[path] picture unit=completed-picture-frames native=%llu emulated=%llu "
                           "native_pct=%.6f emulated_pct=%.6f\n",
                           ull(in->ppu_native_frames), ull(in->ppu_emulated_frames),
                           share(in->ppu_native_frames, frames_sum),
                           share(in->ppu_emulated_frames, frames_sum));
    cyc_path_report_append(buf,
                           "[path] audio synthesis=emulated unit=synthesized-mono-samples native=0 "
                           "emulated=%llu native_pct=0.000000 emulated_pct=%.6f "
                           "scheduling=separate\n",
                           ull(in->apu_samples), in->apu_samples ? 100.0 : 0.0);
    cyc_path_report_append(
        buf,
        "[path] prg_guards engine_default=on built=%u calls=%llu rechecks=%llu rejected=%llu "
        "timing_samples=%llu sampled_elapsed_ns=%llu clock_errors=%llu clock=%s cost=%s "
        "scope=modified-image-validation-only\n",
        1u, ull(in->guard_calls), ull(in->guard_rechecks), ull(in->guard_rejected),
        ull(in->guard_timing_samples), ull(in->guard_elapsed_ns), ull(in->guard_clock_errors),
        in->guard_clock ? in->guard_clock : "", in->guard_timing_samples ? "sampled-host-elapsed" : "unmeasured");

    if (at_exit) {
        uint64_t interpreted = in->interp_rom + in->interp_ram + in->interp_6000 + in->interp_2000;
        // The CPU line takes its percentages from this sum, not from in->cycles, so recompiled and
        // interpreted add up to 100 before rounding. With 600 native, 300 ROM and 100 RAM cycles
        // it shows 60.0%, 40.0%, rom 30.00% and ram 10.00%.
        uint64_t counted = in->native_cycles + interpreted;
        cyc_path_report_append(
            buf,
            "[path] cpu cycles=%llu recompiled=%.1f%% interpreted=%.1f%% (rom %.2f%% in %llu dispatch "
            "misses, ram %.2f%% in %llu instructions, $6000+ %.2f%%, $2000-$5FFF %.2f%%) "
            "native_cycles=%llu interpreted_cycles=%llu unit=guest-cycles counted_cycles=%llu "
            "native_percent=%.6f interpreted_percent=%.6f\n",
            ull(in->cycles), share(in->native_cycles, counted), share(interpreted, counted),
            share(in->interp_rom, counted), ull(in->dispatch_misses), share(in->interp_ram, counted),
            ull(in->ram_instructions), share(in->interp_6000, counted),
            share(in->interp_2000, counted), ull(in->native_cycles), ull(interpreted), ull(counted),
            share(in->native_cycles, counted), share(interpreted, counted));
        // From here on the shares are of in->cycles. The line is left without a newline because
        // the reasons are appended to it.
        cyc_path_report_append(buf,
                               "[path] clock frames=%llu native_interval=%.1f%% full_clock=%.1f%% "
                               "dma=%.1f%% full-clock reasons:",
                               ull(in->frames), share(in->interval_cycles, in->cycles),
                               share(in->full_clock_cycles, in->cycles),
                               share(in->dma_cycles, in->cycles));
        // Capped at the size of the reasons array, whatever count the caller set.
        int listed = in->reason_count < 6 ? in->reason_count : 6;
        for (int i = 0; i < listed; ++i)
            cyc_path_report_append(buf, " %s=%.1f%%", in->reasons[i].name,
                                   share(in->reasons[i].cycles, in->cycles));
        cyc_path_report_append(buf, listed > 0 ? "\n" : " none\n");
        // The declined count is an unsigned difference, so wait_entries must not exceed
        // wait_attempts.
        cyc_path_report_append(buf,
                               "[path] wait native=%.1f%% of cycles, %llu loop entries of %llu "
                               "candidates (%llu declined)%s\n",
                               share(in->wait_cycles, in->cycles), ull(in->wait_entries),
                               ull(in->wait_attempts), ull(in->wait_attempts - in->wait_entries),
                               in->wait_active ? "" : ", deselected");
    }
    cyc_path_report_append(buf, "[path] fallbacks none\n");
    return buf->length;
}

// The argument scan: exact option words, a value is always the next word.
#include "runtime/command_line.h"
#include "host/host.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Turns the program's argument words into one options record. This function sets the defaults,
// then cyc_cli_scan walks the words once from left to right and overwrites the fields they name,
// so a repeated option normally takes its last value. It has to run before the scan, which tests
// the ROM path for null and grows the save-state list from the pointer it finds. Text values are
// stored as pointers into argv, which must outlive the record. Options not known here go to the
// host or to the game's own parser.
void cyc_run_options_init(CycRunOptions *o)
{
    *o = CycRunOptions{};
    o->frames = 600;
    o->barcode_module_cycles = 1000;
    // The scan stores 0 to 2 for the port, 0 or 1 for the region, 0 to 2 for the console and 0 to
    // 262 for extra scanlines, so -1 in these fields means that the option was not given.
    o->zapper_port = -1;
    o->region = -1;
    o->extra_scanlines = -1;
    o->console_stage = -1;
    o->trace_frame = -1;
    o->state_frame = -1;
    o->mem_frame = -1;
    // parse_range accepts no negative number, so a last frame of -1 cannot come from the command
    // line and marks that no range was given.
    o->frame_log_last = -1;
    o->spam_page = -1;
    // The seed must not be 0; the scan keeps to the same rule for --spam-seed.
    o->spam_seed = 1;
    o->spam_dpad = true;
    o->replay_view = -1;
    o->replay_video_mode = -1;
    cyc_disk_options_init(&o->disk);
}

// Decimal the lenient way: leading white space and a sign, stops at the first non-digit.
static long lenient_long(const char *s)
{
    // "12abc" gives 12 and "abc" gives 0, with no error reported. Options that must refuse bad
    // text use whole_decimal instead.
    return std::strtol(s, nullptr, 10);
}

// A run of decimal digits, nothing else, at most `max`.
static bool whole_decimal(const char *s, size_t len, long max, long *out)
{
    // The length is passed in so that a part of a longer string can be checked, such as the digits
    // before a colon. An empty part is no number.
    if (len == 0)
        return false;
    long v = 0;
    for (size_t i = 0; i < len; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
        // Tested after each digit, so the scan stops as soon as the limit is passed: with a
        // maximum of 262, "263" goes 2, 26, 263 and is refused. Signs and blanks fail the digit
        // test above.
        if (v > max)
            return false;
    }
    *out = v;
    return true;
}

// Reads FIRST:LAST with both ends required. "5:5" is a range of one frame; "9:5", "5:" and "1:2:3"
// are refused, the last because its second colon is not a digit. The outputs are written only on
// success.
static bool parse_range(const char *s, long *first, long *last)
{
    const char *colon = std::strchr(s, ':');
    if (!colon)
        return false;
    long a, b;
    if (!whole_decimal(s, size_t(colon - s), INT_MAX, &a) ||
        !whole_decimal(colon + 1, std::strlen(colon + 1), INT_MAX, &b) || b < a)
        return false;
    *first = a;
    *last = b;
    return true;
}

// Splits FRAME:COMMAND or FRAME:COMMAND=SIDE and hands the parts to the disk scheduler. False
// covers both bad syntax and a command the scheduler turns down, so the caller prints one message
// for either.
static bool schedule_fds_event(const char *value)
{
    // The value is at most 63 characters; a longer one is refused rather than cut.
    size_t len = std::strlen(value);
    if (len > 63)
        return false;
    char text[64];
    // The split below writes a terminator over "=", so it works on a copy and argv stays intact.
    // Copying len + 1 bytes brings the terminator along; 63 characters just fill the buffer.
    std::memcpy(text, value, len + 1);
    char *colon = std::strchr(text, ':');
    long frame;
    if (!colon || !whole_decimal(text, size_t(colon - text), INT_MAX, &frame))
        return false;
    char *command = colon + 1;
    char *side = nullptr;
    // Ending the command at "=" lets it be compared as a whole word: "insert=SIDE" becomes
    // "insert" and "SIDE". Without "=", `side` stays null.
    if (char *eq = std::strchr(command, '=')) {
        *eq = 0;
        side = eq + 1;
        if (!*side)
            return false;  // "=" promises a side
    }
    static const char *const commands[] = {"eject",      "insert",      "select",      "action",
                                           "DISK_EJECT", "DISK_INSERT", "DISK_SELECT", "DISK_ACTION"};
    bool known = false;
    // The comparison is case-sensitive, so only the two spellings in the table are accepted, not
    // "Eject".
    for (const char *c : commands)
        known = known || std::strcmp(command, c) == 0;
    if (!known)
        return false;
    // A side may follow only "insert" and "select".
    if (side && std::strcmp(command, "insert") && std::strcmp(command, "DISK_INSERT") &&
        std::strcmp(command, "select") && std::strcmp(command, "DISK_SELECT"))
        return false;
    return cyc_disk_schedule_command(int(frame), command, side);
}

// Returns the exit code 2, so that a bad option can be reported and the scan left in one
// statement.
static int refuse(const char *message)
{
    std::fputs(message, stderr);
    return 2;
}

static bool path_fits(const char *option, const char *path)
{
    // A path of exactly k_cli_path_max characters still fits; the terminator is not counted.
    if (std::strlen(path) <= k_cli_path_max)
        return true;
    std::fprintf(stderr, "%s: path longer than %zu characters\n", option, k_cli_path_max);
    return false;
}

// Returns -1 when the run should go on, 0 after printing help and 2 after an error, both of which
// the caller can use as exit codes. Fields set before an error stay set.
int cyc_cli_scan(int argc, char **argv, CycRunOptions *o)
{
    // Each branch leaves `i` on the last word it used, and the loop then steps to the next option.
    // A branch that takes a value must advance `i` itself, or the value would be scanned as an
    // option.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        bool has_value = i + 1 < argc;
        const char *value = has_value ? argv[i + 1] : nullptr;
        auto is = [&](const char *name) { return std::strcmp(arg, name) == 0; };
        // False when the option is the last word. Such an option falls through to the game's
        // parser at the end of the chain, which may still claim it; otherwise it is reported as
        // unknown.
        auto is_v = [&](const char *name) { return has_value && std::strcmp(arg, name) == 0; };

        // Path-valued options: (name, field, implies headless).
        struct PathOption {
            const char *name;
            const char **field;
            bool headless;
        };
        // The table is built inside the function because it holds addresses of fields in `*o`.
        // --input and --window-input share one field, so the later one wins; they differ in
        // whether they imply headless.
        const PathOption paths[] = {
            {"--input", &o->input_path, true},
            {"--window-input", &o->input_path, false},
            {"--zapper-input", &o->zapper_input, true},
            {"--save-file", &o->save_file, false},
            {"--datach-save-file", &o->datach_save_file, false},
            {"--hash-out", &o->hash_out, true},
            {"--trace-out", &o->trace_out, true},
            {"--state-out", &o->state_out, true},
            {"--mem-out", &o->mem_out, true},
            {"--screenshot", &o->screenshot, true},
            {"--wav-out", &o->wav_out, true},
            {"--frame-log", &o->frame_log, true},
            {"--present-out", &o->present_out, false},
            {"--miss-log", &o->miss_log, true},
            {"--capture-log", &o->capture_log, true},
            {"--ram-view-list", &o->ram_view_list, true},
            {"--load-state", &o->load_state, true},
            {"--fds-bios", &o->fds_bios, false},
        };
        bool matched_path = false;
        for (const PathOption &p : paths) {
            if (!is_v(p.name))
                continue;
            // Checked before the field is written, so an overlong path is never stored.
            if (!path_fits(p.name, value))
                return 2;
            *p.field = value;
            // Options only switch headless on. A later option with `false` in the table does not
            // undo an earlier one.
            o->headless = o->headless || p.headless;
            matched_path = true;
            break;
        }
        if (matched_path) {
            ++i;
            continue;
        }

        // Frame and count options: (name, field, implies headless).
        struct NumberOption {
            const char *name;
            long *field;
            bool headless;
        };
        const NumberOption numbers[] = {
            {"--trace-frame", &o->trace_frame, true}, {"--state-frame", &o->state_frame, true},
            {"--mem-frame", &o->mem_frame, true},     {"--shot-every", &o->shot_every, true},
            {"--present-every", &o->present_every, false},
            {"--barcode-frame", &o->barcode_frame, false},
        };
        bool matched_number = false;
        // These values are read leniently: "--trace-frame x" stores 0 rather than being refused.
        for (const NumberOption &n : numbers) {
            if (!is_v(n.name))
                continue;
            *n.field = lenient_long(value);
            o->headless = o->headless || n.headless;
            matched_number = true;
            break;
        }
        if (matched_number) {
            ++i;
            continue;
        }

        // Help ends the scan at once, so words after it are not checked, while a bad option before
        // it is still reported first.
        if (is("--help") || is("-h")) {
            // Asked for, the text is the answer: standard output and success.
            cyc_print_usage(stdout, argv[0]);
            cyc_game_print_options(stdout);
            return 0;
        } else if (is("--spam") && i + 2 < argc) {
            // This option takes two words, so the branch tests for both itself; is_v vouches for
            // only one.
            o->spam_page = int(lenient_long(argv[i + 1]));
            o->spam_row = int(lenient_long(argv[i + 2]));
            o->headless = true;
            i += 2;
        } else if (is_v("--spam-seed")) {
            // strtoul reaches the upper half of the 32-bit range even where long has 32 bits. The
            // zero test follows the cast because the cast can produce 0: with a 64-bit long,
            // 4294967296 is cut to 0.
            o->spam_seed = uint32_t(std::strtoul(value, nullptr, 10));
            if (o->spam_seed == 0)
                o->spam_seed = 1;  // xorshift never leaves 0
            ++i;
        } else if (is("--spam-no-dpad")) {
            o->spam_dpad = false;
        } else if (is("--acccoin")) {
            o->acccoin = true;
            o->headless = true;
        } else if (is_v("--zapper-port")) {
            // The second character must be the terminator, so "10" is refused instead of being
            // read as port 1.
            if (!((value[0] == '0' || value[0] == '1' || value[0] == '2') && value[1] == 0))
                return refuse("--zapper-port: 0, 1 or 2\n");
            o->zapper_port = value[0] - '0';
            ++i;
        } else if (is_v("--barcode")) {
            o->barcode = value;
            o->headless = true;
            ++i;
        } else if (is_v("--barcode-module-cycles")) {
            o->barcode_module_cycles = unsigned(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (is("--no-save")) {
            o->no_save = true;
        } else if (is_v("--align")) {
            o->align = unsigned(lenient_long(value));
            ++i;
        } else if (is_v("--ram-init")) {
            if (!std::strcmp(value, "pattern"))
                o->ram_init = 0;
            else if (!std::strcmp(value, "zeros"))
                o->ram_init = 1;
            else if (!std::strcmp(value, "ones"))
                o->ram_init = 2;
            else
                return refuse("--ram-init: zeros, ones or pattern\n");
            ++i;
        } else if (is_v("--region")) {
            if (!std::strcmp(value, "ntsc"))
                o->region = 0;
            else if (!std::strcmp(value, "pal"))
                o->region = 1;
            else
                return refuse("--region: ntsc or pal\n");
            ++i;
        } else if (is_v("--console")) {
            // "default" stores 0, which remains distinct from the -1 of an option that was not
            // given.
            if (!std::strcmp(value, "nes"))
                o->console_stage = 1;
            else if (!std::strcmp(value, "famicom"))
                o->console_stage = 2;
            else if (!std::strcmp(value, "default"))
                o->console_stage = 0;
            else
                return refuse("--console: nes, famicom or default\n");
            ++i;
        } else if (is_v("--extra-scanlines")) {
            long n;
            // Strict parsing refuses "-1", so the value for "not given" cannot be entered by hand.
            if (!whole_decimal(value, std::strlen(value), 262, &n))
                return refuse("--extra-scanlines: 0..262\n");
            o->extra_scanlines = int(n);
            ++i;
        } else if (is("--interp-only")) {
            o->interp_only = true;
        } else if (is_v("--scale")) {
            o->scale = int(lenient_long(value));
            ++i;
        } else if (is("--headless")) {
            o->headless = true;
        } else if (is_v("--frames")) {
            o->frames = lenient_long(value);
            // The count alone cannot show whether it was asked for, since 600 is also the default.
            // The check at the end of the scan needs to know.
            o->frames_given = true;
            o->headless = true;
            ++i;
        } else if (is("--realtime")) {
            o->realtime = true;
            o->headless = true;
        } else if (is_v("--frame-log-at")) {
            if (!std::strcmp(value, "vblank"))
                o->frame_log_mesen = false;
            else if (!std::strcmp(value, "mesen"))
                o->frame_log_mesen = true;
            else
                return refuse("--frame-log-at: vblank or mesen\n");
            ++i;
        } else if (is_v("--frame-log-frames") || is_v("--ring-frames")) {
            // Both options share one syntax check, but only --frame-log-frames stores its range;
            // --ring-frames is validated and then passed over.
            long first, last;
            if (!parse_range(value, &first, &last)) {
                std::fprintf(stderr, "%s: expected FIRST:LAST\n", arg);
                return 2;
            }
            if (is("--frame-log-frames")) {
                o->frame_log_first = first;
                o->frame_log_last = last;
            }
            ++i;
        } else if (is_v("--ring-out")) {
            return refuse("--ring-out: this is a player build without the event ring; use a "
                          "development build\n");
        } else if (is_v("--present-size")) {
            int w, h;
            // Both numbers must convert and be at least 1: "640x480" passes, "640" and "0x480" do
            // not.
            if (std::sscanf(value, "%dx%d", &w, &h) != 2 || w < 1 || h < 1)
                return refuse("--present-size: WxH\n");
            o->present_w = w;
            o->present_h = h;
            ++i;
        } else if (is_v("--save-state")) {
            // The first colon separates the parts, so the file name may hold colons itself:
            // "100:C:/a" means frame 100 and file "C:/a". An empty name is refused.
            const char *colon = std::strchr(value, ':');
            long frame;
            if (!colon || !whole_decimal(value, size_t(colon - value), INT_MAX, &frame) ||
                colon[1] == 0)
                return refuse("--save-state: FRAME:FILE\n");
            if (!path_fits("--save-state", colon + 1))
                return 2;
            // The list grows by one entry for each option. The new pointer goes into a temporary
            // first, so a failed realloc leaves the old list and its count valid.
            void *grown = std::realloc(o->save_states, size_t(o->save_state_count + 1) *
                                                           sizeof(CycSaveStateRequest));
            if (!grown)
                return refuse("--save-state: FRAME:FILE\n");
            o->save_states = static_cast<CycSaveStateRequest *>(grown);
            o->save_states[o->save_state_count].frame = frame;
            o->save_states[o->save_state_count].file = colon + 1;
            o->save_state_count += 1;
            o->headless = true;
            ++i;
        } else if (is("--replay-exact")) {
            o->replay_exact = true;
            o->headless = true;
        } else if (is_v("--replay-view")) {
            int n;
            char extra;
            // The extra character catches trailing text: "3" converts one item and passes, "3x"
            // converts two and is refused.
            if (std::sscanf(value, "%d%c", &n, &extra) != 1 || n < 0)
                return refuse("--replay-view: nonnegative view mode\n");
            o->replay_view = n;
            ++i;
        } else if (is_v("--replay-video")) {
            int m, w, dw, dh;
            char extra;
            // Exactly four conversions are required; a fifth means text after the last number. Of
            // the four values only the mode is checked for its sign here.
            if (std::sscanf(value, "%d,%d,%d,%d%c", &m, &w, &dw, &dh, &extra) != 4 || m < 0)
                return refuse("--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n");
            o->replay_video_mode = m;
            o->replay_video_width = w;
            o->replay_video_dw = dw;
            o->replay_video_dh = dh;
            ++i;
        } else if (is_v("--fds-boot-disk")) {
            // -1 stands for "none", but a side that does not parse is negative too. The second
            // comparison with "none" tells the two apart.
            int side = std::strcmp(value, "none") == 0 ? -1 : cyc_disk_parse_side(value);
            if (side < 0 && std::strcmp(value, "none") != 0)
                return refuse("--fds-boot-disk: none or a side\n");
            o->disk.boot_side = side;
            ++i;
        } else if (is_v("--fds-event")) {
            if (!schedule_fds_event(value))
                return refuse("--fds-event: FRAME:eject, FRAME:insert[=SIDE] or "
                              "FRAME:select=SIDE\n");
            ++i;
        } else if (is_v("--fds-profile")) {
            if (!std::strcmp(value, "mesen"))
                o->disk.profile = 0;
            else if (!std::strcmp(value, "mesen2"))
                o->disk.profile = 1;
            else if (!std::strcmp(value, "hardware"))
                o->disk.profile = 2;
            else
                return refuse("--fds-profile: mesen, mesen2 or hardware\n");
            ++i;
        } else if (is_v("--fds-crc")) {
            if (!std::strcmp(value, "computed"))
                o->disk.crc_mode = 0;
            else if (!std::strcmp(value, "mesen"))
                o->disk.crc_mode = 1;
            else
                return refuse("--fds-crc: computed or mesen\n");
            ++i;
        } else if (is("--fds-crc-check")) {
            o->disk.crc_check = 1;
        } else if (is("--fds-write-protect")) {
            o->disk.write_protect = 1;
        } else if (is_v("--fds-write-at")) {
            if (!std::strcmp(value, "head"))
                o->disk.write_at = 0;
            else if (!std::strcmp(value, "mesen"))
                o->disk.write_at = 1;
            else
                return refuse("--fds-write-at: head or mesen\n");
            ++i;
        } else if (is_v("--fds-import-ips") || is_v("--fds-export-ips") || is_v("--fds-hle")) {
            ++i;  // the disk system's own options; nothing here uses them
        } else if (is_v("--mods-root")) {
            // The catalog's own limit holds for its root (k_mods_root_max), not the
            // runner's path limit.
            o->mods_root = value;
            host_parse_option(arg, value);
            ++i;
        } else if (is_v("--config") || is_v("--virtual-pad")) {
            if (!path_fits(arg, value))
                return 2;
            host_parse_option(arg, value);
            ++i;
        } else if (is_v("--exit-after")) {
            host_parse_option(arg, value);
            ++i;
        } else if (is("--hidden") || is("--uncapped") || is("--pause-unfocused") ||
                   is("--paused") || is("--launcher")) {
            host_parse_option(arg, "");
        } else if (is_v("--tcp")) {
            return refuse("--tcp: this build has no TCP debug server; use a development build\n");
        } else if (is("--desktop-shortcut") || is("--steam-shortcut")) {
            // Only noted here; the refusal comes after the loop, so an error in a later argument
            // is reported first.
            o->shortcut = true;
        } else if (arg[0] != '-' && !o->rom_path) {
            // The first word without a leading dash is the ROM. A second one no longer meets the
            // condition and goes to the game's parser.
            if (!path_fits("ROM path", arg))
                return 2;
            o->rom_path = arg;
        } else {
            bool error = false;
            // The game's parser gets a copy of the index and can move it past the values it takes.
            // Its result says whether it knows the option, and `error` says that a known option
            // lacks its value.
            int index = i;
            if (!cyc_game_parse_option(argc, argv, &index, &error)) {
                std::fprintf(stderr, "unknown argument: %s\n", arg);
                return 2;
            }
            if (error) {
                std::fprintf(stderr, "%s needs a value\n", arg);
                return 2;
            }
            i = index;
        }
    }
    // Done after the loop so that --no-save wins wherever it stands, even before --save-file.
    if (o->no_save) {
        o->save_file = nullptr;
        o->datach_save_file = nullptr;
    }
    if (o->shortcut)
        return refuse("This launcher build does not provide shortcut creation.\n");
    // While the spam driver has the pad the run automaton never advances, so
    // only a frame count can end such a run.
    if (o->acccoin && o->spam_page >= 0 && !o->frames_given)
        return refuse("--spam with --acccoin needs --frames N\n");
    return -1;
}

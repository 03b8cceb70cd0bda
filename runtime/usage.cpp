// The usage text: every option the argument scan takes.
#include "runtime/command_line.h"

// Writes to the stream the caller picks and then returns, leaving any exit to the caller. The text
// is written by hand and not derived from the argument scan, so an option added, renamed or
// removed there has to be changed here as well.
void cyc_print_usage(FILE *out, const char *argv0)
{
    // The one line that goes through a format, because it carries the program name. argv0 must be
    // a valid string, and a literal percent sign added to this line would have to be doubled.
    std::fprintf(out, "usage: %s <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n",
                 argv0);
    // Lines are printed in this order and exactly as they stand, with their indentation in the
    // strings. They carry no line feed of their own, and the loop below takes its count from the
    // array, so a new line needs no other change.
    static const char *const rest[] = {
        "       [--save-file FILE] (raw battery RAM/EEPROM, loaded and atomically saved)",
        "       [--datach-save-file FILE] (shared internal EEPROM)",
        "       [--barcode DIGITS --barcode-frame N --barcode-module-cycles N]",
        "       headless: [--frames N] [--acccoin] [--hash-out FILE]",
        "       [--spam PAGE ROW] [--spam-seed N] [--spam-no-dpad] [--input FILE]",
        "       [--trace-frame N --trace-out FILE] [--state-frame N --state-out FILE]",
        "       [--miss-log FILE] [--capture-log FILE] [--ram-view-list FILE]",
        "       [--screenshot FILE [--shot-every N]] [--wav-out FILE]",
        "       [--console nes|famicom|default]",
        "       [--frame-log FILE [--frame-log-frames A:B]] [--ring-out FILE [--ring-frames A:B]]",
        "       FDS: [--fds-bios FILE] [--fds-boot-disk none|SIDE] [--fds-event F:ACTION]",
        "            [--fds-profile mesen|mesen2|hardware] [--fds-crc computed|mesen]",
        "            [--fds-crc-check] [--fds-write-protect] [--fds-write-at head|mesen]",
        "            [--save-file FILE | --no-save] [--fds-import-ips FILE] [--fds-export-ips FILE]",
        "            [--fds-hle auto-swap,fast-load|all|off] [--realtime]",
        "       [--save-state F:FILE] [--load-state FILE] [--mods-root DIR]",
        "       [--region ntsc|pal] (game default, or NES 2.0 header)",
        "       [--extra-scanlines N] MMC1/UxROM/MMC3 CPU budget enhancement, 0..262 (0: stock)",
        "       [--zapper-port N] [--zapper-input FILE] FRAME X Y TRIGGER schedule",
        "       window: [--pause-unfocused] [--config FILE]",
        "       [--present-out FILE [--present-every N] [--present-size WxH]]",
        // The options the lines above leave out, so that the text names every one.
        "       headless: [--headless] [--mem-frame N --mem-out FILE] [--ram-init zeros|ones|pattern]",
        "       [--frame-log-at vblank|mesen]",
        "       [--replay-exact [--replay-view N] [--replay-video MODE,WIDTH,DRAWABLE_W,DRAWABLE_H]]",
        "       window: [--launcher] [--hidden] [--paused] [--exit-after N [--uncapped]]",
        "       [--virtual-pad FILE] [--window-input FILE]",
        "       [--help | -h] this text on standard output",
        "       refused by this build: [--tcp PORT] [--desktop-shortcut] [--steam-shortcut]",
    };
    // fputs does not interpret percent signs and adds no line feed, so the feed is written
    // separately.
    for (const char *line : rest) {
        std::fputs(line, out);
        std::fputc('\n', out);
    }
}

// The command line of the real executable: usage, exit codes and refusals.
#include "run_program.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static const char *const k_usage_rest =
    "       [--save-file FILE] (raw battery RAM/EEPROM, loaded and atomically saved)\n"
    "       [--datach-save-file FILE] (shared internal EEPROM)\n"
    "       [--barcode DIGITS --barcode-frame N --barcode-module-cycles N]\n"
    "       headless: [--frames N] [--acccoin] [--hash-out FILE]\n"
    "       [--spam PAGE ROW] [--spam-seed N] [--spam-no-dpad] [--input FILE]\n"
    "       [--trace-frame N --trace-out FILE] [--state-frame N --state-out FILE]\n"
    "       [--miss-log FILE] [--capture-log FILE] [--ram-view-list FILE]\n"
    "       [--screenshot FILE [--shot-every N]] [--wav-out FILE]\n"
    "       [--console nes|famicom|default]\n"
    "       [--frame-log FILE [--frame-log-frames A:B]] [--ring-out FILE [--ring-frames A:B]]\n"
    "       FDS: [--fds-bios FILE] [--fds-boot-disk none|SIDE] [--fds-event F:ACTION]\n"
    "            [--fds-profile mesen|mesen2|hardware] [--fds-crc computed|mesen]\n"
    "            [--fds-crc-check] [--fds-write-protect] [--fds-write-at head|mesen]\n"
    "            [--save-file FILE | --no-save] [--fds-import-ips FILE] [--fds-export-ips FILE]\n"
    "            [--fds-hle auto-swap,fast-load|all|off] [--realtime]\n"
    "       [--save-state F:FILE] [--load-state FILE] [--mods-root DIR]\n"
    "       [--region ntsc|pal] (game default, or NES 2.0 header)\n"
    "       [--extra-scanlines N] MMC1/UxROM/MMC3 CPU budget enhancement, 0..262 (0: stock)\n"
    "       [--zapper-port N] [--zapper-input FILE] FRAME X Y TRIGGER schedule\n"
    "       window: [--pause-unfocused] [--config FILE]\n"
    "       [--present-out FILE [--present-every N] [--present-size WxH]]\n"
    "       headless: [--headless] [--mem-frame N --mem-out FILE] [--ram-init zeros|ones|pattern]\n"
    "       [--frame-log-at vblank|mesen]\n"
    "       [--replay-exact [--replay-view N] [--replay-video MODE,WIDTH,DRAWABLE_W,DRAWABLE_H]]\n"
    "       window: [--launcher] [--hidden] [--paused] [--exit-after N [--uncapped]]\n"
    "       [--virtual-pad FILE] [--window-input FILE]\n"
    "       [--help | -h] this text on standard output\n"
    "       refused by this build: [--tcp PORT] [--desktop-shortcut] [--steam-shortcut]\n"
    "       game options:\n"
    "         --no-flicker VALUE  on|off: draw every sprite (no 8-per-line flicker)\n"
    "         --infinite-lives VALUE  on|off: lives never run out\n"
    "         --infinite-pow VALUE  on|off: special weapon ammunition never runs out\n"
    "         --turbo-b VALUE  on|off: holding B attacks repeatedly\n";

TEST(CommandLine, UsageWithoutARom)
{
    for (auto args : {std::vector<std::string>{"--headless"},
                      std::vector<std::string>{"--frames", "3", "--interp-only"}}) {
        ProgramRun r = run_program(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "usage: " + program_path() +
                             " <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n" +
                             k_usage_rest);
        EXPECT_EQ(r.out, "");
    }
}

// --help and -h, what a new user types first, answer with the usage text on standard
// output and success, wherever they stand.
TEST(CommandLine, HelpPrintsTheUsageAndSucceeds)
{
    for (auto args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
                      std::vector<std::string>{"--headless", "--help", "--frames"}}) {
        ProgramRun r = run_program(args);
        EXPECT_EQ(r.code, 0) << args[0];
        EXPECT_EQ(r.out, "usage: " + program_path() +
                             " <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n" + k_usage_rest)
            << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
}

// Every word the argument scan takes is named in the usage text.
TEST(CommandLine, TheUsageNamesEveryOption)
{
    const std::string usage = run_program({"--help"}).out;
    const char *const options[] = {
        "--input", "--window-input", "--zapper-input", "--save-file", "--datach-save-file", "--hash-out",
        "--trace-out", "--state-out", "--mem-out", "--screenshot", "--wav-out", "--frame-log", "--present-out",
        "--miss-log", "--capture-log", "--ram-view-list", "--load-state", "--fds-bios", "--trace-frame",
        "--state-frame", "--mem-frame", "--shot-every", "--present-every", "--barcode-frame", "--spam",
        "--spam-seed", "--spam-no-dpad", "--acccoin", "--zapper-port", "--barcode", "--barcode-module-cycles",
        "--no-save", "--align", "--ram-init", "--region", "--console", "--extra-scanlines", "--interp-only",
        "--scale", "--headless", "--frames", "--realtime", "--frame-log-at", "--frame-log-frames", "--ring-frames",
        "--ring-out", "--present-size", "--save-state", "--replay-exact", "--replay-view", "--replay-video",
        "--fds-boot-disk", "--fds-event", "--fds-profile", "--fds-crc", "--fds-crc-check", "--fds-write-protect",
        "--fds-write-at", "--fds-import-ips", "--fds-export-ips", "--fds-hle", "--mods-root", "--config",
        "--virtual-pad", "--exit-after", "--hidden", "--uncapped", "--pause-unfocused", "--paused", "--launcher",
        "--tcp", "--desktop-shortcut", "--steam-shortcut", "--help", "-h",
        "--no-flicker", "--infinite-lives", "--infinite-pow", "--turbo-b"};
    for (const char *option : options) {
        // As a whole word: "[--frames N]" names --frames, not --frame-log.
        bool named = false;
        for (size_t at = usage.find(option); at != std::string::npos && !named; at = usage.find(option, at + 1)) {
            const char after = at + std::strlen(option) < usage.size() ? usage[at + std::strlen(option)] : ' ';
            named = (at == 0 || usage[at - 1] == '[' || usage[at - 1] == ' ') &&
                    (after == ' ' || after == ']' || after == '\n');
        }
        EXPECT_TRUE(named) << option;
    }
}

TEST(CommandLine, WindowedRunStartsTheHostBeforeTheRom)
{
    // The host's start-up runs first: it writes the settings file it was pointed
    // at, then the run needs a ROM; with one, the window refuses --uncapped
    // without a frame limit before it opens. The launcher is skipped here, and the
    // invisible video driver is asked for (without a display nothing else starts).
    setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    for (auto rom : {std::vector<std::string>{}, std::vector<std::string>{demo_rom()}}) {
        std::string config = scratch_path("config" + std::to_string(rom.size()) + ".ini");
        std::vector<std::string> args = rom;
        for (const char *a : {"--hidden", "--uncapped", "--config"})
            args.push_back(a);
        args.push_back(config);
        args.push_back("--mods-root");
        args.push_back(scratch_path("mods"));
        ProgramRun r = run_program(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(read_file(config).rfind("# VURUdove cycle-backend settings:", 0), 0u);
        if (rom.empty())
            EXPECT_EQ(r.err.rfind("usage: ", 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, "--uncapped requires a positive --exit-after frame limit\n");
    }
    unsetenv("VURUDOVE_NO_LAUNCHER");
    unsetenv("SDL_VIDEODRIVER");
}

TEST(CommandLine, ValueOptionAsLastWordIsUnknown)
{
    const char *value_options[] = {
        "--frames", "--spam-seed", "--input", "--window-input", "--zapper-port", "--zapper-input",
        "--barcode", "--barcode-frame", "--barcode-module-cycles", "--save-file",
        "--datach-save-file", "--align", "--ram-init", "--region", "--console", "--extra-scanlines",
        "--scale", "--hash-out", "--trace-frame", "--trace-out", "--state-frame", "--state-out",
        "--mem-frame", "--mem-out", "--screenshot", "--shot-every", "--wav-out", "--frame-log",
        "--frame-log-at", "--frame-log-frames", "--ring-frames", "--ring-out", "--present-out",
        "--present-every", "--present-size", "--miss-log", "--capture-log", "--ram-view-list",
        "--save-state", "--load-state", "--replay-view", "--replay-video", "--fds-bios",
        "--fds-boot-disk", "--fds-event", "--fds-profile", "--fds-crc", "--fds-write-at",
        "--fds-import-ips", "--fds-export-ips", "--fds-hle", "--mods-root", "--config",
        "--virtual-pad", "--exit-after", "--tcp",
    };
    for (const char *opt : value_options) {
        ProgramRun r = run_program({demo_rom(), "--headless", opt});
        EXPECT_EQ(r.code, 2) << opt;
        EXPECT_EQ(r.err, std::string("unknown argument: ") + opt + "\n");
    }
    ProgramRun spam = run_program({demo_rom(), "--spam", "1"});  // needs both words
    EXPECT_EQ(spam.err, "unknown argument: --spam\n");
}

TEST(CommandLine, RefusedValues)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--zapper-port", "3"}, "--zapper-port: 0, 1 or 2\n"},
        {{"--zapper-port", "10"}, "--zapper-port: 0, 1 or 2\n"},
        {{"--zapper-port", ""}, "--zapper-port: 0, 1 or 2\n"},
        {{"--ram-init", "random"}, "--ram-init: zeros, ones or pattern\n"},
        {{"--region", "PAL"}, "--region: ntsc or pal\n"},
        {{"--console", "snes"}, "--console: nes, famicom or default\n"},
        {{"--extra-scanlines", "263"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "12a"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "-1"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", ""}, "--extra-scanlines: 0..262\n"},
        {{"--frame-log-at", "late"}, "--frame-log-at: vblank or mesen\n"},
        {{"--frame-log-frames", "5:2"}, "--frame-log-frames: expected FIRST:LAST\n"},
        {{"--frame-log-frames", "5"}, "--frame-log-frames: expected FIRST:LAST\n"},
        {{"--frame-log-frames", "1:2x"}, "--frame-log-frames: expected FIRST:LAST\n"},
        {{"--frame-log-frames", "-1:2"}, "--frame-log-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", ":4"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--ring-out", "r.bin"},
         "--ring-out: this is a player build without the event ring; use a development build\n"},
        {{"--present-size", "0x480"}, "--present-size: WxH\n"},
        {{"--present-size", "640"}, "--present-size: WxH\n"},
        {{"--save-state", "x:f.state"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "10:"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "10"}, "--save-state: FRAME:FILE\n"},
        {{"--replay-view", "-1"}, "--replay-view: nonnegative view mode\n"},
        {{"--replay-view", "1x"}, "--replay-view: nonnegative view mode\n"},
        {{"--replay-video", "1,426,0"}, "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
        {{"--replay-video", "-1,426,0,0"}, "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
        {{"--fds-boot-disk", "0A"}, "--fds-boot-disk: none or a side\n"},
        {{"--fds-event", "10:flip"},
         "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "10:select"},
         "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "x:eject"},
         "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "10:action=A"},
         "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "10:insert=A" + std::string(60, ' ')},
         "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-profile", "nestopia"}, "--fds-profile: mesen, mesen2 or hardware\n"},
        {{"--fds-crc", "none"}, "--fds-crc: computed or mesen\n"},
        {{"--fds-write-at", "tail"}, "--fds-write-at: head or mesen\n"},
        {{"--tcp", "4000"}, "--tcp: this build has no TCP debug server; use a development build\n"},
        {{"--bogus"}, "unknown argument: --bogus\n"},
        {{"second.nes"}, "unknown argument: second.nes\n"},
        {{"--desktop-shortcut", "--frames", "1"}, "This launcher build does not provide shortcut creation.\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {demo_rom(), "--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun r = run_program(args);
        EXPECT_EQ(r.code, 2) << c.args[0];
        EXPECT_EQ(r.err, c.message) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLine, OverLongPathsAreRefusedNotCut)
{
    std::string longest(1023, 'p');
    std::string too_long(1024, 'p');
    ProgramRun r = run_program({too_long, "--headless"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "ROM path: path longer than 1023 characters\n");
    r = run_program({demo_rom(), "--hash-out", too_long});
    EXPECT_EQ(r.err, "--hash-out: path longer than 1023 characters\n");
    r = run_program({demo_rom(), "--save-state", "5:" + too_long});
    EXPECT_EQ(r.err, "--save-state: path longer than 1023 characters\n");
    r = run_program({demo_rom(), "--headless", "--config", too_long});
    EXPECT_EQ(r.err, "--config: path longer than 1023 characters\n");
    // 1023 characters are accepted by the scan (the file itself does not exist).
    r = run_program({longest, "--headless"});
    EXPECT_EQ(r.err, "ROM " + longest + ": File name too long\n"
                     "cannot load selected ROM (invalid or unsupported cartridge)\n");
}

// Each refused ROM names its path and the reason on the line before the one callers
// look for. A FIFO and a huge file are refused from what they are, before reading.
TEST(CommandLine, RomLoadFailures)
{
    auto image = [](std::vector<uint8_t> header, size_t data) {
        header.resize(16 + data, 0);
        return std::string(header.begin(), header.end());
    };
    const std::string fifo = scratch_path("fifo.nes");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = scratch_path("huge.nes");
    {
        std::ofstream(huge, std::ios::binary) << image({'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
        std::filesystem::resize_file(huge, uint64_t(1) << 30);  // sparse: nothing is written
    }
    const std::string folder = scratch_path("folder.nes");
    std::filesystem::create_directories(folder);
    const struct {
        std::string path, reason;
    } cases[] = {
        {scratch_path("missing.nes"), "No such file or directory"},
        {folder, "a folder, not a regular file"},
        {fifo, "a FIFO, not a regular file"},
        {huge, "too large: 1073741824 bytes, larger than 4194304"},
        {write_text_file("junk.nes", "this is not an iNES image"), "not an NES image"},
        {write_text_file("short.nes", image({'N', 'E', 'S', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1000)),
         "truncated: the header asks for 40976 bytes, the file has 1016"},
        {write_text_file("board99.nes", image({'N', 'E', 'S', 0x1A, 2, 1, 0x30, 0x60, 0, 0, 0, 0, 0, 0, 0, 0}, 40960)),
         "board 99 is not supported"},
        {write_text_file("nochr.nes", image({'N', 'E', 'S', 0x1A, 2, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, 32768)),
         "the NES 2.0 header declares no CHR at all (no CHR ROM and no CHR-RAM)"},
    };
    for (const auto &c : cases) {
        ProgramRun r = run_program({c.path, "--frames", "0"}, "", 10);
        EXPECT_EQ(r.code, 2) << c.path;
        EXPECT_EQ(r.err, "ROM " + c.path + ": " + c.reason +
                             "\ncannot load selected ROM (invalid or unsupported cartridge)\n");
        EXPECT_EQ(r.out, "");
    }
    // Permission is the system's to refuse (root reads everything).
    if (geteuid() != 0) {
        const std::string locked = write_text_file("locked.nes", "NES");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        ProgramRun r = run_program({locked, "--frames", "0"}, "", 10);
        EXPECT_EQ(r.err, "ROM " + locked + ": Permission denied\n"
                         "cannot load selected ROM (invalid or unsupported cartridge)\n");
    }
}

// A state to load is refused from what the file is before it is read.
TEST(CommandLine, LoadStateRefusesWhatCannotBeAState)
{
    const std::string fifo = scratch_path("fifo.veriraze");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = scratch_path("huge.veriraze");
    {
        std::ofstream(huge, std::ios::binary) << "VERIRAZE";
        std::filesystem::resize_file(huge, uint64_t(1) << 30);
    }
    const std::string folder = scratch_path("folder.veriraze");
    std::filesystem::create_directories(folder);
    const struct {
        std::string path, reason;
    } cases[] = {
        {scratch_path("missing.veriraze"), "no save state there"},
        {fifo, "cannot read the save state file: a FIFO, not a regular file"},
        {huge, "cannot read the save state file: 1073741824 bytes, larger than "},
        {folder, "cannot read the save state file: a folder, not a regular file"},
    };
    for (const auto &c : cases) {
        ProgramRun r = run_program({demo_rom(), "--frames", "1", "--load-state", c.path}, "", 10);
        EXPECT_EQ(r.code, 2) << c.path;
        EXPECT_NE(r.err.find("--load-state " + c.path + ": " + c.reason), std::string::npos) << r.err;
    }
}

TEST(CommandLine, StartUpRefusalsAfterTheRomLoads)
{
    std::string rom = demo_rom();
    // The ROM under another name is the same file.
    std::string other_name = scratch_path("other-name.nes");
    std::filesystem::remove(other_name);
    std::filesystem::create_symlink(rom, other_name);
    std::string nrom = test_rom("nestest/nestest.nes");
    std::string save = scratch_path("game.sav");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{rom, "--frames", "0", "--align", "4"}, "--align: 0..3 for this region\n"},
        {{rom, "--frames", "0", "--align", "5", "--region", "pal"}, "--align: 0..4 for this region\n"},
        {{rom, "--frames", "0", "--save-file", other_name}, "save files must be different from the ROM image\n"},
        {{rom, "--frames", "0", "--datach-save-file", rom}, "save files must be different from the ROM image\n"},
        {{rom, "--frames", "0", "--save-file", save, "--datach-save-file", save},
         "cartridge and Datach saves must use different files\n"},
        {{nrom, "--frames", "0", "--extra-scanlines", "10"},
         "--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n"},
        {{rom, "--frames", "0", "--replay-view", "0"}, "--replay-view: unavailable view mode\n"},
        {{rom, "--frames", "0", "--replay-exact", "--replay-view", "0"}, "--replay-view: unavailable view mode\n"},
        {{rom, "--frames", "0", "--barcode", "4902425500178"},
         "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n"},
    };
    for (const Case &c : cases) {
        ProgramRun r = run_program(c.args);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_EQ(r.err, c.message);
    }
}

TEST(CommandLine, ModCatalogOfAHeadlessRun)
{
    // A root that cannot be a folder: the catalog error names the root.
    std::string file = write_text_file("not-a-folder", "x");
    ProgramRun r = run_program({demo_rom(), "--headless", "--frames", "0", "--mods-root", file});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("cannot read the mod catalog " + file + ": ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    // An empty catalog opens; starting its plugins for this cartridge is the mod system's call,
    // and a refusal ends the run with its text.
    std::string root = scratch_path("mods");
    r = run_program({demo_rom(), "--headless", "--frames", "0", "--mods-root", root});
    if (r.code != 0) {
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.rfind("mods: ", 0), 0u) << r.err;
    }
}

// A folder whose path has exactly `length` characters, made under the scratch folder.
static std::string folder_of_length(const std::string &name, size_t length)
{
    std::string path = scratch_path(name);
    while (path.size() + 1 < length) {
        const size_t part = std::min<size_t>(200, length - path.size() - 1);
        path.push_back('/');
        path.append(part, 'd');
    }
    std::filesystem::create_directories(path);
    return path;
}

// The mods root may be as long as the catalog's folder can hold (1099 characters),
// longer than other paths; one more is the catalog's refusal. Headless runs open the
// catalog themselves, windowed ones through the host.
TEST(CommandLine, ModsRootUpToTheCatalogsLimit)
{
    setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const struct {
        const char *what;
        size_t length;
        bool windowed;
        int code;
        const char *err;  // all of standard error, or its start when it ends in "..."
    } cases[] = {
        {"headless, 1099", 1099, false, 0, ""},
        {"headless, 1100", 1100, false, 2, "Mods catalog path is too long\n"},
        {"windowed, 1099", 1099, true, 2, "usage: ..."},  // the catalog opened; no ROM was given
        {"windowed, 1100", 1100, true, 2, "Mods catalog path is too long\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string root = folder_of_length("mods-root-" + std::to_string(n++), c.length);
        ASSERT_EQ(root.size(), c.length);
        std::vector<std::string> args = {"--mods-root", root};
        if (c.windowed)
            args.insert(args.end(), {"--hidden", "--config", scratch_path("mods-root.ini")});
        else
            args.insert(args.begin(), {demo_rom(), "--headless", "--frames", "0"});
        ProgramRun r = run_program(args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        const std::string err = c.err;
        if (err.size() > 3 && err.compare(err.size() - 3, 3, "...") == 0)
            EXPECT_EQ(r.err.rfind(err.substr(0, err.size() - 3), 0), 0u) << c.what << "\n" << r.err;
        else
            EXPECT_EQ(r.err, err) << c.what;
        // An opened catalog leaves its packages folder in the root.
        EXPECT_EQ(std::filesystem::is_directory(root + "/packages"), c.length == 1099) << c.what;
    }
    unsetenv("VURUDOVE_NO_LAUNCHER");
    unsetenv("SDL_VIDEODRIVER");
}

// There is no disk drive: a disk image is refused as no NES image, --fds-bios on an NES
// run says in one line that it is not used, and the IPS and fast-load options take their
// value unseen; the run goes on.
TEST(CommandLine, NoDiskDrive)
{
    std::string disk = "FDS\x1a\x01";
    disk.resize(16 + 65500, '\0');
    const std::string fds = write_text_file("side.fds", disk);
    const std::string bios = write_text_file("disksys.rom", std::string(8192, '\0'));
    const struct {
        const char *what;
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {"a disk image", {fds, "--headless", "--frames", "1"}, 2,
         "ROM " + fds + ": not an NES image\ncannot load selected ROM (invalid or unsupported cartridge)\n"},
        {"a disk image with a BIOS", {fds, "--headless", "--frames", "1", "--fds-bios", bios}, 2,
         "ROM " + fds + ": not an NES image\ncannot load selected ROM (invalid or unsupported cartridge)\n"},
        {"a BIOS on an NES run", {demo_rom(), "--headless", "--frames", "1", "--fds-bios", bios}, 0,
         "--fds-bios " + bios + ": this program has no disk drive, so an NES run does not use it\n"},
        {"a BIOS that is not there", {demo_rom(), "--frames", "1", "--fds-bios", "no-such.rom"}, 0,
         "--fds-bios no-such.rom: this program has no disk drive, so an NES run does not use it\n"},
        // Their value word is passed over: no file is read or written, any word will do.
        {"the disk options that are not checked",
         {demo_rom(), "--frames", "1", "--fds-hle", "foo", "--fds-import-ips", scratch_path("missing.ips"),
          "--fds-export-ips", scratch_path("export.ips"), "--fds-crc-check", "--fds-write-protect"},
         0, ""},
    };
    for (const auto &c : cases) {
        ProgramRun r = run_program(c.args);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out.find("[path] report exit") != std::string::npos, c.code == 0) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch_path("export.ips")));
}

TEST(CommandLine, ZeroFramesRunsSetUpAndExitsZero)
{
    ProgramRun r = run_program({demo_rom(), "--frames", "0", "--align", "4", "--region", "pal",
                                "--no-save", "--save-file", scratch_path("ignored.sav"),
                                "--fds-event", "0:eject", "--hidden"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("ppu: implementation=NATIVE (build-fixed)\n[path] report startup\n", 0), 0u);
    EXPECT_NE(r.out.find("\nmode=native frames=0 cycles="), std::string::npos);
    EXPECT_NE(r.out.find("[path] image mapper=2 region=pal cpu=recompiled+interpreter"), std::string::npos);
    EXPECT_NE(r.out.find("\n[path] report exit\n"), std::string::npos);
    size_t exit_report = r.out.find("\n[path] report exit\n");
    EXPECT_NE(r.out.find("[path] fallbacks none\n", exit_report), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scratch_path("ignored.sav")));
    r = run_program({demo_rom(), "--frames", "0", "--interp-only"});
    EXPECT_NE(r.out.find("\nmode=interp-only frames=0 "), std::string::npos);
    EXPECT_NE(r.out.find("cpu=interpreter-only"), std::string::npos);
}

TEST(CommandLine, MissingOutputsEndWithExitTwo)
{
    std::string nowhere = scratch_path("no-such-dir") + "/out";
    // Found before the first frame, in one line.
    const std::string lines = "cannot write " + nowhere + ": the folder " + scratch_path("no-such-dir") +
                              " does not exist; it is left as it is and not written\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--hash-out", nowhere}, lines},
        {{"--trace-frame", "0", "--trace-out", nowhere}, lines},
        {{"--frame-log", nowhere}, lines},
        {{"--wav-out", nowhere}, lines},
        {{"--screenshot", nowhere}, lines},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {demo_rom(), "--frames", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun r = run_program(args);
        EXPECT_EQ(r.code, 2) << c.args[0];
        EXPECT_EQ(r.err, c.message) << c.args[0];
    }
}

TEST(CommandLine, ScriptProblemsEndTheRun)
{
    std::string bad = write_text_file("bad.txt", "0 A\n1 " + std::string(300, 'B') + "\n");
    ProgramRun r = run_program({demo_rom(), "--frames", "0", "--input", bad});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, bad + ":2: line cannot be read (longer than 255 characters, or a read error)\n");
    std::string zap = write_text_file("zap.txt", "0 1 1 0\n");
    r = run_program({demo_rom(), "--frames", "0", "--zapper-input", zap});
    EXPECT_EQ(r.err, "--zapper-input needs a Zapper port\n");
    r = run_program({demo_rom(), "--frames", "0", "--zapper-port", "2", "--zapper-input", zap});
    EXPECT_EQ(r.code, 0) << r.err;
}

// A Datach cartridge (mapper 157, 256 KB of NOPs, CHR-RAM).
std::string datach_rom()
{
    std::string img(16 + 256 * 1024, char(0xEA));
    const char header[16] = {'N', 'E', 'S', 0x1A, 16, 0, char(0xD0), char(0x90), 0, 0, 0, 0, 0, 0, 0, 0};
    img.replace(0, 16, header, 16);
    img[img.size() - 4] = 0x00;  // reset vector $C000
    img[img.size() - 3] = char(0xC0);
    return write_text_file("datach.nes", img);
}

TEST(CommandLine, BarcodeIsCheckedAndSwipedOnADatachCartridge)
{
    std::string rom = datach_rom();
    const std::string refused =
        "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n";
    for (const char *digits : {"4006381333932", "40063813339", "4006381333A31"}) {
        ProgramRun r = run_program({rom, "--frames", "1", "--no-save", "--barcode", digits});
        EXPECT_EQ(r.code, 2) << digits;
        EXPECT_EQ(r.err, refused) << digits;
    }
    ProgramRun r = run_program(
        {rom, "--frames", "1", "--no-save", "--barcode", "4006381333931", "--barcode-module-cycles", "0"});
    EXPECT_EQ(r.err, refused);
    r = run_program({rom, "--frames", "1", "--no-save", "--barcode", "4006381333931", "--barcode-frame", "-1"});
    EXPECT_EQ(r.err, refused);

    // A valid code is accepted and swiped at its frame: the machine hash of that
    // frame on differs from a run without it.
    std::string with = scratch_path("with.hash"), without = scratch_path("without.hash");
    r = run_program({rom, "--frames", "4", "--no-save", "--barcode", "96385074", "--barcode-frame", "2",
                     "--hash-out", with});
    EXPECT_EQ(r.code, 0) << r.err;
    r = run_program({rom, "--frames", "4", "--no-save", "--hash-out", without});
    EXPECT_EQ(r.code, 0) << r.err;
    auto lines = [](const std::string &text) {
        std::vector<std::string> out;
        size_t start = 0, end;
        while ((end = text.find('\n', start)) != std::string::npos) {
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    };
    std::vector<std::string> a = lines(read_file(with)), b = lines(read_file(without));
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_NE(a[2], b[2]);
    EXPECT_NE(a[3], b[3]);
}

TEST(CommandLine, ExpansionSoundBoardsRunHeadless)
{
    // 128 KB of NOPs with the reset vector in the last bank; iNES mapper in bytes 6-7.
    for (unsigned mapper : {5u, 19u, 24u, 69u, 85u}) {
        std::string img(16 + 128 * 1024 + 8192, char(0xEA));
        const char header[16] = {'N', 'E', 'S', 0x1A, 8, 1, char((mapper & 15) << 4), char(mapper & 0xF0),
                                 0, 0, 0, 0, 0, 0, 0, 0};
        img.replace(0, 16, header, 16);
        size_t vectors = 16 + 128 * 1024 - 4;
        img[vectors] = 0x00;
        img[vectors + 1] = char(0xE0);
        std::string rom = write_text_file("board" + std::to_string(mapper) + ".nes", img);
        std::string wav = scratch_path("board" + std::to_string(mapper) + ".wav");
        ProgramRun r = run_program({rom, "--frames", "3", "--no-save", "--wav-out", wav});
        EXPECT_EQ(r.code, 0) << mapper << ": " << r.err;
        EXPECT_GT(read_file(wav).size(), 44u) << mapper;
    }
}

// vorthune_translate TARGET OUTDIR [--rom IMAGE] [--depfile FILE]
//
// Reads the target description, the image and its code maps or miss logs,
// and writes the translated pages and their dispatch data into
// OUTDIR/translated/. Bad input is refused with a message naming the address
// and exit code 1; nothing is written then.
//
// The target description, "key = value" lines ("#" comments; paths relative
// to the file's folder):
//   rom = IMAGE          the cartridge image (--rom replaces it)
//   program = NAME       the program name the runtime reports and checks
//   title = TEXT         the window title (default: the program name)
//   miss-log = FILE      a "vorthune --interp-only --miss-log FILE" log; any number
//   code-map = FILE      a code map; any number
//   map = game           the game's own code map (tools/game_map.cpp) in place of
//                        miss logs and code maps: the image must be the game's, and
//                        every page's starts and figures must come out as the map has
//                        them, else it is refused naming the first difference
//
// vorthune_translate --game-fixture FILE writes an image made from the game's
// code map alone (the translator's tests run it through the game mode).
//
// A code map, one entry a line, numbers in hexadecimal:
//   run BANK FIRST LAST [overlaps]   instructions one after another in 4 KB PRG
//                                    bank BANK, from CPU address FIRST to the
//                                    one that starts at LAST
//   at BANK ADDR [overlaps]          one instruction
// "overlaps" admits starts inside another run's instructions (and another
// run's starts inside this one's); without it such a start is refused.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "machine/rom.h"
#include "tools/game_map.h"
#include "tools/translator.h"

namespace {

int refuse(const std::string& message)
{
    std::fprintf(stderr, "vorthune_translate: %s\n", message.c_str());
    return 1;
}

std::string escaped(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        else if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

bool write_depfile(const std::string& path, const std::string& output, const std::vector<std::string>& inputs)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f, "%s:", escaped(output).c_str());
    for (const std::string& in : inputs)
        std::fprintf(f, " \\\n  %s", escaped(in).c_str());
    std::fprintf(f, "\n");
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "--game-fixture")) {
        std::string err;
        if (!xl_game_fixture_file(argv[2], &err))
            return refuse("cannot make the game's fixture image: " + err);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TARGET-FILE OUTDIR [--rom IMAGE] [--depfile FILE]\n", argv[0]);
        return 2;
    }
    const std::string target_path = argv[1], outdir = argv[2];
    std::string rom, depfile;
    for (int i = 3; i < argc; i++) {
        if (!std::strcmp(argv[i], "--rom") && i + 1 < argc) {
            rom = argv[++i];
        } else if (!std::strcmp(argv[i], "--depfile") && i + 1 < argc) {
            depfile = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s TARGET-FILE OUTDIR [--rom IMAGE] [--depfile FILE]\n", argv[0]);
            return 2;
        }
    }

    std::string err;
    XlTarget target;
    if (!xl_target_read(target_path, &target, &err))
        return refuse(err);
    if (!rom.empty())
        target.rom = rom;
    if (target.rom.empty())
        return refuse(target_path + ": names no rom (and none was given with --rom)");

    XlImage image;
    if (!xl_image_load(target.rom, &image, &err))
        return refuse(err);
    XlCodeMap map;
    if (target.game_map) {
        // The game's code map stands in for every miss log and code map.
        if (!xl_game_check(image, &map, &err))
            return refuse(target.rom + " is not the image the game's translation was made from: " + err);
        // The game's row of the game database gives an iNES header the bus
        // conflicts of submapper 2: the runtime checks the corrected header.
        if (!image.header.nes2 && image.header.submapper == 0) {
            image.header.submapper = 2;
            image.meta_hash = cyc_cart_meta_hash(&image.header, 0, 0);
        }
    } else {
        for (const std::string& m : target.code_maps)
            if (!xl_code_map_read(m, &map, &err))
                return refuse(err);
        for (const std::string& m : target.miss_logs)
            if (!xl_miss_log_read(m, image, &map, &err))
                return refuse(err);
    }
    XlProgram program;
    if (!xl_program_build(image, map, &program, &err))
        return refuse(err);
    if (target.game_map) {
        const XlGameMap& game = xl_game_map();
        for (const XlGamePage& p : game.pages)
            program.names.pages[{p.bank, xl_game_window(p), p.quarter}] = {p.names[0], p.names[1], p.names[2],
                                                                           p.names[3]};
        for (const XlGamePage& p : game.pages)
            program.names.regions[{p.bank, xl_game_window(p), p.quarter}] = p.region;
        for (const XlGameRecord& r : game.records) {
            program.names.entries[{r.bank, r.window}] = r.entries;
            program.names.arrays[{r.bank, r.window}] = {r.pages[0], r.pages[1], r.pages[2], r.pages[3]};
        }
    }

    std::error_code ec;
    std::filesystem::create_directories(outdir + "/translated", ec);
    if (ec)
        return refuse("cannot create " + outdir + "/translated: " + ec.message());
    if (!xl_write_outputs(program, target, outdir, &err))
        return refuse(err);
    if (target.game_map) {
        std::filesystem::create_directories(outdir + "/machine", ec);
        const std::string row = outdir + "/machine/game_db_target.inc";
        FILE* f = ec ? nullptr : std::fopen(row.c_str(), "w");
        const bool ok =
            f && std::fprintf(f,
                              "// The game's row of the game database: the image the translation was made from.\n"
                              "CYC_DB_ROW(0x%08X, 2, 2, 2, VERTICAL, 1, 0, 0, 0, 128 * 1024, 0)\n",
                              unsigned(image.crc32)) > 0;
        if (!f || std::fclose(f) != 0 || !ok)
            return refuse("cannot write " + row);
    }
    if (!depfile.empty()) {
        std::vector<std::string> inputs = {target_path, target.rom};
        if (!target.game_map) {
            inputs.insert(inputs.end(), target.code_maps.begin(), target.code_maps.end());
            inputs.insert(inputs.end(), target.miss_logs.begin(), target.miss_logs.end());
        }
        if (!write_depfile(depfile, outdir + "/translated/dispatch_data.inc", inputs))
            return refuse("cannot write " + depfile);
    }

    unsigned banks = 0, last_bank = ~0u;
    for (const XlPage& p : program.pages)
        if (p.bank != last_bank) {
            banks++;
            last_bank = p.bank;
        }
    for (const std::string& note : program.notes)
        std::printf("translate: %s\n", note.c_str());
    std::printf("translate: %s: %u instructions in %zu pages of %u banks, %zu boundary instructions -> %s\n",
                target.rom.c_str(), program.instructions, program.pages.size(), banks, program.boundaries.size(),
                outdir.c_str());
    return 0;
}

// The translator's reading of code maps and miss logs: what it refuses and
// the message that names the address, what it keeps, and the dispatch data it
// derives (boundary records, code mask, chunk hashes).
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "tools/translator.h"
#include "tools_test_support.h"

using namespace tools_test;

namespace {

// A 32 KB NROM program: code at $8000 (a 3-byte LDA, a 2-byte LDX, RTS), a
// LDA abs at $8FFE whose last byte lies at $9000, a one-byte RTS at $FFF0 and
// a 3-byte JMP at $FFFE whose operand would lie past $FFFF.
Prg nrom_program()
{
    Prg prg(0x8000);
    prg.put(0x0000, {0xAD, 0x00, 0x03, 0xA2, 0x10, 0x60}); // LDA $0300; LDX #$10; RTS
    prg.put(0x0FFE, {0xAD, 0x34, 0x12, 0x60});             // LDA $1234 across $9000; RTS at $9001
    prg.put(0x7FF0, {0x60});
    prg.put(0x7FFE, {0x4C});
    return prg;
}

bool build(const std::string& image_path, const std::string& map_text, XlProgram* program, std::string* err,
           XlImage* image)
{
    if (!xl_image_load(image_path, image, err))
        return false;
    const std::string map_path = scratch("case.map");
    write_text(map_path, map_text);
    XlCodeMap map;
    return xl_code_map_read(map_path, &map, err) && xl_program_build(*image, map, program, err);
}

struct Refusal
{
    const char* what;
    const char* map;
    const char* names; // a text the message must hold (the address)
};

const Refusal REFUSALS[] = {
    {"start in another instruction", "run 00 8000 8005\nat 00 8001\n", "start $8001 of bank 00 lies inside the instruction at $8000 (LDA $0300)"},
    {"start in an operand, the other way round", "at 00 8004\nrun 00 8000 8005\n", "start $8004 of bank 00 lies inside the instruction at $8003 (LDX #$10)"},
    {"run that overshoots its end", "run 00 8000 8004\n", "the run from $8000 does not decode to $8004: the instruction at $8003 (LDX #$10) is followed by $8005"},
    {"run whose end lies in another window", "run 00 8FFE 9001\n", "the run from $8FFE does not decode to $9001"},
    {"run whose end lies before its start", "run 00 8003 8000\n", "the run from $8003 does not decode to $8000"},
    {"bank outside the image", "at 08 8000\n", "start $8000 of bank 08 lies outside the image (8 banks"},
    {"address below program ROM", "at 00 7FF0\n", "start $7FF0 of bank 00 lies outside the image"},
    {"address past the CPU's", "at 00 18000\n", "address $18000 lies outside the CPU's address space"},
    {"operand past $FFFF", "at 07 FFFE\n", "the instruction at $FFFE runs past $FFFF"},
    {"a line that is no entry", "start 00 8000\n", "expected \"run BANK FIRST LAST [overlaps]\""},
    {"trailing word", "at 00 8000 overlap\n", "unexpected \"overlap\""},
};

} // namespace

TEST(CodeMap, RefusesBadInputNamingTheAddress)
{
    const std::string image = write_image("nrom.nes", 0, nrom_program());
    for (const Refusal& r : REFUSALS) {
        XlImage img;
        XlProgram program;
        std::string err;
        EXPECT_FALSE(build(image, r.map, &program, &err, &img)) << r.what;
        EXPECT_NE(err.find(r.names), std::string::npos) << r.what << ": " << err;
        EXPECT_NE(err.find("case.map:"), std::string::npos) << r.what << ": the message names the line: " << err;
    }
}

TEST(CodeMap, RunsDeclaredOverlappingMayShareBytes)
{
    const std::string image = write_image("nrom.nes", 0, nrom_program());
    XlImage img;
    XlProgram program;
    std::string err;
    ASSERT_TRUE(build(image, "run 00 8000 8005\nat 00 8001 overlaps\n", &program, &err, &img)) << err;
    ASSERT_EQ(program.pages.size(), 1u);
    ASSERT_EQ(program.pages[0].insns.size(), 4u);
    EXPECT_EQ(program.pages[0].insns[1].addr, 0x8001); // $00 = BRK, its own instruction
    EXPECT_EQ(program.instructions, 4u);
}

TEST(CodeMap, BoundaryInstructionTakesTheNextWindowsBank)
{
    // NROM maps every window to a fixed bank: the byte at $9000 is bank 1's
    // first, and the dispatcher need not check the bank there.
    const std::string nrom = write_image("nrom.nes", 0, nrom_program());
    XlImage img;
    XlProgram program;
    std::string err;
    ASSERT_TRUE(build(nrom, "run 00 8FFE 8FFE\n", &program, &err, &img)) << err;
    ASSERT_EQ(program.boundaries.size(), 1u);
    const XlBoundary& b = program.boundaries[0];
    EXPECT_EQ(b.bank, 0u);
    EXPECT_EQ(b.window, 0u);
    EXPECT_EQ(b.slot, 0u); // offset $FFE
    EXPECT_EQ(b.prg_offset, 0x1000u);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.needs_next_bank, 0);
    EXPECT_EQ(b.expected[0], 0x12);
    ASSERT_EQ(program.pages.size(), 1u);
    EXPECT_TRUE(program.pages[0].insns[0].boundary);
    EXPECT_EQ(program.pages[0].insns[0].bytes[2], 0x12);
    // Opcode and both operands are under the code mask, the byte after is not.
    auto masked = [&](size_t o) { return (program.code_mask[o >> 3] >> (o & 7)) & 1; };
    EXPECT_TRUE(masked(0x0FFE));
    EXPECT_TRUE(masked(0x0FFF));
    EXPECT_TRUE(masked(0x1000));
    EXPECT_FALSE(masked(0x1001));

    // A board that switches 32 KB at a time: the dispatcher must find the
    // next bank in the next window before it enters.
    const std::string axrom = write_image("axrom.nes", 7, nrom_program());
    ASSERT_TRUE(build(axrom, "run 00 8FFE 8FFE\n", &program, &err, &img)) << err;
    ASSERT_EQ(program.boundaries.size(), 1u);
    EXPECT_EQ(program.boundaries[0].needs_next_bank, 1);
    EXPECT_EQ(program.boundaries[0].prg_offset, 0x1000u);
    // ... and with no bank after it, the translation cannot know the byte.
    EXPECT_FALSE(build(axrom, "at 07 BFFE\n", &program, &err, &img));
    EXPECT_NE(err.find("the instruction at $BFFE runs past its window, and the image has no bank after 07"),
              std::string::npos)
        << err;
}

TEST(CodeMap, ChunkHashesFollowTheGuardsRange)
{
    const std::string image = write_image("nrom.nes", 0, nrom_program());
    XlImage img;
    XlProgram program;
    std::string err;
    ASSERT_TRUE(build(image, "run 00 8000 8005\nrun 00 8FFE 8FFE\n", &program, &err, &img)) << err;
    const std::vector<uint64_t> h = xl_chunk_hashes(program);
    ASSERT_EQ(h.size(), CYC_NATIVE_CHUNKS);
    auto fnv = [](std::initializer_list<uint8_t> bytes) {
        uint64_t v = CYC_FNV64_BASIS;
        for (uint8_t b : bytes)
            v = (v ^ b) * CYC_FNV64_PRIME;
        return v;
    };
    EXPECT_EQ(h[0], fnv({0xAD, 0x00, 0x03, 0xA2, 0x10, 0x60}));
    EXPECT_EQ(h[1], CYC_FNV64_BASIS);
    EXPECT_EQ(h[2], CYC_FNV64_BASIS);
    // The chunk at $8C00 takes $8FFE and $8FFF; the bank's end cuts off the
    // operand at $9000, which the boundary record covers, and the chunk at
    // $9000 hashes it as its own.
    EXPECT_EQ(h[3], fnv({0xAD, 0x34}));
    EXPECT_EQ(h[4], fnv({0x12}));
}

TEST(MissLog, StartsChainIntoRunsAndOverlapsAreKept)
{
    const std::string image = write_image("nrom.nes", 0, nrom_program());
    XlImage img;
    std::string err;
    ASSERT_TRUE(xl_image_load(image, &img, &err)) << err;
    const std::string log = scratch("case.miss");
    write_text(log, "# header\n4k:00:8000 3\n4k:00:8003 3\n4k:00:8005 1\n4k:00:8001 1\n4k:07:FFF0 2\n");
    XlCodeMap map;
    ASSERT_TRUE(xl_miss_log_read(log, img, &map, &err)) << err;
    ASSERT_EQ(map.runs.size(), 3u);
    EXPECT_EQ(map.runs[0].first, 0x8000);
    EXPECT_EQ(map.runs[0].last, 0x8005);
    EXPECT_EQ(map.runs[1].first, 0x8001); // ran inside the LDA's bytes
    EXPECT_TRUE(map.runs[1].overlaps);
    EXPECT_EQ(map.runs[2].bank, 7u);
    XlProgram program;
    ASSERT_TRUE(xl_program_build(img, map, &program, &err)) << err;
    EXPECT_EQ(program.instructions, 5u);
}

TEST(MissLog, RefusesLinesOfAnotherImage)
{
    const std::string image = write_image("nrom.nes", 0, nrom_program());
    XlImage img;
    std::string err;
    ASSERT_TRUE(xl_image_load(image, &img, &err)) << err;
    const std::string log = scratch("bad.miss");
    XlCodeMap map;
    write_text(log, "4k:09:8123 1\n");
    EXPECT_FALSE(xl_miss_log_read(log, img, &map, &err));
    EXPECT_NE(err.find("bad.miss:1: start $8123 of bank 09 lies outside the image"), std::string::npos) << err;
    write_text(log, "4k:00:8000 1\n8123 5\n");
    EXPECT_FALSE(xl_miss_log_read(log, img, &map, &err));
    EXPECT_NE(err.find("bad.miss:2: expected \"4k:BANK:ADDR COUNT\""), std::string::npos) << err;
}

TEST(MissLog, WhatCannotBeTranslatedIsLeftOutWithANote)
{
    // The runner ran the JMP at $FFFE (its operand is RAM at $0000); a miss
    // log only records that, so the instruction stays on the interpreter.
    const std::string image = write_image("nrom.nes", 0, nrom_program());
    XlImage img;
    std::string err;
    ASSERT_TRUE(xl_image_load(image, &img, &err)) << err;
    const std::string log = scratch("edge.miss");
    write_text(log, "4k:00:8000 1\n4k:07:FFFE 1\n");
    XlCodeMap map;
    ASSERT_TRUE(xl_miss_log_read(log, img, &map, &err)) << err;
    XlProgram program;
    ASSERT_TRUE(xl_program_build(img, map, &program, &err)) << err;
    EXPECT_EQ(program.instructions, 1u);
    ASSERT_EQ(program.notes.size(), 1u);
    EXPECT_NE(program.notes[0].find("$FFFE"), std::string::npos) << program.notes[0];
}

TEST(TargetFile, KeysPathsAndRefusals)
{
    const std::string path = scratch("t.target");
    write_text(path, "# a target\nrom = image.nes\nprogram = demo\nmiss-log = /abs/a.miss\ncode-map = m.map\n");
    XlTarget t;
    std::string err;
    ASSERT_TRUE(xl_target_read(path, &t, &err)) << err;
    const std::string folder = path.substr(0, path.find_last_of('/'));
    EXPECT_EQ(t.rom, folder + "/image.nes");
    EXPECT_EQ(t.program, "demo");
    EXPECT_EQ(t.title, "demo"); // the program name when no title is given
    ASSERT_EQ(t.miss_logs.size(), 1u);
    EXPECT_EQ(t.miss_logs[0], "/abs/a.miss");
    ASSERT_EQ(t.code_maps.size(), 1u);
    EXPECT_EQ(t.code_maps[0], folder + "/m.map");

    write_text(path, "rom = a.nes\nprogram = x\nspeed = 9\n");
    EXPECT_FALSE(xl_target_read(path, &t, &err));
    EXPECT_NE(err.find("t.target:3: unknown key \"speed\""), std::string::npos) << err;
    write_text(path, "rom = a.nes\nprogram = x\n");
    EXPECT_FALSE(xl_target_read(path, &t, &err));
    EXPECT_NE(err.find("names no miss log and no code map"), std::string::npos) << err;
}

TEST(TranslateProgram, RefusalExitsWithTheMessageAndWritesNothing)
{
    const std::string image = write_image("nrom.nes", 0, nrom_program());
    const std::string map = scratch("refused.map");
    write_text(map, "run 00 8000 8004\n");
    const std::string target = scratch("refused.target");
    write_text(target, "rom = " + image + "\nprogram = refused\ncode-map = " + map + "\n");
    const std::string out = scratch("refused_out");
    const ProgramRun r = run_program(VORTHUNE_TRANSLATE_EXE, {target, out});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("vorthune_translate: " + map +
                         ":1: the run from $8000 does not decode to $8004: the instruction at $8003"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(out + "/translated"));

    // The same target with a good map writes the sources and the target constants.
    write_text(map, "run 00 8000 8005\n");
    const ProgramRun ok = run_program(VORTHUNE_TRANSLATE_EXE, {target, out, "--depfile", out + ".d"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_NE(ok.out.find("3 instructions in 1 pages of 1 banks"), std::string::npos) << ok.out;
    EXPECT_TRUE(std::filesystem::exists(out + "/translated/pages_7.cpp"));
    const std::string constants = read_text(out + "/translated/build_target.inc");
    EXPECT_NE(constants.find("\"refused\""), std::string::npos) << constants;
    // The launcher's accepted digest of the target image: 64 lower-case hex digits.
    const size_t sha = constants.find("#define CYC_BUILD_TARGET_SHA256 \"");
    ASSERT_NE(sha, std::string::npos) << constants;
    const std::string hex = constants.substr(sha + 33, 65);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), 64u) << hex;
    EXPECT_EQ(hex[64], '"');
    const std::string dep = read_text(out + ".d");
    EXPECT_NE(dep.find(map), std::string::npos) << dep;
}

TEST(CodeMap, ABankSeenInTwoWindowsGetsAPageInEach)
{
    // 16 KB NROM mirrors bank 0 at $8000 and $C000; code that ran at both
    // addresses gets a record and page functions for each window, named
    // apart by their window.
    Prg prg(0x4000);
    prg.put(0x0000, {0xA2, 0x10, 0x60}); // LDX #$10; RTS
    const std::string image = write_image("nrom128.nes", 0, prg);
    XlImage img;
    XlProgram program;
    std::string err;
    ASSERT_TRUE(build(image, "run 00 8000 8002\nrun 00 C000 C002\n", &program, &err, &img)) << err;
    ASSERT_EQ(program.pages.size(), 2u);
    EXPECT_EQ(program.pages[0].window, 0u);
    EXPECT_EQ(program.pages[1].window, 4u);
    EXPECT_EQ(xl_page_name(program, program.pages[0], 2), "cyc_page_00_w0_0_v2");
    EXPECT_EQ(xl_entries_name(program, 0, 4), "cyc_entries_00_w4");
    EXPECT_EQ(xl_pages_name(program, 0, 4, 1), "cyc_pages_00_w4_v1");
    // One window: the plain names.
    ASSERT_TRUE(build(image, "run 00 C000 C002\n", &program, &err, &img)) << err;
    EXPECT_EQ(xl_page_name(program, program.pages[0], 0), "cyc_page_00_0_v0");
    EXPECT_EQ(xl_entries_name(program, 0, 4), "cyc_entries_00");
}

TEST(Emit, WritesThatMaySwitchBanksEndThePage)
{
    // UxROM's bank register lies at $8000 and up; NINA-001 (mapper 34) has
    // its registers at $7FFD-$7FFF, so there a store below $8000 may map
    // another bank under the running page as well.
    Prg prg(0x8000);
    prg.put(0x0000, {0x8D, 0xFD, 0x7F, 0x9D, 0x00, 0x7F, 0x91, 0x10, 0x85, 0x20, 0x60});
    // STA $7FFD; STA $7F00,X; STA ($10),Y; STA $20; RTS
    struct Case
    {
        unsigned mapper;
        bool abs_exits;   // after STA $7FFD
        bool index_tests; // STA $7F00,X compares its address
    };
    for (const Case c : {Case{2, false, false}, Case{34, true, true}}) {
        const std::string image = write_image(std::to_string(c.mapper) + "_board.nes", c.mapper, prg);
        XlImage img;
        XlProgram program;
        std::string err;
        ASSERT_TRUE(build(image, "run 00 8000 800A\n", &program, &err, &img)) << err;
        const std::string code = xl_emit_page(program, program.pages[0], 0);
        const size_t store = code.find("cyc_cpu_write(0x7FFD, cpu.a, 5);");
        ASSERT_NE(store, std::string::npos) << code;
        const bool exits = code.compare(code.find('\n', store) + 1, 23, "    cpu.pc = 0x8003;\n  ") == 0;
        EXPECT_EQ(exits, c.abs_exits) << "mapper " << c.mapper << ":\n" << code;
        EXPECT_EQ(code.find("if (ea >= 0x4020)") != std::string::npos, c.index_tests) << code;
        // A pointer store may reach $8000 on any board: tested at run time.
        EXPECT_NE(code.find(c.mapper == 2 ? "if (ea >= 0x8000)" : "if (ea >= 0x4020)"), std::string::npos) << code;
    }
}

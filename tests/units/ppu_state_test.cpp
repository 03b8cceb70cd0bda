// The PPU's text dump and hash, and its two save-state sections: every value
// from outside that could index past a table is refused with a message, and a
// state taken and put back continues exactly as the original.
#include <cstring>
#include <sstream>
#include <string>

#include "ppu_fixture.h"

using ppu_test::Ppu;

namespace {

std::string dump_text()
{
    // open_memstream allocates the buffer itself and sets both variables only on a flush or close,
    // so the stream has to be closed before the string is built. The buffer then belongs to the
    // caller and is freed once copied.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    cyc_ppu_dump_state(f);
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline adds no empty entry after a final newline, so the size of the result is the number
    // of rows printed.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Returns the whole row, key included, or an empty string if no row has that key.
// DumpPrintsEveryRowInMemoryOrder uses the empty result to show that a value is left out of the
// dump.
std::string line_with_key(const std::string& text, const std::string& key)
{
    // The space is part of the match, so looking for ppu.oam cannot stop at a longer key that
    // merely begins the same way.
    for (const std::string& line : lines_of(text))
        if (line.compare(0, key.size() + 1, key + " ") == 0)
            return line;
    return "";
}

// Rendering on with some sprites, stopped in the middle of a visible line.
void busy_ppu(Ppu& t)
{
    uint64_t c = 100;
    // OAM is filled from address 0 while rendering is still off, since $2004 writes do not store
    // normally during rendering. Each write gets its own, later CPU cycle.
    t.write(c++, 0x2003, 0);
    // 37 is odd, so the 256 products modulo 256 are all different and every byte value is written
    // once; i = 7 gives 270, stored as 14.
    for (unsigned i = 0; i < 256; i++)
        t.write(c++, 0x2004, (uint8_t)(i * 37 + 11));
    t.write(c++, 0x2000, 0x10);
    t.write(c++, 0x2001, 0x1E);
    Ppu::run_to(89342 + 100 * 341 + 123);
}

}  // namespace

TEST_F(Ppu, DumpPrintsEveryRowInMemoryOrder)
{
    regs().bg_shift = 0x55555555;  // low plane in every even bit
    regs().attr_shift = 0xAAAAAAAA;
    run_to(261 * 341 + 5);
    std::string text = dump_text();
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 110u);
    EXPECT_EQ(lines.front(), "ppu.scanline 0501");
    EXPECT_EQ(line_with_key(text, "ppu.dot"), "ppu.dot 0500");
    EXPECT_EQ(line_with_key(text, "ppu.bg_lo"), "ppu.bg_lo FFFF");
    EXPECT_EQ(line_with_key(text, "ppu.bg_hi"), "ppu.bg_hi 0000");
    EXPECT_EQ(line_with_key(text, "ppu.attr_lo"), "ppu.attr_lo 0000");
    EXPECT_EQ(line_with_key(text, "ppu.attr_hi"), "ppu.attr_hi FFFF");
    EXPECT_EQ(line_with_key(text, "ppu.io_decay_next"), "") << "not dumped";
    EXPECT_EQ(line_with_key(text, "ppu.oam"), "") << "not dumped";

    // 200 bytes of nat in groups of 32: blanks before bytes 0, 32, ..., 192.
    std::string nat_line = line_with_key(text, "ppu.nat");
    std::istringstream words(nat_line);
    std::vector<std::string> groups;
    for (std::string w; words >> w;)
        groups.push_back(w);
    // The key counts as group 0. The 200 bytes are 6 * 32 + 8, which gives six groups of 64 digits
    // and a last one of 16.
    ASSERT_EQ(groups.size(), 8u);
    for (unsigned i = 1; i < 7; i++)
        EXPECT_EQ(groups[i].size(), 64u);
    EXPECT_EQ(groups[7].size(), 16u);
    // nat starts with dot_clock, little-endian.
    uint64_t dot = nat().dot_clock;
    // Sixteen digits and a terminator. Each snprintf call also writes a zero, which the next pair
    // overwrites; the last one lands in first[16].
    char first[17];
    for (int i = 0; i < 8; i++)
        std::snprintf(first + 2 * i, 3, "%02X", (unsigned)((dot >> (8 * i)) & 0xFF));
    EXPECT_EQ(groups[1].substr(0, 16), first);
}

TEST_F(Ppu, HashFoldsTheDumpedBytes)
{
    busy_ppu(*this);
    std::string text = dump_text();
    // The keys are skipped and only the hex bytes are folded, in row order, wrapping at 64 bits.
    // Bytes 05 01 would give 5, then 5 * 131 + 1 = 656.
    uint64_t h = 0;
    for (const std::string& line : lines_of(text)) {
        std::istringstream words(line);
        std::string key, hex;
        words >> key;
        while (words >> hex)
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                h = h * 131 + std::stoul(hex.substr(i, 2), nullptr, 16);
    }
    // With seed 0 both shifted terms vanish, leaving h plus the constant; the second seed brings
    // the shifts and the xor into play.
    for (uint64_t seed : {0ull, 0x1234567890ABCDEFull}) {
        uint64_t combined = seed ^ ((seed >> 2) + h + (seed << 6) + 0x9E3779B97F4A7C15ull);
        EXPECT_EQ(cyc_ppu_hash_state(seed), combined);
    }
}

TEST_F(Ppu, RegisterSectionRefusesValuesOutOfRange)
{
    busy_ppu(*this);
    char err[160];
    CycPpuRegisters good = regs();
    // The untouched copy must pass first, otherwise the refusals below could come from something
    // other than the spoiled field.
    ASSERT_TRUE(cyc_ppu_check_registers(&good, sizeof good, err, sizeof err)) << err;

    struct Case {
        const char* field;
        // Lambdas without captures convert to this plain function pointer, so a row cannot refer
        // to locals of the test.
        void (*spoil)(CycPpuRegisters&);
    };
    const Case cases[] = {
        {"scanline", [](CycPpuRegisters& r) { r.scanline = 262; }},
        {"dot", [](CycPpuRegisters& r) { r.dot = 341; }},
        {"emphasis", [](CycPpuRegisters& r) { r.emphasis = 8; }},
        {"fine_x", [](CycPpuRegisters& r) { r.fine_x = 9; }},
        {"v", [](CycPpuRegisters& r) { r.v = 0x8000; }},
        {"oam2_addr", [](CycPpuRegisters& r) { r.oam2_addr = 32; }},
        {"oamc_index", [](CycPpuRegisters& r) { r.oamc_index = 33; }},
        {"show_bg", [](CycPpuRegisters& r) { r.show_bg = 2; }},
        {"palette entry", [](CycPpuRegisters& r) { r.palette_ram[7] = 0x40; }},
        {"pixel delay", [](CycPpuRegisters& r) { r.color[3] = 0xFF; }},
        {"nat.cur_sprite_count", [](CycPpuRegisters& r) { r.nat.cur_sprite_count = 9; }},
        {"nat.next_sprite_count", [](CycPpuRegisters& r) { r.nat.next_sprite_count = 200; }},
        {"nat.cur_s0_column", [](CycPpuRegisters& r) { r.nat.cur_s0_column = 32; }},
        {"nat.frame_extra_lines", [](CycPpuRegisters& r) { r.nat.frame_extra_lines = 263; }},
        {"outside its frame", [](CycPpuRegisters& r) { r.nat.frame_start = r.nat.dot_clock + 1; }},
        {"outside its frame", [](CycPpuRegisters& r) { r.nat.dot_clock += 90000; }},
        {"dot clock 0", [](CycPpuRegisters& r) { r.nat.dot_clock = 0; }},
        {"nat.native_active", [](CycPpuRegisters& r) { r.nat.native_active = 2; }},
        {"nat.native_allowed", [](CycPpuRegisters& r) { r.nat.native_allowed = 0xFF; }},
    };
    for (const Case& c : cases) {
        CycPpuRegisters bad = good;
        c.spoil(bad);
        // Emptied for each row, so a message left by the previous case cannot satisfy the strstr
        // below. The field text only has to occur somewhere in the message.
        err[0] = 0;
        EXPECT_FALSE(cyc_ppu_check_registers(&bad, sizeof bad, err, sizeof err)) << c.field;
        EXPECT_NE(std::strstr(err, c.field), nullptr) << err;
    }
    // A section one byte short is refused although its contents are good.
    EXPECT_FALSE(cyc_ppu_check_registers(&good, sizeof good - 1, err, sizeof err));
    EXPECT_FALSE(cyc_ppu_check_registers(nullptr, sizeof good, err, sizeof err));
    EXPECT_FALSE(cyc_ppu_check_registers(&good, sizeof good - 1, nullptr, 0)) << "no message buffer";
}

TEST_F(Ppu, ScratchSectionRefusesValuesOutOfRange)
{
    busy_ppu(*this);
    char err[160];
    CycPpuNativeScratch good = cyc_ppu.native_scratch;
    ASSERT_TRUE(cyc_ppu_check_scratch(&good, sizeof good, err, sizeof err)) << err;
    struct Case {
        const char* field;
        void (*spoil)(CycPpuNativeScratch&);
    };
    const Case cases[] = {
        {"fetch_buf", [](CycPpuNativeScratch& s) { s.fetch_buf = 2; }},
        {"prefill_count", [](CycPpuNativeScratch& s) { s.prefill_count = 17; }},
        {"frame_drawn", [](CycPpuNativeScratch& s) { s.frame_drawn = 5; }},
        {"last_line_attr", [](CycPpuNativeScratch& s) { s.last_line_attr = 4; }},
        {"tile_valid[1]", [](CycPpuNativeScratch& s) { s.tile_valid[1] = 1ull << 40; }},
        {"palette", [](CycPpuNativeScratch& s) { s.tile_buf[1][33].palette = 4; }},
        {"pipeline pixel", [](CycPpuNativeScratch& s) { s.line_start_pixels[15] = 16; }},
        {"pipeline pixel", [](CycPpuNativeScratch& s) { s.pipe_pixels[0] = 0xFF; }},
    };
    for (const Case& c : cases) {
        CycPpuNativeScratch bad = good;
        c.spoil(bad);
        err[0] = 0;
        EXPECT_FALSE(cyc_ppu_check_scratch(&bad, sizeof bad, err, sizeof err)) << c.field;
        EXPECT_NE(std::strstr(err, c.field), nullptr) << err;
    }
    // The length is a literal, so it must stay different from the size of CycPpuNativeScratch for
    // this to test a wrong size.
    EXPECT_FALSE(cyc_ppu_check_scratch(&good, 343, err, sizeof err));
}

TEST_F(Ppu, StateTakenAndPutBackContinuesAlike)
{
    busy_ppu(*this);
    CycPpuRegisters saved_regs = regs();
    CycPpuNativeScratch saved_scratch = cyc_ppu.native_scratch;
    // The picture is copied separately because it belongs to neither of the two sections.
    std::vector<uint16_t> saved_frame(cyc_ppu.frame, cyc_ppu.frame + CYC_PPU_PIXELS);
    std::string dump_before = dump_text();

    // An absolute dot, fixed before the first run, so that both runs end at the same point.
    uint64_t target = nat().dot_clock + 3 * 89342;
    run_to(target);
    uint64_t hash_a = cyc_ppu_hash_state(7);
    std::vector<uint16_t> frame_a(cyc_ppu.frame, cyc_ppu.frame + CYC_PPU_PIXELS);

    // Wipes the live state, so whatever matches afterwards has to come from the saved copies.
    power_on(0);
    ASSERT_TRUE(cyc_ppu_check_registers(&saved_regs, sizeof saved_regs, nullptr, 0));
    ASSERT_TRUE(cyc_ppu_check_scratch(&saved_scratch, sizeof saved_scratch, nullptr, 0));
    cyc_ppu_load_registers(&saved_regs);
    cyc_ppu_load_scratch(&saved_scratch);
    std::copy(saved_frame.begin(), saved_frame.end(), cyc_ppu.frame);
    // Runs after registers, scratch and picture are all back. The cached deadline is then 0,
    // meaning it has to be worked out again.
    cyc_ppu_after_state_load();
    EXPECT_EQ(cyc_ppu_deadline, 0u);
    EXPECT_EQ(cyc_ppu.native_scratch.frame_drawn, 1) << "drawn up to the saved dot";
    EXPECT_EQ(dump_text(), dump_before);

    // The dump leaves out some values, OAM among them, so equal dumps alone do not prove a full
    // restore. Running on to the same dot and comparing hash and picture lets such a difference
    // show.
    run_to(target);
    EXPECT_EQ(cyc_ppu_hash_state(7), hash_a);
    EXPECT_TRUE(std::equal(frame_a.begin(), frame_a.end(), cyc_ppu.frame));

    // A picture not drawn up to the saved dot is not continued.
    saved_scratch.last_drawn_dot = saved_regs.nat.dot_clock - 5;
    // The saved picture now ends 5 dots before the restored dot clock, so frame_drawn must come
    // back as 0 instead of 1.
    cyc_ppu_load_scratch(&saved_scratch);
    cyc_ppu_load_registers(&saved_regs);
    cyc_ppu_after_state_load();
    EXPECT_EQ(cyc_ppu.native_scratch.frame_drawn, 0);
}

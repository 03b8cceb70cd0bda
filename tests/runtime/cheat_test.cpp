// Cheats: the command grammar, the frame schedule, holds and their splitting,
// conditions, the hold limit, catching up after a state load, and the guest
// memory writer they go through. The schedule and holds live for the process,
// so the tests that start commands run in a child process each.
#include "runtime/cheats.h"

#include "runtime/guest_memory.h"
#include "runtime/replay.h"
#include "runtime/runtime.h"
#include "tests/runtime/state_rig.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace state_rig;

namespace {

// Parses a line that has to be accepted. A refusal marks the test as failed and prints the
// parser's message, but the test runs on, since EXPECT_TRUE does not return.
CycCheat parse_ok(const char *text)
{
    CycCheat c;
    char err[128] = "";
    EXPECT_TRUE(cyc_cheat_parse(text, &c, err, sizeof err)) << text << ": " << err;
    return c;
}

// Parses the line and queues it for the given frame; nothing reaches memory until
// cyc_cheat_run_frame gets there. ASSERT_TRUE returns from this helper only, so after a refused
// command the calling test still continues.
void schedule(int frame, const char *text)
{
    CycCheat c = parse_ok(text);
    ASSERT_TRUE(cyc_cheat_schedule(frame, &c));
}

// Direct access to the 2 KB of internal RAM, past the guest writer and its hook, so preparing a
// value is never recorded as a poke. The mask folds the mirrors: $0813 & $7FF is $0013. It would
// fold $6000 onto $0000 too, so use it for internal RAM only.
uint8_t &ram(uint16_t addr)
{
    return cyc_hw.ram[addr & 0x7FF];
}

// Writes every byte of [first, last] with v.
void fill(uint16_t first, uint16_t last, uint8_t v)
{
    // The counter is wider than the addresses: with last = 0xFFFF a 16-bit one would wrap to 0 and
    // the loop would never end.
    for (uint32_t a = first; a <= last; a++)
        ram(uint16_t(a)) = v;
}

// Boots the image that has writable memory at $6000-$7FFF; the image the guest memory test builds
// with false in the second place has none there.
bool boot_battery_cart()
{
    return boot(idle_image(0, true, false));
}

// The hook's signature carries no context pointer, so what it sees has to be collected in a
// variable outside the test.
std::vector<std::pair<uint16_t, uint8_t>> g_pokes;
void note_poke(uint16_t address, uint8_t value)
{
    g_pokes.emplace_back(address, value);
}

}  // namespace

// Each row gives a line and the fields it must parse to. The rows vary case, the $ and 0x
// prefixes, tabs, line ends and spacing around the operator. A single address gives last equal to
// first, and without IF the condition fields are expected to be 0.
TEST(CheatParse, CommandsAndTheirFields)
{
    struct Case {
        const char *text;
        uint32_t kind;
        uint16_t first, last;
        uint8_t value, has_if;
        int32_t op;
        uint16_t if_addr;
        uint8_t if_byte;
    } cases[] = {
        {"POKE $0300 AB", CYC_CHEAT_POKE, 0x300, 0x300, 0xAB, 0, 0, 0, 0},
        {"  poke\t0x10 0X7f", CYC_CHEAT_POKE, 0x10, 0x10, 0x7F, 0, 0, 0, 0},
        {"HOLD 300-303 09", CYC_CHEAT_HOLD, 0x300, 0x303, 9, 0, 0, 0, 0},
        {"hold_max $6000-$6001 $09", CYC_CHEAT_HOLD_MAX, 0x6000, 0x6001, 9, 0, 0, 0, 0},
        {"Hold_Min DFFF 1", CYC_CHEAT_HOLD_MIN, 0xDFFF, 0xDFFF, 1, 0, 0, 0, 0},
        {"UNHOLD $0301", CYC_CHEAT_UNHOLD, 0x301, 0x301, 0, 0, 0, 0, 0},
        {"unhold all", CYC_CHEAT_UNHOLD_ALL, 0, 0xFFFF, 0, 0, 0, 0, 0},
        {"HOLD 10 5 IF 20 !& 80", CYC_CHEAT_HOLD, 0x10, 0x10, 5, 1, CYC_CHEAT_IF_NAND, 0x20, 0x80},
        {"HOLD 10 5 if $8000 <= $7F # comment", CYC_CHEAT_HOLD, 0x10, 0x10, 5, 1, CYC_CHEAT_IF_LE, 0x8000, 0x7F},
        {"POKE 10 5 IF 20>=1\r\n", CYC_CHEAT_POKE, 0x10, 0x10, 5, 1, CYC_CHEAT_IF_GE, 0x20, 1},
        {"POKE 10 5 IF 20 & 3", CYC_CHEAT_POKE, 0x10, 0x10, 5, 1, CYC_CHEAT_IF_AND, 0x20, 3},
        {"POKE 10 5 IF 20 != 3", CYC_CHEAT_POKE, 0x10, 0x10, 5, 1, CYC_CHEAT_IF_NE, 0x20, 3},
        {"POKE 10 5 IF 20 < 3", CYC_CHEAT_POKE, 0x10, 0x10, 5, 1, CYC_CHEAT_IF_LT, 0x20, 3},
        {"POKE 10 5 IF 20 > 3", CYC_CHEAT_POKE, 0x10, 0x10, 5, 1, CYC_CHEAT_IF_GT, 0x20, 3},
        {"POKE 10 5 IF 20 == 3", CYC_CHEAT_POKE, 0x10, 0x10, 5, 1, CYC_CHEAT_IF_EQ, 0x20, 3},
    };
    for (const Case &c : cases) {
        CycCheat got = parse_ok(c.text);
        EXPECT_EQ(got.kind, c.kind) << c.text;
        EXPECT_EQ(got.first, c.first) << c.text;
        EXPECT_EQ(got.last, c.last) << c.text;
        EXPECT_EQ(got.value, c.value) << c.text;
        EXPECT_EQ(got.has_if, c.has_if) << c.text;
        EXPECT_EQ(got.if_op, c.op) << c.text;
        EXPECT_EQ(got.if_addr, c.if_addr) << c.text;
        EXPECT_EQ(got.if_byte, c.if_byte) << c.text;
    }
}

// Each row breaks one rule and pins the exact message. A range must rise, so 10-0F is refused, and
// must stay within one RAM area, so 1F00-2000 fails on its last byte. A space ends the address,
// which is why "10 -11" complains about the byte value and not about the range.
TEST(CheatParse, RefusalsAndTheirTexts)
{
    struct Case {
        const char *text;
        const char *err;
    } cases[] = {
        {"PEEK 10 5", "unknown cheat command"},
        {"HOLDX 10 5", "unknown cheat command"},
        {"", "unknown cheat command"},
        {"POKE", "cheat: bad address"},
        {"POKE $ 5", "cheat: bad address"},
        {"POKE 10000 5", "cheat: bad address"},
        {"POKE 10- 5", "cheat: bad address range"},
        {"POKE 10-0F 5", "cheat: bad address range"},
        {"POKE 10 -11 5", "cheat: bad byte value"},
        {"HOLD 1F00-2000 5", "cheat: $1F00-$2000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"HOLD 2000 5", "cheat: $2000-$2000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"HOLD 5FFF-6000 5", "cheat: $5FFF-$6000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"HOLD DF00-E000 5", "cheat: $DF00-$E000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"UNHOLD FFFF", "cheat: $FFFF-$FFFF is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"POKE 10", "cheat: bad byte value"},
        {"POKE 10 100", "cheat: bad byte value"},
        {"POKE 10 5 IF", "cheat: bad IF address"},
        {"POKE 10 5 IF 10000 == 1", "cheat: bad IF address"},
        {"POKE 10 5 IF 20 =! 1", "cheat: IF needs == != < <= > >= & !&"},
        {"POKE 10 5 IF 20 == 100", "cheat: bad IF byte"},
        {"POKE 10 5 junk", "cheat: trailing text"},
        {"POKE 10 5 IFF 1", "cheat: trailing text"},
        {"UNHOLD 10 5", "cheat: trailing text"},
        {"UNHOLD ALL now", "cheat: trailing text"},
    };
    for (const Case &c : cases) {
        CycCheat got;
        char err[128] = "";
        EXPECT_FALSE(cyc_cheat_parse(c.text, &got, err, sizeof err)) << c.text;
        EXPECT_STREQ(err, c.err) << c.text;
    }
    // The text is cut to the caller's buffer.
    CycCheat got;
    // Room for seven characters and the terminator, which is exactly "cheat: ".
    char small[8];
    EXPECT_FALSE(cyc_cheat_parse("HOLD 2000 5", &got, small, sizeof small));
    EXPECT_STREQ(small, "cheat: ");
}

TEST(CheatParse, CommandWordsAndWordLength)
{
    // Only the first word counts here: "hold" without an address and "hold_min x" are accepted
    // though they are not complete commands. The word has to match as a whole, so POKES is not
    // POKE.
    for (const char *yes : {"POKE 1 2", " \thold", "HOLD_MAX", "hold_min x", "UnHold"})
        EXPECT_TRUE(cyc_cheat_is_command(yes)) << yes;
    for (const char *no : {"POKES 1", "01 02", "", "PRESS A"})
        EXPECT_FALSE(cyc_cheat_is_command(no)) << no;
    // The routing word is letters and "_" only; the parser's word takes digits too and refuses it.
    EXPECT_TRUE(cyc_cheat_is_command("HOLD2 10 5"));
    CycCheat c;
    char err[64];
    EXPECT_FALSE(cyc_cheat_parse("HOLD2 10 5", &c, err, sizeof err));
    EXPECT_STREQ(err, "unknown cheat command");
    // The length counts letters, digits and "_" from the very first character: "a1_b2-c" stops at
    // the dash with 5, and a leading space gives 0, whereas cyc_cheat_is_command skips leading
    // blanks.
    EXPECT_EQ(cyc_cheat_word_length("HOLD_MAX $10"), 8u);
    EXPECT_EQ(cyc_cheat_word_length("a1_b2-c"), 5u);
    EXPECT_EQ(cyc_cheat_word_length(" x"), 0u);
}

TEST(CheatEngine, HoldsSplitAndReplace)
{
    isolated([] {
        ASSERT_TRUE(boot_battery_cart());
        schedule(0, "HOLD 0300-0303 AA");
        schedule(1, "UNHOLD 0301");
        // Cleared first, so that an AA found afterwards can only come from the hold.
        fill(0x300, 0x303, 0);
        cyc_cheat_run_frame(0);
        for (uint16_t a = 0x300; a <= 0x303; a++)
            EXPECT_EQ(ram(a), 0xAA) << a;
        // Cleared again before the release runs. Taking $0301 out of 0300-0303 must leave two
        // holds, $0300 and 0302-0303, which write AA again while $0301 stays 0.
        fill(0x300, 0x303, 0);
        cyc_cheat_run_frame(1);
        EXPECT_EQ(ram(0x300), 0xAA);
        EXPECT_EQ(ram(0x301), 0x00) << "released";
        EXPECT_EQ(ram(0x302), 0xAA);
        EXPECT_EQ(ram(0x303), 0xAA);

        // A newer overlapping hold takes the overlap; the older keeps the rest.
        schedule(2, "HOLD 0302-0305 BB");
        cyc_cheat_run_frame(2);
        EXPECT_EQ(ram(0x300), 0xAA);
        EXPECT_EQ(ram(0x302), 0xBB);
        EXPECT_EQ(ram(0x305), 0xBB);
        schedule(3, "UNHOLD ALL");
        // 1 is neither AA nor BB, so a hold that outlived UNHOLD ALL would show.
        fill(0x300, 0x305, 1);
        cyc_cheat_run_frame(3);
        for (uint16_t a = 0x300; a <= 0x305; a++)
            EXPECT_EQ(ram(a), 1) << a;
    });
}

TEST(CheatEngine, MaxMinConditionsAndMirrors)
{
    isolated([] {
        ASSERT_TRUE(boot_battery_cart());
        schedule(0, "HOLD_MAX 10 09");
        schedule(0, "HOLD_MIN 11 40");
        schedule(0, "HOLD 12 77 IF 20 !& 80");
        schedule(0, "HOLD 0813 66");  // a mirror of $0013
        // $10 lies above its maximum of 09 and must come down; $11 lies above its minimum of 40
        // and must stay. $20 & 80 is 0, so the !& condition lets the hold on $12 write.
        ram(0x10) = 0x0C;
        ram(0x11) = 0x50;
        ram(0x20) = 0x00;
        cyc_cheat_run_frame(0);
        EXPECT_EQ(ram(0x10), 0x09);
        EXPECT_EQ(ram(0x11), 0x50) << "already at least 40";
        EXPECT_EQ(ram(0x12), 0x77);
        EXPECT_EQ(ram(0x13), 0x66);
        // The reverse case: 05 is under the maximum and stays, while 3F is one below the minimum
        // and rises to 40.
        ram(0x10) = 0x05;
        ram(0x11) = 0x3F;
        ram(0x12) = 0x00;
        ram(0x20) = 0x80;  // bit 7 set: the condition fails
        cyc_cheat_run_frame(1);
        EXPECT_EQ(ram(0x10), 0x05) << "already at most 09";
        EXPECT_EQ(ram(0x11), 0x40);
        EXPECT_EQ(ram(0x12), 0x00);
        // 7F & 80 is 0 again. The hold writes without being scheduled anew, so a failed condition
        // skips the frame's write and does not end the hold.
        ram(0x20) = 0x7F;
        cyc_cheat_run_frame(2);
        EXPECT_EQ(ram(0x12), 0x77);
    });
}

TEST(CheatEngine, PokesOnceInScheduleOrderAndTellTheRecorder)
{
    isolated([] {
        ASSERT_TRUE(boot_battery_cart());
        cyc_replay_poke_hook = note_poke;
        // Scheduled out of order; the same frame keeps the order of the script.
        schedule(5, "POKE 40 02");
        schedule(3, "POKE 40 01");
        schedule(5, "POKE 41 03");
        ram(0x40) = 0;
        ram(0x41) = 3;
        cyc_cheat_run_frame(2);
        EXPECT_EQ(ram(0x40), 0);
        cyc_cheat_run_frame(3);
        EXPECT_EQ(ram(0x40), 1);
        // Overwritten by hand, so that a poke repeated in frame 4 would bring back the 1.
        ram(0x40) = 9;
        cyc_cheat_run_frame(4);
        EXPECT_EQ(ram(0x40), 9) << "a poke is written once";
        cyc_cheat_run_frame(5);
        EXPECT_EQ(ram(0x40), 2);
        // Only real changes reach the recorder: $41 already held 3.
        std::vector<std::pair<uint16_t, uint8_t>> want = {{0x40, 1}, {0x40, 2}};
        EXPECT_EQ(g_pokes, want);
        cyc_replay_poke_hook = nullptr;
    });
}

TEST(CheatEngine, CatchUpArmsHoldsButWritesNoPokes)
{
    isolated([] {
        ASSERT_TRUE(boot_battery_cart());
        schedule(10, "POKE 50 11");
        schedule(20, "HOLD 51 22");
        schedule(30, "HOLD 52 33");
        schedule(40, "POKE 53 44");
        ram(0x50) = ram(0x51) = ram(0x52) = ram(0x53) = 0;
        // A state loaded at frame 35: the past is caught up without writing.
        cyc_cheat_catch_up(35);
        EXPECT_EQ(ram(0x50), 0);
        EXPECT_EQ(ram(0x51), 0);
        // The holds of frames 20 and 30 were armed by the catch-up and write now. The poke of
        // frame 40 is still ahead and must wait for its frame.
        cyc_cheat_run_frame(35);
        EXPECT_EQ(ram(0x50), 0) << "a poke of the past never comes back";
        EXPECT_EQ(ram(0x51), 0x22);
        EXPECT_EQ(ram(0x52), 0x33);
        EXPECT_EQ(ram(0x53), 0);
        cyc_cheat_run_frame(40);
        EXPECT_EQ(ram(0x53), 0x44);
    });
}

TEST(CheatEngine, TheHoldLimit)
{
    isolated([] {
        ASSERT_TRUE(boot_battery_cart());
        // One hold for each address from $0100 to $0200. The 256th, at $01FF, still fits; the
        // 257th, at $0200, is the one turned away.
        for (int i = 0; i < 257; i++) {
            char text[32];
            std::snprintf(text, sizeof text, "HOLD %X 5A", 0x100 + i);
            schedule(0, text);
        }
        // Empties the buffer before descriptor 2 is redirected, so that earlier output does not
        // land in the capture.
        std::fflush(stderr);
        FILE *capture = std::tmpfile();
        int saved = dup(2);
        dup2(fileno(capture), 2);
        cyc_cheat_run_frame(0);
        // The message must be flushed while descriptor 2 still points at the capture; after the
        // dup2 below it would go to the real stderr.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::rewind(capture);
        char line[128] = "";
        ASSERT_TRUE(std::fgets(line, sizeof line, capture));
        std::fclose(capture);
        EXPECT_STREQ(line, "cheat: more than 256 holds; $0200 ignored\n");
        EXPECT_EQ(ram(0x1FF), 0x5A);
        EXPECT_NE(ram(0x200), 0x5A);
        // Releasing one address of a full list frees it and keeps the rest.
        schedule(1, "UNHOLD 0150");
        cyc_cheat_run_frame(1);
        // Both bytes are cleared after the release, so the next frame shows which of the two holds
        // is still writing.
        ram(0x150) = 0;
        ram(0x151) = 0;
        cyc_cheat_run_frame(2);
        EXPECT_EQ(ram(0x150), 0);
        EXPECT_EQ(ram(0x151), 0x5A);
    });
}

TEST(CheatEngine, ScriptLinesCarryCheats)
{
    isolated([] {
        ASSERT_TRUE(boot_battery_cart());
        Scratch dir;
        std::string path = dir.path("cheats.txt");
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("0 HOLD 0060 12\n4 POKE $6000 $34 # PRG-RAM\n", f);
        // Closing flushes the text to disk before the loader opens the file.
        std::fclose(f);
        ASSERT_TRUE(cyc_input_script_load(path.c_str()));
        EXPECT_EQ(cyc_input_script.cheat_commands, 2);
        // Frames 0 to 3 are never run, yet the hold of frame 0 takes effect: running a frame also
        // starts the commands that fell due earlier.
        cyc_cheat_run_frame(4);
        EXPECT_EQ(ram(0x60), 0x12);
        uint8_t v = 0;
        // $6000 is cartridge memory outside cyc_hw.ram, so it is read through the guest peek and
        // not through ram().
        ASSERT_TRUE(cyc_guest_peek_into(0x6000, &v));
        EXPECT_EQ(v, 0x34);
    });
}

TEST(GuestMemory, WritesOnlyRamAndEnabledPrgRam)
{
    std::vector<uint8_t> plain = idle_image(0, false, false);
    ASSERT_TRUE(boot(plain));
    EXPECT_FALSE(cyc_guest_poke(0x2000, 1));
    EXPECT_FALSE(cyc_guest_poke(0x4016, 1));
    EXPECT_FALSE(cyc_guest_poke(0x8000, 1));
    EXPECT_FALSE(cyc_guest_poke(0x6000, 1)) << "no PRG-RAM on this cartridge";
    // Writes through the mirror at $0800 and reads back at the base address. The value is cut to a
    // byte: n = 0x123 stores 0x24 and n = 0x7FF stores 0.
    for (uint16_t n : {0, 0x123, 0x7FF}) {
        ASSERT_TRUE(cyc_guest_poke(uint16_t(0x0800 + n), uint8_t(n + 1)));
        EXPECT_EQ(cyc_hw.ram[n], uint8_t(n + 1));
        EXPECT_EQ(cyc_guest_peek(n), uint8_t(n + 1));
    }
    ASSERT_TRUE(boot_battery_cart());
    // Taken before both the poke and the peek, so the comparison at the end covers the two of
    // them.
    uint64_t cycles = cyc_cpu_cycles();
    EXPECT_TRUE(cyc_guest_poke(0x7FFF, 0xC3));
    EXPECT_EQ(cyc_guest_peek(0x7FFF), 0xC3);
    EXPECT_EQ(cyc_cpu_cycles(), cycles) << "no bus cycle is spent";
}

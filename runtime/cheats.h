// Cheat commands of input scripts: write a byte once, or hold a range of guest
// RAM at a value (exactly, at most, at least) from a frame on, optionally while
// a condition on another byte holds. Holds are re-applied once per frame
// before it runs; they do not intercept bus reads.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    CYC_CHEAT_POKE = 0,
    CYC_CHEAT_HOLD = 1,
    CYC_CHEAT_HOLD_MAX = 2,
    CYC_CHEAT_HOLD_MIN = 3,
    CYC_CHEAT_UNHOLD = 4,
    CYC_CHEAT_UNHOLD_ALL = 5,
};

// IF operators, in their numbering.
enum : int32_t {
    CYC_CHEAT_IF_EQ = 0,
    CYC_CHEAT_IF_NE = 1,
    CYC_CHEAT_IF_LT = 2,
    CYC_CHEAT_IF_LE = 3,
    CYC_CHEAT_IF_GT = 4,
    CYC_CHEAT_IF_GE = 5,
    CYC_CHEAT_IF_AND = 6,
    CYC_CHEAT_IF_NAND = 7,
};

// One parsed command, also one entry of the hold list.
struct CycCheat {
    uint32_t kind;     // CYC_CHEAT_*
    uint16_t first;    // first guest address
    uint16_t last;     // last guest address, inclusive
    uint8_t value;
    uint8_t has_if;
    uint8_t pad[2];
    int32_t if_op;     // CYC_CHEAT_IF_*
    uint16_t if_addr;
    uint8_t if_byte;
    uint8_t pad2;
};

struct CycCheatEvent {
    int32_t frame;
    CycCheat cheat;
};

enum { CYC_CHEAT_MAX_HOLDS = 256 };

bool cyc_cheat_is_command(const char *text);
bool cyc_cheat_parse(const char *text, CycCheat *out, char *err, size_t err_size);
bool cyc_cheat_schedule(int frame, const CycCheat *c);
void cyc_cheat_run_frame(int frame);
void cyc_cheat_catch_up(int frame);
bool cyc_cheat_start(CycCheat *c);
void cyc_cheat_apply_command(const CycCheat *c);
void cyc_cheat_unhold(uint16_t first, uint16_t last);
size_t cyc_cheat_word_length(const char *text);

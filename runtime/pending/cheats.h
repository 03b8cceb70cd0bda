// Cheat commands of input scripts. The cheat engine is not part of this build
// yet: commands are recognised, and parsing answers that cheats are unavailable.
#pragma once
#include <cstddef>
#include <cstdint>

struct CycCheat {
    uint32_t kind;  // 0 POKE, 1 HOLD, 2 HOLD_MAX, 3 HOLD_MIN, 4 UNHOLD, 5 UNHOLD ALL
    uint16_t first;
    uint16_t last;
    uint8_t value;
    uint8_t has_if;
    uint8_t pad[2];
    int32_t if_op;
    uint16_t if_addr;
    uint8_t if_byte;
    uint8_t pad2;
};

bool cyc_cheat_is_command(const char *text);
bool cyc_cheat_parse(const char *text, CycCheat *out, char *err, size_t err_size);
bool cyc_cheat_schedule(int frame, const CycCheat *c);
void cyc_cheat_run_frame(int frame);
void cyc_cheat_catch_up(int frame);

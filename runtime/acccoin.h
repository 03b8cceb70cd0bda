// The accuracy-test harness: drives the AccuracyCoin test cartridge from
// controller port 1 and reads the results it leaves in RAM. The run automaton
// starts the whole test run from the menu; the spam driver keeps one test row
// running with random presses to catch intermittent failures. Both read the
// test ROM's own tables from the PRG bytes of the loaded image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CycAcccoinDriver {
    int32_t state;   // 0..5
    int32_t frames;  // calls in the current state
    int32_t stable;  // frames in a row that looked finished
    uint8_t done;
    uint8_t timed_out;
};

struct CycAcccoinResult {
    int32_t passed;
    int32_t failed;
    int32_t skipped;
    int32_t not_run;
    int32_t total;
};

struct CycSpamDriver {
    int32_t state;  // 0..4
    int32_t frames; // calls in the current state
    int32_t page;   // 0-based
    int32_t row;
    uint32_t rng;   // xorshift32 state
    uint16_t row_result;   // result addresses of the row and the row below
    uint16_t next_result;
    uint8_t row_last;      // last values read there
    uint8_t next_last;
    int32_t results;
    int32_t passed;
    int32_t calls;
    uint8_t dpad;
};

// Pad bits of port 1.
enum : uint8_t {
    CYC_PAD_RIGHT = 0x01,
    CYC_PAD_DOWN = 0x04,
    CYC_PAD_UP = 0x08,
    CYC_PAD_START = 0x10,
    CYC_PAD_A = 0x80,
};

void cyc_acccoin_reset(CycAcccoinDriver *d);
uint8_t cyc_acccoin_input(CycAcccoinDriver *d, const uint8_t *ram);
CycAcccoinResult *cyc_acccoin_report(CycAcccoinResult *out, const uint8_t *prg, size_t prg_size,
                                     const uint8_t *ram, FILE *file, bool verbose);

uint16_t cyc_spam_start(CycSpamDriver *d, const uint8_t *prg, size_t prg_size, int page, int row,
                        uint32_t seed, bool dpad);
uint8_t cyc_spam_input(CycSpamDriver *d, const uint8_t *ram, FILE *out);
uint16_t cyc_spam_result_address(const uint8_t *prg, size_t prg_size, unsigned page, int row);

// The capture tables behind the interpreter coverage logs: instruction
// variants per RAM row, snapshots of each 1 KB chunk of RAM code, and the
// stores that changed bytes a RAM view had assumed constant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"

constexpr unsigned CYC_CAPTURE_CHUNKS = CYC_RAM_ROWS / 1024; // 34
constexpr unsigned CYC_CAPTURE_SNAPSHOT_BYTES = 1026;        // the 1 KB and the next two bytes
// The largest earlier coverage log merged into the next: far past any game's code.
constexpr size_t CYC_COVERAGE_LOG_MAX = size_t(256) << 20;
// Keeps why a coverage log was not written for cyc_log_error ("" clears it).
void cyc_log_set_error(const char* text);
// The same from a file writer's message that names `path` before its reason.
void cyc_log_set_write_error(const char* path, const char* err);
constexpr unsigned CYC_CAPTURE_MAX_SNAPSHOTS = 256;          // per chunk
constexpr unsigned CYC_CAPTURE_MAX_VARIANTS = 32768;         // per row

struct CycCaptureInsn
{
    uint8_t length; // 1-3
    uint8_t bytes[3];
    uint32_t count; // saturating
};
static_assert(sizeof(CycCaptureInsn) == 8, "instruction variant entry");

struct CycCaptureSnapshot
{
    uint8_t bytes[CYC_CAPTURE_SNAPSHOT_BYTES];
    uint8_t starts[128]; // bit per address of the chunk that began an instruction
    uint32_t count;      // saturating
};

struct CycCaptureVolatile
{
    uint32_t image_hash;
    uint32_t count; // saturating
    uint16_t address;
    uint8_t value;
    uint8_t used;
};

template <typename T>
struct CycCaptureList
{
    T* items;
    uint32_t count;
    uint32_t capacity;
};

struct CycCaptureTables
{
    bool on;
    CycCaptureList<CycCaptureInsn>* rows; // CYC_RAM_ROWS lists
    CycCaptureList<CycCaptureSnapshot> chunks[CYC_CAPTURE_CHUNKS];
    CycCaptureVolatile* volatiles;
    uint32_t volatile_capacity; // a power of two
    uint32_t volatile_count;
    uint32_t dropped;           // captures that did not fit
    uint64_t ram_instructions;  // interpreted RAM-code instructions, capture on or off
};
extern CycCaptureTables cyc_capture;

// The first address of a capture chunk: chunks 0 and 1 are the console RAM,
// the others follow the row numbering at $6000.
inline uint16_t cyc_capture_chunk_address(unsigned chunk)
{
    return uint16_t(chunk < 2 ? chunk * 1024 : chunk * 1024 + 0x5800);
}

inline uint16_t cyc_capture_row_address(unsigned row)
{
    return uint16_t(row < 2048 ? row : row + 0x5800);
}

bool cyc_capture_code_match(const CycCaptureSnapshot* snapshot, uint16_t chunk_address, uint16_t pc,
                            const uint8_t* insn, int len);

inline uint32_t cyc_capture_add(uint32_t count, uint32_t more)
{
    return count > UINT32_MAX - more ? UINT32_MAX : count + more;
}

// What the coverage logs record while the machine runs: every RAM-code
// instruction the interpreter executes (its variants per address and
// snapshots of its 1 KB chunk), the stores that changed bytes a RAM view had
// assumed, and the ROM instruction starts that missed translated code.
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "machine/coverage.h"
#include "machine/machine.h"
#include "machine/native_internal.h"

// Builds growing tables of executed instructions, code snapshots and stored bytes, and allocates
// the miss counters. For one program counter, cyc_capture_ram_insn reads the instruction bytes,
// adds them to the variants of its row, then matches or adds a snapshot of the surrounding chunk.
// That order matters because snapshot matching consults the row's variants to tell operands that
// change from fixed code. The volatile stores sit apart in an open-addressed hash table. A capture
// that finds no room raises the shared dropped count and leaves the existing entries as they were.
CycCaptureTables cyc_capture;
uint32_t* cyc_miss_counters;
uint32_t* cyc_miss_ram_counts;
uint8_t* cyc_miss_ram_opcodes;

// The entry count the ROM counters were allocated for; a cartridge of another size makes
// cyc_miss_log_enable start over.
size_t cyc_miss_allocated;

namespace {

// Grows a list to hold one more item: from 2, doubling, up to `max` items.
template <typename T>
bool grow(CycCaptureList<T>& list, uint32_t max)
{
    if (list.count < list.capacity)
        return true;
    if (list.capacity >= max)
        return false;
    uint32_t cap = list.capacity ? list.capacity * 2 : 2;
    if (cap > max)
        cap = max;
    // A failed realloc leaves the old block valid, so the list is updated only after the null
    // check. On success the items may have moved, so callers take references after growing.
    T* items = static_cast<T*>(std::realloc(list.items, size_t(cap) * sizeof(T)));
    if (!items)
        return false;
    list.items = items;
    list.capacity = cap;
    return true;
}

uint32_t volatile_home(uint16_t address, uint8_t value, uint32_t image_hash, uint32_t capacity)
{
    // The mask works as a modulo only because the capacity is a power of two. With address 0,
    // value 0, hash 1025 and capacity 1024 the home slot is 1.
    return ((uint32_t(address) * 0x9E3779B1u) ^ (uint32_t(value) * 0x9E37u) ^ image_hash) & (capacity - 1);
}

// Inserts without growing; the table has room.
CycCaptureVolatile* volatile_slot(CycCaptureVolatile* table, uint32_t capacity, uint16_t address, uint8_t value,
                                  uint32_t image_hash)
{
    uint32_t i = volatile_home(address, value, image_hash, capacity);
    // Linear probing stops at the matching entry or the first free slot, so the caller must look
    // at `used` to tell which it got. It ends only because the table keeps free slots.
    while (table[i].used &&
           !(table[i].address == address && table[i].value == value && table[i].image_hash == image_hash))
        i = (i + 1) & (capacity - 1);
    return &table[i];
}

bool volatile_reserve()
{
    CycCaptureTables& c = cyc_capture;
    // Keeps the table at most half full, counting the entry about to go in. At capacity 1024 the
    // 512th entry still fits (2 * 511 + 2 = 1024); the 513th doubles the table first.
    if (c.volatiles && 2ull * c.volatile_count + 2 <= c.volatile_capacity)
        return true;
    const uint32_t cap = c.volatiles ? c.volatile_capacity * 2 : 1024;
    // Doubling 2^31 wraps to 0 in 32 bits, which counts as having no room.
    if (cap == 0)
        return false;
    auto* table = static_cast<CycCaptureVolatile*>(std::calloc(cap, sizeof(CycCaptureVolatile)));
    if (!table)
        return false;
    // The home slot depends on the capacity, so the entries are hashed again into the new table
    // instead of copied across.
    for (uint32_t i = 0; c.volatiles && i < c.volatile_capacity; i++)
        if (c.volatiles[i].used)
            *volatile_slot(table, cap, c.volatiles[i].address, c.volatiles[i].value, c.volatiles[i].image_hash) =
                c.volatiles[i];
    std::free(c.volatiles);
    c.volatiles = table;
    c.volatile_capacity = cap;
    return true;
}

uint8_t peek_or_zero(uint16_t addr)
{
    uint8_t v = 0;
    if (!cyc_machine_peek(addr, &v))
        v = 0;
    return v;
}

} // namespace

unsigned cyc_insn_length(uint8_t op)
{
    // Opcode bits 0-1 give the group, bits 2-4 the addressing mode and bits 5-7 the row within the
    // group. $AD splits into group 1, mode 3: absolute, three bytes.
    const unsigned group = op & 3, mode = (op >> 2) & 7, high = op >> 5;
    if (group == 0) {
        if (mode == 0)
            return high == 1 ? 3 : (high == 2 || high == 3) ? 1 : 2; // JSR; RTI, RTS; BRK and immediates
        if (mode == 2 || mode == 6)
            return 1;
        return (mode == 3 || mode == 7) ? 3 : 2;
    }
    if (group == 2) {
        if (mode == 0)
            return high >= 4 ? 2 : 1; // immediates; the JAM opcodes
        if (mode == 4 || mode == 2 || mode == 6)
            return 1; // JAM; accumulator and implied
        return (mode == 3 || mode == 7) ? 3 : 2;
    }
    // The ALU group and its unofficial twin share the addressing modes.
    return (mode == 3 || mode == 6 || mode == 7) ? 3 : 2;
}

bool cyc_capture_enable()
{
    CycCaptureTables& c = cyc_capture;
    if (!c.rows) {
        c.rows = static_cast<CycCaptureList<CycCaptureInsn>*>(
            std::calloc(CYC_RAM_ROWS, sizeof(CycCaptureList<CycCaptureInsn>)));
    }
    // A repeated call keeps the rows already captured; if the allocation fails, capture stays off.
    c.on = c.rows != nullptr;
    return c.on;
}

bool cyc_capture_on()
{
    return cyc_capture.on;
}

uint64_t cyc_capture_ram_instructions()
{
    return cyc_capture.ram_instructions;
}

void cyc_capture_ram_insn(uint16_t pc)
{
    CycCaptureTables& c = cyc_capture;
    // Counted before the switch is checked, so the total also covers instructions run with capture
    // off.
    c.ram_instructions++;
    if (!c.on)
        return;
    const int row = cyc_ram_row(pc);
    // The stack page holds return addresses, not code worth translating.
    if (row < 0 || (pc >= 0x100 && pc < 0x200))
        return;
    // Rows from 2048 up are addresses from $6000, so console RAM is never held back by this test.
    if (row >= 2048 && cyc_mmc1_plain_board() && !cyc_mmc1_ram_view_ok())
        return;
    uint8_t bytes[3];
    bytes[0] = peek_or_zero(pc);
    const unsigned len = cyc_insn_length(bytes[0]);
    for (unsigned i = 1; i < len; i++)
        bytes[i] = peek_or_zero(uint16_t(pc + i));
    // Must come before the snapshot: once a second operand for this opcode is in the row, the
    // match below compares the opcode alone.
    cyc_capture_insn(unsigned(row), bytes, len, 1);
    cyc_capture_code(unsigned(row) / 1024, pc, nullptr, bytes, int(len), 1);
}

void cyc_capture_insn(unsigned row, const uint8_t* bytes, unsigned len, unsigned count)
{
    CycCaptureTables& c = cyc_capture;
    if (!c.rows || row >= CYC_RAM_ROWS || len < 1 || len > 3)
        return;
    CycCaptureList<CycCaptureInsn>& list = c.rows[row];
    for (uint32_t i = 0; i < list.count; i++) {
        CycCaptureInsn& e = list.items[i];
        // The length is compared too, and only `len` bytes are read, because the caller's buffer
        // may be unset past them.
        if (e.length == len && std::memcmp(e.bytes, bytes, len) == 0) {
            e.count = cyc_capture_add(e.count, count);
            return;
        }
    }
    if (!grow(list, CYC_CAPTURE_MAX_VARIANTS)) {
        c.dropped = cyc_capture_add(c.dropped, 1);
        return;
    }
    CycCaptureInsn& e = list.items[list.count++];
    std::memset(&e, 0, sizeof e);
    e.length = uint8_t(len);
    std::memcpy(e.bytes, bytes, len);
    e.count = count;
}

bool cyc_capture_code_match(const CycCaptureSnapshot* snapshot, uint16_t chunk_address, uint16_t pc,
                            const uint8_t* insn, int len)
{
    // A pc below the chunk wraps to a large offset and fails the range check. An instruction at
    // offset 1023 may still be three bytes long, ending exactly at 1026.
    const unsigned at = uint16_t(pc - chunk_address);
    if (len < 1 || at + unsigned(len) > CYC_CAPTURE_SNAPSHOT_BYTES)
        return false;
    // When the address has run with one opcode but different operands, the
    // operands are data that changes at run time: only the opcode counts.
    int compare = len;
    const int row = cyc_ram_row(pc);
    if (row >= 0 && cyc_capture.rows) {
        const CycCaptureList<CycCaptureInsn>& list = cyc_capture.rows[row];
        const CycCaptureInsn* first = nullptr;
        // If the row holds A9 05 and A9 07, the second differs from the first, `compare` drops to
        // 1, and a snapshot with any operand after A9 matches.
        for (uint32_t i = 0; i < list.count && compare != 1; i++) {
            const CycCaptureInsn& e = list.items[i];
            if (e.bytes[0] != insn[0])
                continue;
            if (!first)
                first = &e;
            else if (e.length != first->length || std::memcmp(e.bytes, first->bytes, e.length) != 0)
                compare = 1;
        }
    }
    return std::memcmp(snapshot->bytes + at, insn, size_t(compare)) == 0;
}

void cyc_capture_code(unsigned chunk, uint16_t pc, const uint8_t* image, const uint8_t* insn, int len, unsigned count)
{
    CycCaptureTables& c = cyc_capture;
    if (chunk >= CYC_CAPTURE_CHUNKS)
        return;
    const uint16_t base = cyc_capture_chunk_address(chunk);
    const unsigned at = uint16_t(pc - base);
    if (at >= 1024)
        return;
    CycCaptureList<CycCaptureSnapshot>& list = c.chunks[chunk];
    // Searches from the newest snapshot back, so when several match, the latest one takes the
    // count.
    for (uint32_t i = list.count; i-- > 0;) {
        CycCaptureSnapshot& s = list.items[i];
        if (cyc_capture_code_match(&s, base, pc, insn, len)) {
            // One bit per start address: offset 10 sets bit 2 of byte 1.
            s.starts[at >> 3] |= uint8_t(1u << (at & 7));
            s.count = cyc_capture_add(s.count, count);
            return;
        }
    }
    if (list.count >= CYC_CAPTURE_MAX_SNAPSHOTS || !grow(list, CYC_CAPTURE_MAX_SNAPSHOTS)) {
        c.dropped = cyc_capture_add(c.dropped, 1);
        return;
    }
    CycCaptureSnapshot& s = list.items[list.count++];
    std::memset(&s, 0, sizeof s);
    // A supplied image must hold all 1026 bytes; without one they are read from the machine as it
    // stands now.
    for (unsigned i = 0; i < CYC_CAPTURE_SNAPSHOT_BYTES; i++)
        s.bytes[i] = image ? image[i] : peek_or_zero(uint16_t(base + i));
    s.starts[at >> 3] |= uint8_t(1u << (at & 7));
    s.count = count;
}

void cyc_capture_volatile(uint16_t address, uint8_t value, uint32_t image_hash, unsigned count)
{
    CycCaptureTables& c = cyc_capture;
    if (c.volatiles) {
        // Known entries are counted before any room is reserved, so a repeat neither grows the
        // table nor gets dropped when memory runs out.
        CycCaptureVolatile* e = volatile_slot(c.volatiles, c.volatile_capacity, address, value, image_hash);
        if (e->used) {
            e->count = cyc_capture_add(e->count, count);
            return;
        }
    }
    // Reserving may replace the table, so the slot found above is no longer valid and is looked up
    // again below.
    if (!volatile_reserve()) {
        c.dropped = cyc_capture_add(c.dropped, 1);
        return;
    }
    *volatile_slot(c.volatiles, c.volatile_capacity, address, value, image_hash) =
        CycCaptureVolatile{image_hash, count, address, value, 1};
    c.volatile_count++;
}

bool cyc_miss_log_enable()
{
    const size_t entries = size_t(cyc_cart.prg_pages) * 32768;
    // With all three arrays present and the size unchanged, the counts gathered so far are kept.
    if (cyc_miss_counters && cyc_miss_ram_counts && cyc_miss_ram_opcodes && cyc_miss_allocated == entries)
        return true;
    std::free(cyc_miss_counters);
    std::free(cyc_miss_ram_counts);
    std::free(cyc_miss_ram_opcodes);
    // A cartridge without program pages leaves this null, and the check below then releases
    // everything and reports failure.
    cyc_miss_counters = entries ? static_cast<uint32_t*>(std::calloc(entries, sizeof(uint32_t))) : nullptr;
    cyc_miss_ram_counts = static_cast<uint32_t*>(std::calloc(65536, sizeof(uint32_t)));
    cyc_miss_ram_opcodes = static_cast<uint8_t*>(std::calloc(65536, 32));
    if (!cyc_miss_counters || !cyc_miss_ram_counts || !cyc_miss_ram_opcodes) {
        std::free(cyc_miss_counters);
        std::free(cyc_miss_ram_counts);
        std::free(cyc_miss_ram_opcodes);
        cyc_miss_counters = nullptr;
        cyc_miss_ram_counts = nullptr;
        cyc_miss_ram_opcodes = nullptr;
        cyc_miss_allocated = 0;
        return false;
    }
    cyc_miss_allocated = entries;
    return true;
}

size_t cyc_miss_counter_entries()
{
    return size_t(cyc_cart.prg_pages) * 32768;
}

// Splits a key into a 32 KB bank and an address from $8000 up; either output may be null. Key
// 0x18005 gives bank 3, address $8005.
void cyc_miss_index(uint32_t key, unsigned* bank, uint16_t* addr)
{
    if (bank)
        *bank = key >> 15;
    if (addr)
        *addr = uint16_t(0x8000 | (key & 0x7FFF));
}

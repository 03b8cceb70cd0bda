// The native-code dispatcher: which translated page function, if any, runs
// the instruction at the PC. Lookup goes through the dispatch record of the
// 4 KB PRG bank mapped in the PC's window, in the table of the variant that
// the overlay flags and the PC histogram select; the entry bitmap says
// whether a translated instruction starts there. Under a code overlay the
// PRG guard checks the translated bytes against the live image first.
#include <cstring>

#include "machine/cart.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "machine/native_internal.h"

namespace {

constexpr CycNativeTables built_tables()
{
    return CycNativeTables{
        {cyc_native_table_v0, cyc_native_table_v1, cyc_native_table_v2, cyc_native_table_v3},
        cyc_native_boundary_table,
        cyc_native_code_mask,
        cyc_native_chunk_hash,
    };
}

// Per 1 KB chunk of the image: the ROM-load count of its last validation and
// the result, so that a chunk is hashed once per load.
struct GuardCache
{
    uint64_t stamp;
    bool ok;
};
GuardCache guard_cache[CYC_NATIVE_CHUNKS];

constexpr uint32_t NO_BANK = 0xFFFFF;

// The tests of one dispatcher pass for pc; the record and offset when a
// translated instruction starts there.
const CycDispatchRecord* entry_record(uint16_t pc, unsigned* offset)
{
    if (pc < 0x8000 || !cyc_cart_in_prg_rom(pc) || !cyc_cart_code_pages_stable())
        return nullptr;
    unsigned off = 0;
    const CycDispatchRecord* rec = cyc_native_lookup(pc, &off);
    if (!rec || !((rec->entry_bitmap[off >> 3] >> (off & 7)) & 1))
        return nullptr;
    if (cyc_run.code_overlay && !cyc_prg_guard(cyc_prg_bank_of(pc), off))
        return nullptr;
    *offset = off;
    return rec;
}

} // namespace

const CycNativeTables cyc_native_built = built_tables();
CycNativeTables cyc_native_data = built_tables();

uint8_t cyc_native_built_windows[4][CYC_NATIVE_BANKS];

namespace {

// The built tables are constant data, so their bits are made once.
const bool built_windows_made = [] {
    for (unsigned v = 0; v < 4; v++)
        for (unsigned bank = 0; bank < CYC_NATIVE_BANKS; bank++)
            for (unsigned w = 0; w < CYC_NATIVE_WINDOWS; w++)
                if (cyc_native_built.variant[v] && cyc_native_built.variant[v][bank][w].entry_bitmap)
                    cyc_native_built_windows[v][bank] |= uint8_t(1u << w);
    return true;
}();

} // namespace

unsigned cyc_prg_bank_of(uint16_t pc)
{
    if (pc < 0x8000)
        return NO_BANK;
    // PRG-RAM and open-bus words carry bit 31 or 30, far above any ROM bank.
    return cyc_cart.prg_off[(pc >> 12) & 7] >> 12;
}

const uint8_t* cyc_prg_live_image(size_t* size)
{
    const unsigned m = cyc_cart.mapper;
    const bool ok = cyc_cart.prg && cyc_run.rom_loads && !cyc_rom_loads_wrapped &&
                    (m == 0 || m == 1 || m == 4 || m == 66);
    if (size)
        *size = ok ? cyc_cart.prg_rom_size : 0;
    return ok ? cyc_cart.prg : nullptr;
}

bool cyc_native_image_ok()
{
    size_t live = 0, pristine = 0;
    return cyc_prg_live_image(&live) && cyc_prg_pristine_image(&pristine) && live == CYC_NATIVE_PRG_SIZE &&
           pristine == CYC_NATIVE_PRG_SIZE;
}

const CycDispatchRecord* cyc_native_lookup(uint16_t pc, unsigned* offset)
{
    const unsigned bank = cyc_prg_bank_of(pc);
    if (bank >= CYC_NATIVE_BANKS)
        return nullptr;
    const unsigned variant = cyc_native_variant();
    const unsigned window = (pc >> 12) & 7;
    const CycDispatchRecord* rec = &cyc_native_data.variant[variant][bank][window];
    const unsigned off = pc & 0xFFF;
    if (offset)
        *offset = off;
    if (off >= 0xFFE) {
        // The instruction runs into the next window: its bytes there must be
        // the ones the translation folded in.
        const CycBoundaryRecord& b = cyc_native_data.boundary[bank][window][off - 0xFFE];
        if (b.count) {
            if (b.count > sizeof b.expected)
                return nullptr;
            if (b.needs_next_bank && cyc_prg_bank_of(uint16_t(pc + 0x1000)) != bank + 1)
                return nullptr;
            if (cyc_run.code_overlay) {
                size_t size = 0;
                const uint8_t* live = cyc_prg_live_image(&size);
                if (!live || size < size_t(b.prg_offset) + b.count ||
                    std::memcmp(live + b.prg_offset, b.expected, b.count) != 0)
                    return nullptr;
            }
        }
    }
    return rec->entry_bitmap ? rec : nullptr;
}

bool cyc_native_entry(uint16_t pc)
{
    unsigned off;
    return entry_record(pc, &off) != nullptr;
}

void cyc_native_dispatch()
{
    while (!cyc_run.stop && !cyc_break_out && !cyc_cpu.jammed) {
        unsigned off = 0;
        const CycDispatchRecord* rec = entry_record(cyc_cpu.pc, &off);
        if (!rec || !rec->pages)
            return;
        const CycPageFn page = rec->pages[off >> 10];
        if (!page)
            return;
        // The page returns at the next address to run; a bank switch or a
        // jump into another page simply selects another record next pass.
        page();
    }
}

bool cyc_prg_guard(unsigned bank, unsigned offset)
{
    const uint64_t timing = cyc_guard_time_begin();
    size_t live_size = 0, pristine_size = 0;
    const uint8_t* live = cyc_prg_live_image(&live_size);
    const uint8_t* pristine = cyc_prg_pristine_image(&pristine_size);
    if (!live || !pristine || live_size != CYC_NATIVE_PRG_SIZE || pristine_size != CYC_NATIVE_PRG_SIZE)
        return cyc_guard_time_end(timing, false, false);
    const uint32_t start = bank * 4096u + (offset & ~0x3FFu);
    if (bank >= CYC_NATIVE_BANKS || start >= CYC_NATIVE_PRG_SIZE)
        return cyc_guard_time_end(timing, false, false);
    const unsigned chunk = start >> 10;
    GuardCache& cache = guard_cache[chunk];
    if (cache.stamp == cyc_run.rom_loads)
        return cyc_guard_time_end(timing, cache.ok, false);

    // Two bytes past the chunk hold the operands of an instruction that
    // starts at its end; the bank's end cuts them off.
    uint32_t end = bank * 4096u + 4096u;
    if (start + 1026 < end)
        end = start + 1026;
    if (end > CYC_NATIVE_PRG_SIZE)
        end = CYC_NATIVE_PRG_SIZE;
    const uint8_t* mask = cyc_native_data.code_mask;
    uint64_t hash = CYC_FNV64_BASIS;
    bool same = true;
    for (uint32_t i = start; i < end; i++) {
        if (!((mask[i >> 3] >> (i & 7)) & 1))
            continue;
        if (pristine[i] != live[i])
            same = false;
        hash = (hash ^ pristine[i]) * CYC_FNV64_PRIME;
    }
    cache.ok = same && hash == cyc_native_data.chunk_hash[chunk];
    cache.stamp = cyc_run.rom_loads;
    return cyc_guard_time_end(timing, cache.ok, true);
}

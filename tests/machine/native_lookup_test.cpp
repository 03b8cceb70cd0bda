// Dispatch lookup: the variant table chosen by the overlay flags and the PC
// histogram, banks outside the table, the boundary records of instructions
// that run into the next window, and the PRG guard that checks translated
// bytes under a code overlay.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "generic_page.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine_helpers.h"

using namespace machine_test;
using namespace native_test;

namespace {

// 128 KB of MMC1 program whose bytes differ from place to place.
std::vector<uint8_t> mmc1_image()
{
    std::vector<uint8_t> prg(0x20000);
    for (size_t i = 0; i < prg.size(); i++)
        prg[i] = uint8_t(i * 7 + (i >> 8));
    return ines_image(prg, 1, true);
}

uint8_t bitmap[512];
const CycPageFn pages[4][4] = {};

// One record per variant for every bank and window, told apart by address.
CycDispatchRecord records[4][CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS];
CycBoundaryRecord boundary[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS][2];
uint8_t mask[CYC_NATIVE_PRG_SIZE / 8];
uint64_t hashes[CYC_NATIVE_CHUNKS];

CycNativeTables test_tables()
{
    std::memset(bitmap, 0xFF, sizeof bitmap);
    for (unsigned v = 0; v < 4; v++)
        for (auto& bank : records[v])
            for (CycDispatchRecord& r : bank)
                r = CycDispatchRecord{bitmap, pages[v]};
    std::memset(boundary, 0, sizeof boundary);
    std::memset(mask, 0, sizeof mask);
    for (uint64_t& h : hashes)
        h = CYC_FNV64_BASIS;
    return CycNativeTables{{records[0], records[1], records[2], records[3]}, boundary, mask, hashes};
}

void set_mask(uint32_t offset)
{
    mask[offset >> 3] |= uint8_t(1u << (offset & 7));
}

// The hash the translation would store for a chunk: FNV-1a 64 of the masked
// bytes of the image from the chunk's start up to 1026 bytes or the bank's end.
uint64_t chunk_hash(const uint8_t* prg, unsigned chunk)
{
    const uint32_t start = chunk * 1024u, bank_end = (start & ~0xFFFu) + 0x1000;
    const uint32_t end = start + 1026 < bank_end ? start + 1026 : bank_end;
    uint64_t h = CYC_FNV64_BASIS;
    for (uint32_t i = start; i < end; i++)
        if ((mask[i >> 3] >> (i & 7)) & 1)
            h = (h ^ prg[i]) * CYC_FNV64_PRIME;
    return h;
}

struct OverlayScope
{
    OverlayScope() { cyc_run.code_overlay = 1; }
    ~OverlayScope() { cyc_run.code_overlay = 0; }
};

} // namespace

TEST(NativeLookup, VariantFollowsTheOverlayFlagsAndThePcHistogram)
{
    TablesScope scope(test_tables());
    ASSERT_TRUE(boot(mmc1_image()));
    const uint32_t saved_hist = cyc_span.pc_hist_on;
    struct Case
    {
        uint8_t data_overlay, code_overlay;
        uint32_t hist;
        unsigned variant;
    };
    const Case cases[] = {
        {0, 0, 0, CYC_VARIANT_STOCK},     {1, 0, 0, CYC_VARIANT_OVERLAY}, {0, 1, 0, CYC_VARIANT_OVERLAY},
        {0, 0, 1, CYC_VARIANT_HISTOGRAM}, {1, 1, 1, CYC_VARIANT_OVERLAY_HISTOGRAM},
    };
    for (const Case& c : cases) {
        cyc_run.data_overlay = c.data_overlay;
        cyc_run.code_overlay = c.code_overlay;
        cyc_span.pc_hist_on = c.hist;
        unsigned off = 0;
        const CycDispatchRecord* rec = cyc_native_lookup(0xC123, &off);
        EXPECT_EQ(rec, &records[c.variant][28][4]) << "variant " << c.variant;
        EXPECT_EQ(off, 0x123u);
    }
    cyc_run.data_overlay = 0;
    cyc_run.code_overlay = 0;
    cyc_span.pc_hist_on = saved_hist;
}

TEST(NativeLookup, BanksOutsideTheTableAndNonRomWindowsHaveNoRecord)
{
    TablesScope scope(test_tables());
    // UxROM with 256 KB: 16 KB bank 8 is 4 KB banks 32-35, past the table.
    std::vector<uint8_t> prg(0x40000, 0xEA);
    ASSERT_TRUE(boot(ines_image(prg, 2, true)));
    cyc_cart_prg_16k(0, 8);
    EXPECT_EQ(cyc_prg_bank_of(0x8000), 32u);
    EXPECT_EQ(cyc_native_lookup(0x8000, nullptr), nullptr);
    EXPECT_FALSE(cyc_native_entry(0x8000));
    cyc_cart_prg_16k(0, 7);
    EXPECT_NE(cyc_native_lookup(0x8000, nullptr), nullptr);
    // Below $8000 and in an open-bus window there is no ROM bank.
    EXPECT_GE(cyc_prg_bank_of(0x6000), 32u);
    cyc_cart_set_prg_page(1, CYC_PRG_OPEN_BUS);
    EXPECT_GE(cyc_prg_bank_of(0x9000), 32u);
    EXPECT_FALSE(cyc_native_entry(0x9000));
    // An empty record (null bitmap) is none either.
    records[0][28][4].entry_bitmap = nullptr;
    EXPECT_EQ(cyc_native_lookup(0xC000, nullptr), nullptr);
}

TEST(NativeLookup, EntryBitMarksTheInstructionStartsAndAQuarterWithoutPageIsLeft)
{
    TablesScope scope(test_tables());
    ASSERT_TRUE(boot(mmc1_image()));
    std::memset(bitmap, 0, sizeof bitmap);
    bitmap[0x123 >> 3] |= 1u << (0x123 & 7);
    EXPECT_TRUE(cyc_native_entry(0xC123));
    EXPECT_FALSE(cyc_native_entry(0xC124));
    EXPECT_FALSE(cyc_native_entry(0x4123)); // not program ROM
    // The record's quarter has no page function: the dispatcher returns and
    // the slice goes to the interpreter.
    cyc_cpu.pc = 0xC123;
    cyc_native_dispatch();
    EXPECT_EQ(cyc_cpu.pc, 0xC123);
}

TEST(NativeLookup, BoundaryRecordChecksTheNextWindowsBank)
{
    TablesScope scope(test_tables());
    ASSERT_TRUE(boot(mmc1_image()));
    // $BFFF in window 3 runs into window 4, which holds the fixed bank 28.
    CycBoundaryRecord& b = boundary[27][3][1];
    b = CycBoundaryRecord{0x1C000, 1, 1, {0, 0}};
    cyc_cart_prg_16k(0, 6); // window 3 = bank 27: the next window maps bank 28
    EXPECT_NE(cyc_native_lookup(0xBFFF, nullptr), nullptr);
    cyc_cart_prg_16k(0, 5); // window 3 = bank 23
    b = boundary[27][3][1];
    boundary[23][3][1] = CycBoundaryRecord{0x1C000, 1, 1, {0, 0}};
    EXPECT_EQ(cyc_native_lookup(0xBFFF, nullptr), nullptr);
    // $BFFE has its own record, empty: nothing to check.
    EXPECT_NE(cyc_native_lookup(0xBFFE, nullptr), nullptr);
    // Without the next-bank condition the record only names the byte.
    boundary[23][3][1].needs_next_bank = 0;
    EXPECT_NE(cyc_native_lookup(0xBFFF, nullptr), nullptr);
}

TEST(NativeLookup, BoundaryBytesAreComparedUnderTheCodeOverlay)
{
    TablesScope scope(test_tables());
    ASSERT_TRUE(boot(mmc1_image()));
    size_t size = 0;
    const uint8_t* live = cyc_prg_live_image(&size);
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(size, CYC_NATIVE_PRG_SIZE);
    cyc_cart_prg_16k(0, 6);
    boundary[27][3][1] = CycBoundaryRecord{0x1C000, 1, 0, {uint8_t(live[0x1C000] ^ 1), 0}};
    // Without the overlay the byte is taken as compiled.
    EXPECT_NE(cyc_native_lookup(0xBFFF, nullptr), nullptr);
    OverlayScope overlay;
    EXPECT_EQ(cyc_native_lookup(0xBFFF, nullptr), nullptr);
    boundary[27][3][1].expected[0] = live[0x1C000];
    EXPECT_NE(cyc_native_lookup(0xBFFF, nullptr), nullptr);
    // A record reaching past the image is refused.
    boundary[27][3][1].prg_offset = CYC_NATIVE_PRG_SIZE - 1;
    boundary[27][3][1].count = 2;
    EXPECT_EQ(cyc_native_lookup(0xBFFF, nullptr), nullptr);
}

TEST(NativeLookup, LiveImageExistsOnlyForTheOverlayBoardsAndTheGuardWantsThe128KbImage)
{
    ASSERT_TRUE(boot(mmc1_image()));
    EXPECT_TRUE(cyc_native_image_ok());
    Prg32 prg;
    ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false)));
    size_t size = 0;
    EXPECT_NE(cyc_prg_live_image(&size), nullptr);
    EXPECT_EQ(size, 0x8000u);
    EXPECT_FALSE(cyc_native_image_ok()); // not the size of the translated image
    std::vector<uint8_t> uxrom(0x20000, 0xEA);
    ASSERT_TRUE(boot(ines_image(uxrom, 2, true)));
    EXPECT_EQ(cyc_prg_live_image(&size), nullptr);
    EXPECT_FALSE(cyc_native_image_ok());
}

TEST(NativeLookup, PrgGuardHashesTheMaskedBytesOfEachChunkOncePerLoad)
{
    TablesScope scope(test_tables());
    const std::vector<uint8_t> image = mmc1_image();
    const uint8_t* prg = image.data() + 16;
    // Chunk 4 (bank 1, quarter 0) has code and, two bytes past its end, the
    // operand of an instruction that starts at its end; chunk 7 (bank 1,
    // quarter 3) has code at the bank's last byte, whose overhang into bank 2
    // the bank's end cuts off; chunk 10 has none.
    for (uint32_t o = 0x1010; o < 0x1020; o++)
        set_mask(o);
    set_mask(0x1401);
    set_mask(0x1FFF);
    set_mask(0x2000);
    hashes[4] = chunk_hash(prg, 4);
    hashes[5] = chunk_hash(prg, 5);
    hashes[7] = chunk_hash(prg, 7);
    hashes[8] = chunk_hash(prg, 8);
    ASSERT_TRUE(boot(image));

    CycPrgGuardStats s0, s1;
    cyc_prg_guard_stats(&s0);
    EXPECT_TRUE(cyc_prg_guard(1, 0x010));
    EXPECT_TRUE(cyc_prg_guard(1, 0x3FF)); // the same chunk: from the cache
    EXPECT_TRUE(cyc_prg_guard(1, 0xC00));
    EXPECT_TRUE(cyc_prg_guard(2, 0x800)); // no masked byte: the hash of nothing
    cyc_prg_guard_stats(&s1);
    EXPECT_EQ(s1.calls - s0.calls, 4u);
    EXPECT_EQ(s1.rechecks - s0.rechecks, 3u);
    EXPECT_EQ(s1.rejected, s0.rejected);

    // The next load checks again. A hash made without the overhang byte, a
    // changed live byte under the mask, or a chunk without code whose stored
    // hash is not the hash of nothing are refused; a changed byte outside the
    // mask is not.
    ASSERT_TRUE(boot(image));
    uint64_t without = CYC_FNV64_BASIS;
    for (uint32_t o = 0x1010; o < 0x1020; o++)
        without = (without ^ prg[o]) * CYC_FNV64_PRIME;
    hashes[4] = without;
    hashes[10] = CYC_FNV64_BASIS ^ 1;
    cyc_cart.prg[0x1500] ^= 0xFF;
    cyc_cart.prg[0x1FFF] ^= 0xFF;
    EXPECT_FALSE(cyc_prg_guard(1, 0x000));
    EXPECT_FALSE(cyc_prg_guard(1, 0xC00));
    EXPECT_FALSE(cyc_prg_guard(2, 0x800));
    EXPECT_TRUE(cyc_prg_guard(1, 0x400));
    cyc_cart.prg[0x1FFF] ^= 0xFF;
    EXPECT_FALSE(cyc_prg_guard(1, 0xC00)); // cached until the next load
    cyc_prg_guard_stats(&s0);
    EXPECT_EQ(s0.rejected - s1.rejected, 4u);
    EXPECT_FALSE(cyc_prg_guard(32, 0x000)); // past the image
}

TEST(NativeLookup, GuardRejectionTurnsOffEntryOnlyForThatChunk)
{
    TablesScope scope(test_tables());
    const std::vector<uint8_t> image = mmc1_image();
    const uint8_t* prg = image.data() + 16;
    set_mask(0x1C010);
    set_mask(0x1C410);
    hashes[0x1C000 >> 10] = chunk_hash(prg, 0x1C000 >> 10);
    hashes[0x1C400 >> 10] = chunk_hash(prg, 0x1C400 >> 10);
    ASSERT_TRUE(boot(image));
    cyc_cart.prg[0x1C010] ^= 1; // the live image differs in the first chunk only
    EXPECT_TRUE(cyc_native_entry(0xC010)); // no overlay: no guard
    OverlayScope overlay;
    EXPECT_FALSE(cyc_native_entry(0xC010));
    EXPECT_TRUE(cyc_native_entry(0xC410));
}

// The window bits answer "no code" only where the build's own tables have no
// record with an entry bitmap, in every variant and for every mapped bank; a
// test's own tables are always left to the lookup.
TEST(NativeLookup, WindowBitsAgreeWithTheLookup)
{
    std::vector<uint8_t> prg(0x20000, 0xEA);
    ASSERT_TRUE(boot(ines_image(prg, 2, true)));
    const uint32_t saved_hist = cyc_span.pc_hist_on;
    for (unsigned variant = 0; variant < 4; variant++) {
        cyc_run.data_overlay = (variant & CYC_VARIANT_OVERLAY) ? 1 : 0;
        cyc_span.pc_hist_on = (variant & CYC_VARIANT_HISTOGRAM) ? 1 : 0;
        ASSERT_EQ(cyc_native_variant(), variant);
        for (unsigned bank = 0; bank < 8; bank++) {
            cyc_cart_prg_16k(0, uint8_t(bank));
            for (uint32_t pc = 0x8000; pc < 0xC000; pc += 0x0FFF) {
                const bool found = cyc_native_lookup(uint16_t(pc), nullptr) != nullptr;
                EXPECT_TRUE(cyc_native_may_enter(uint16_t(pc)) || !found) << "variant " << variant << " pc " << pc;
            }
        }
    }
    // Outside program ROM nothing can be entered.
    EXPECT_FALSE(cyc_native_may_enter(0x6000));
    cyc_cart_set_prg_page(1, CYC_PRG_OPEN_BUS);
    EXPECT_FALSE(cyc_native_may_enter(0x9000));
    {
        TablesScope scope(test_tables());
        EXPECT_TRUE(cyc_native_may_enter(0xC000));
        std::memset(records, 0, sizeof records);
        EXPECT_TRUE(cyc_native_may_enter(0xC000)); // asked of the lookup, not of the bits
        EXPECT_EQ(cyc_native_lookup(0xC000, nullptr), nullptr);
    }
    cyc_run.data_overlay = 0;
    cyc_span.pc_hist_on = saved_hist;
}

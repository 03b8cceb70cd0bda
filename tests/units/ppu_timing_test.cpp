// Frame timing of the native engine: the odd-frame skip, extra scanlines, the
// mid-frame event, deadlines and span budgets, the A12 patterns the board sees
// and the MMC3 IRQ prediction built from them.
#include "ppu_fixture.h"

using ppu_test::Ppu;

namespace {

constexpr uint64_t k_frame = 89342;

class Timing : public Ppu {
public:
    void TearDown() override { cyc_set_region(0); }

    // The start of each of the next `count` frames.
    std::vector<uint64_t> frame_starts(unsigned count)
    {
        std::vector<uint64_t> starts;
        for (unsigned i = 0; i < count; i++) {
            uint64_t start = nat().frame_start;
            run_to(start + ppu_frame_dots(nat().frame_extra_lines) + 1);
            starts.push_back(nat().frame_start);
        }
        return starts;
    }
};

}  // namespace

TEST_F(Timing, OddFramesWithRenderingAreOneDotShort)
{
    write(10, 0x2001, 0x08);
    std::vector<uint64_t> s = frame_starts(5);
    EXPECT_EQ(s[0], k_frame);
    EXPECT_EQ(s[1] - s[0], k_frame - 1) << "the odd frame after an even one skips a dot";
    EXPECT_EQ(s[2] - s[1], k_frame);
    EXPECT_EQ(s[3] - s[2], k_frame - 1);

    power_on(0);  // rendering off: every frame is whole
    s = frame_starts(4);
    for (unsigned i = 1; i < s.size(); i++)
        EXPECT_EQ(s[i] - s[i - 1], k_frame);

    ASSERT_TRUE(cyc_set_region(1));  // PAL never skips
    power_on(0);
    write(10, 0x2001, 0x08);
    s = frame_starts(4);
    for (unsigned i = 1; i < s.size(); i++)
        EXPECT_EQ(s[i] - s[i - 1], 312u * 341);
}

TEST_F(Timing, ExtraScanlinesDelayVblankFromTheEndOfLine240)
{
    power_on(0, 2, 2);  // UxROM takes extra scanlines
    ASSERT_TRUE(cyc_set_extra_scanlines(10));
    // Set before line 240 ended: this frame already has them.
    run_to(82181 + 3409);  // the last dot of the tenth extra line is next
    EXPECT_EQ(regs().vblank, 0);
    EXPECT_EQ(regs().scanline, 240);
    EXPECT_EQ(cyc_machine.extra_active, 1);
    EXPECT_EQ(cyc_machine.extra_line, 10);
    run_to(82182 + 3410);
    EXPECT_EQ(regs().vblank, 0);
    EXPECT_EQ(cyc_machine.extra_active, 0);
    run_to(82182 + 3411);
    EXPECT_EQ(regs().vblank, 1);
    EXPECT_EQ(regs().scanline, 241);
    EXPECT_EQ(cyc_machine.extra_active, 0);
    EXPECT_EQ(nat().frame_extra_lines, 10);

    // Set after line 240 of this frame: it counts from the next frame on.
    power_on(0, 2, 2);
    run_to(82181 + 100);
    ASSERT_TRUE(cyc_set_extra_scanlines(4));
    uint64_t frame1 = k_frame;
    run_to(frame1);
    EXPECT_EQ(nat().frame_start, frame1) << "this frame kept its length";
    run_to(frame1 + 82182 + 4 * 341);
    EXPECT_EQ(regs().vblank, 0);
    run_to(frame1 + 82182 + 4 * 341 + 1);
    EXPECT_EQ(regs().vblank, 1);
}

TEST_F(Timing, MidFrameEventRaisesStopAtTheStartOfItsLine)
{
    cyc_ppu_set_mid_frame_line(240);
    cyc_run.stop = 0;
    cyc_run.mid_frame_event = 0;
    cyc_ppu_refresh_deadline();
    EXPECT_EQ(cyc_ppu_next_deadline_dot(), 240u * 341);
    run_to(240u * 341);
    EXPECT_EQ(cyc_run.mid_frame_event, 0);
    run_to(240u * 341 + 1);
    EXPECT_EQ(cyc_run.mid_frame_event, 1);
    EXPECT_EQ(cyc_run.stop, 1);
    cyc_ppu_set_mid_frame_line(-1);
    EXPECT_EQ(cyc_ppu_next_deadline_dot(), 82182u);
}

TEST_F(Timing, DeadlinesAndTheSpanBudget)
{
    // Power-on: vblank is the first thing anyone could see.
    EXPECT_EQ(cyc_ppu_next_deadline_dot(), 82182u);
    at_cycle(0);
    EXPECT_EQ(cyc_ppu_span_budget(), (cyc_ppu_tick_of_dot(82182) + 1 - 2) / 12);
    EXPECT_EQ(cyc_ppu_span_stop_reason(), 6u);

    // A write drops the cached deadline; its delayed effects become deadlines.
    write(100, 0x2001, 0x08);
    EXPECT_EQ(cyc_ppu_deadline, 0u);
    uint64_t now = nat().dot_clock;
    EXPECT_EQ(cyc_ppu_next_deadline_dot(), now + 1) << "emphasis lands on the next dot";
    at_cycle(100);
    EXPECT_EQ(cyc_ppu_span_budget(), 1u);
    at_cycle(101);
    EXPECT_EQ(cyc_ppu_span_budget(), 0u) << "too close for a span";
    EXPECT_EQ(cyc_ppu_span_stop_reason(), 3u);

    // The service lands the effects and stores the next deadline as a master time.
    cyc_ppu_service(cyc_ppu_tick_of_dot(now + 5) + 1);
    EXPECT_EQ(regs().show_bg, 1);
    EXPECT_EQ(regs().eval_bg, 1);
    EXPECT_EQ(cyc_ppu_deadline, cyc_ppu_tick_of_dot(82182) + 1);

    // The pre-render line's dot 1 comes next once vblank has begun.
    run_to(82183);
    EXPECT_EQ(cyc_ppu_next_deadline_dot(), 261u * 341 + 1);
}

TEST_F(Timing, A12PatternsKeepOnlyEdgesTheBoardCanSee)
{
    // Background at $0000, sprites at $1000: one rise, a dot after the first
    // sprite pattern fetch puts its address out.
    const CycPpuA12Pattern* p = cyc_ppu_a12_pattern(0, 0, 0xFF);
    ASSERT_EQ(p->count, 3);
    EXPECT_EQ(p->seg[0].start, 0);
    EXPECT_EQ(p->seg[0].level, 0);
    EXPECT_EQ(p->seg[1].start, 262);
    EXPECT_EQ(p->seg[1].level, 1);
    EXPECT_EQ(p->seg[2].start, 322);
    EXPECT_EQ(p->seg[2].level, 0);

    // Background at $1000, sprites at $0000: high from dot 0, low for the sprite fetches.
    p = cyc_ppu_a12_pattern(0, 1, 0x00);
    const uint16_t starts[] = {0, 258, 326, 338};
    const uint8_t levels[] = {1, 0, 1, 0};
    ASSERT_EQ(p->count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p->seg[i].start, starts[i]);
        EXPECT_EQ(p->seg[i].level, levels[i]);
    }

    // The first line of a frame begins at dot 1; no key outgrows its table.
    EXPECT_EQ(cyc_ppu_a12_pattern(1, 0, 0xFF)->seg[0].start, 1);
    for (unsigned f = 0; f < 2; f++)
        for (unsigned b = 0; b < 2; b++)
            for (unsigned s = 0; s < 256; s++) {
                const CycPpuA12Pattern* q = cyc_ppu_a12_pattern(f, b, s);
                ASSERT_LE(q->count, CYC_PPU_A12_SEGMENTS);
                for (unsigned i = 1; i < q->count; i++)
                    ASSERT_NE(q->seg[i].level, q->seg[i - 1].level) << f << b << s;
            }
}

TEST_F(Timing, Mmc3IrqIsPredictedAtTheRiseThatEmptiesTheCounter)
{
    // An MMC3-shaped board: the PPU reads only the counter fields.
    cyc_cart.mapper = 4;
    cyc_cart.watches_ppu_addr = 1;
    cyc_cart.board.irq_latch = 3;
    cyc_cart.board.irq_reload = 1;
    cyc_cart.board.irq_enable = 1;
    cyc_cart.board.a12_low_cycle = 0;
    write(10, 0x2000, 0x08);  // sprites at $1000
    write(11, 0x2001, 0x18);
    run_to(nat().dot_clock + 4);
    cyc_ppu_drop_irq_prediction();
    // Rises at dot 262 of lines 0, 1, 2, 3: reload to 3, then 2, 1, 0.
    uint64_t expect = 3 * 341 + 262;
    EXPECT_EQ(cyc_ppu_next_deadline_dot(), expect);
    EXPECT_EQ(cyc_ppu_rt.irq_dot, expect);
    EXPECT_EQ(cyc_ppu_rt.count.irq_predictions, 1u);

    // Writes to the IRQ registers drop it; $6000-$7FFF neither syncs nor drops.
    uint64_t syncs = cyc_ppu_rt.count.cart_syncs;
    at_cycle(20);
    cyc_ppu_cart_write_sync(0x6000, false);
    cyc_ppu_cart_write_sync(0x6000, true);
    EXPECT_EQ(cyc_ppu_rt.count.cart_syncs, syncs);
    EXPECT_EQ(cyc_ppu_rt.irq_valid, 1);
    cyc_ppu_cart_write_sync(0xA000, true);
    EXPECT_EQ(cyc_ppu_rt.irq_valid, 1) << "mirroring is no IRQ register";
    cyc_ppu_cart_write_sync(0xE000, false);
    EXPECT_EQ(cyc_ppu_rt.count.cart_syncs, syncs + 1);
    cyc_ppu_cart_write_sync(0xE000, true);
    EXPECT_EQ(cyc_ppu_rt.irq_valid, 0);
    EXPECT_EQ(cyc_ppu_deadline, 0u);

    // With the IRQ disabled nothing is predicted.
    cyc_cart.board.irq_enable = 0;
    cyc_ppu_predict_irq();
    EXPECT_EQ(cyc_ppu_rt.irq_dot, CYC_PPU_NONE);
}

TEST_F(Timing, BoardRegistersInThe6000WindowCatchThePpuUp)
{
    // Boards whose $6000-$7FFF writes change CHR banks are caught up first;
    // PRG-RAM writes on other boards are not.
    const struct {
        unsigned mapper;
        uint16_t addr;
        bool syncs;
    } rows[] = {{80, 0x7EF0, true}, {82, 0x7EF2, true}, {207, 0x7EF1, true}, {552, 0x7EF4, true},
                {16, 0x6000, true}, {184, 0x6000, true}, {4, 0x6000, false}, {69, 0x7000, false}};
    for (const auto& r : rows) {
        cyc_cart.mapper = uint16_t(r.mapper);
        uint64_t before = cyc_ppu_rt.count.cart_syncs;
        at_cycle(20);
        cyc_ppu_cart_write_sync(r.addr, false);
        EXPECT_EQ(cyc_ppu_rt.count.cart_syncs, before + (r.syncs ? 1 : 0)) << r.mapper;
    }
}

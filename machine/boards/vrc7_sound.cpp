// The VRC7's sound: its FM core at the chip's native rate (one sample per 36
// CPU cycles), the sound-reset bit of $E000, and the rebuild of the core from
// the register mirror after a state load.
#include <cstring>

#include "machine/cart_internal.h"
#include "machine/fm_synth.h"

namespace {

constexpr int kClock = 3579545;
constexpr int kRate = 49716;
constexpr uint64_t kPhaseStep = 39374995;
constexpr uint64_t kPhaseWrap = 1417500000;

CycFmCore* core = nullptr;

// The chip as the VRC7 wires it: its own instrument set, six channels, no rhythm.
void configure(CycFmCore* c, uint32_t pm_phase)
{
    cyc_fm_set_chip_type(c, 1);
    cyc_fm_reset(c);
    cyc_fm_load_patch_set(c, 1);
    cyc_fm_set_mask(c, 0x3FC0);
    c->inp_step = c->out_step;
    c->pm_phase = pm_phase;
}

}  // namespace

bool cyc_vrc7_core_ready()
{
    if (core)
        return true;
    core = cyc_fm_create(kClock, kRate);
    return core != nullptr;
}

CycFmCore* cyc_vrc7_core() { return core; }

void cyc_vrc7_reset(bool recreate)
{
    CycCartBoardBlock& b = cyc_cart.board;
    uint32_t pm = 0;
    if (recreate) {
        if (cyc_cart.mapper == 85) {
            // A core that cannot be replaced keeps serving: the load made sure one exists.
            CycFmCore* fresh = cyc_fm_create(kClock, kRate);
            if (fresh) {
                cyc_fm_free(core);
                core = fresh;
            } else if (core) {
                pm = core->pm_phase;
            }
        } else {
            cyc_fm_free(core);
            core = nullptr;
        }
    } else if (core) {
        pm = core->pm_phase;
    }
    if (core)
        configure(core, pm);
    b.vrc7_sample = 0;
    std::memset(b.vrc7_regs, 0, sizeof b.vrc7_regs);
    b.vrc7_address = 0;
}

void cyc_vrc7_core_write(uint8_t reg, uint8_t value)
{
    if (core)
        cyc_fm_write(core, reg, value);
}

void cyc_vrc7_sound_m2()
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (cyc_cart.header.submapper == 1)
        return;  // this board has no sound chip fitted
    b.vrc7_phase += kPhaseStep;
    if (b.vrc7_phase <= kPhaseWrap - 1)
        return;
    b.vrc7_phase -= kPhaseWrap;
    if (!core)
        return;
    bool held = (b.ctrl & 0x40) != 0;
    if (held) {
        core->am_phase = 0;
        core->am_offset = 0;
    }
    int16_t v = cyc_fm_calc(core);
    b.vrc7_sample = (held || (b.vrc7_regs[0x0F] & 4)) ? int16_t(0) : v;
}

void cyc_cart_vrc7_restore()
{
    if (cyc_cart.mapper != 85 || !core)
        return;
    // Envelopes and phases are not saved: rebuild the chip from its registers,
    // so held notes restart from key-on.
    CycCartBoardBlock& b = cyc_cart.board;
    configure(core, core->pm_phase);
    for (unsigned r = 0; r < 64; ++r)
        if (cyc_vrc7_sound_register(uint8_t(r)))
            cyc_fm_write(core, r, b.vrc7_regs[r]);
}

void cyc_vrc7_fold_core(uint64_t* w)
{
    if (!core)
        return;
    for (int16_t v : core->ch_out)
        *w = *w * 131 + uint64_t(int64_t(v));
}

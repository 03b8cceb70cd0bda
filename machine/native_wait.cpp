// The native wait: an idle loop that jumps to itself until an interrupt
// arrives is skipped in bulk. Instead of running the 3-cycle JMP thousands of
// times on the clock, the passes that fit before the next device event are
// paid to every device at once as one native span; the game's own loop then
// runs the last pass on the full clock, so the event and the interrupt land
// on the cycle they would have landed on.
#include <cstdio>
#include <cstdlib>

#include "machine/core.h"
#include "machine/machine.h"
#include "machine/native_internal.h"

namespace {

constexpr int KINDS = 3;
constexpr int SLOTS = 11;

const char* const KIND_NAMES[KINDS] = {"jump", "poll", "copy"};
// Only these decline slots can be counted in this system.
const char* const SLOT_NAMES[SLOTS] = {
    nullptr, "pc_bounds", "intervals_disabled", nullptr, "trace", nullptr, nullptr, "interrupt_pending",
    nullptr, nullptr, nullptr,
};

enum : int
{
    DECLINE_NONE = 0,
    DECLINE_PC_BOUNDS = 1,
    DECLINE_INTERVALS_DISABLED = 2,
    DECLINE_TRACE = 4,
    DECLINE_INTERRUPT_PENDING = 7,
};

// Process-wide; power-on does not reset them.
struct WaitCounters
{
    uint64_t cycles;
    uint64_t iterations;
    uint64_t spans;
    uint64_t attempts[KINDS];
    uint64_t entries[KINDS];
    uint64_t declines[KINDS][SLOTS];
};
WaitCounters wait;

// The wait switch: on, and nothing in this system turns it off.
constexpr bool WAIT_ACTIVE = true;

inline bool interrupt_pending()
{
    return cyc_cpu.nmi_pending || cyc_cpu.irq_pending || cyc_cpu.reset_pending;
}

void summary_at_exit()
{
    cyc_wait_exit_summary();
}

} // namespace

int cyc_wait_decline(int kind, uint16_t pc, uint8_t max_low, bool reads_ram)
{
    (void)reads_ram;
    int slot = DECLINE_NONE;
    if (pc < 0x8000 || (pc & 0xFF) > max_low)
        slot = DECLINE_PC_BOUNDS; // the loop instruction would cross a page
    else if (!cyc_span.fast_on)
        slot = DECLINE_INTERVALS_DISABLED;
    else if (cyc_trace_switch)
        slot = DECLINE_TRACE;
    else if (interrupt_pending())
        slot = DECLINE_INTERRUPT_PENDING;
    if (slot != DECLINE_NONE && kind >= 0 && kind < KINDS)
        wait.declines[kind][slot]++;
    return slot;
}

void cyc_native_wait(uint16_t pc, uint8_t last_operand)
{
    if (!wait.attempts[CYC_WAIT_JUMP] && !wait.attempts[CYC_WAIT_POLL] && !wait.attempts[CYC_WAIT_COPY])
        std::atexit(summary_at_exit);
    wait.attempts[CYC_WAIT_JUMP]++;
    if (cyc_wait_decline(CYC_WAIT_JUMP, pc, 0xFD, false) != DECLINE_NONE)
        return;
    wait.entries[CYC_WAIT_JUMP]++;
    cyc_span_flush();
    while (!cyc_run.stop) {
        if (interrupt_pending())
            return;
        const unsigned n = cyc_span_budget_now() / 3;
        if (n == 0)
            return;
        // n whole passes, ending as if the loop's last cycle (the read of the
        // target's high byte) had just run.
        cyc_span.counter = n * 3;
        cyc_span_note(uint16_t(pc + 2), last_operand, CYC_SPAN_LAST_READ, 1);
        cyc_span_flush();
        wait.spans++;
        wait.cycles += 3ull * n;
        wait.iterations += n;
    }
}

void cyc_wait_stats_snapshot(CycWaitStats* out)
{
    if (!out)
        return;
    out->built = 1;
    out->active = WAIT_ACTIVE ? 1 : 0;
    out->cycles = wait.cycles;
    out->iterations = wait.iterations;
    out->spans = wait.spans;
    out->attempts = wait.attempts[0] + wait.attempts[1] + wait.attempts[2];
    out->entries = wait.entries[0] + wait.entries[1] + wait.entries[2];
}

void cyc_wait_report()
{
    typedef unsigned long long ull;
    cyc_hr_printf("HR_wait built=1 active=%u cycles=%llu iterations=%llu spans=%llu\n", WAIT_ACTIVE ? 1u : 0u,
                  ull(wait.cycles), ull(wait.iterations), ull(wait.spans));
    for (int k = 0; k < KINDS; k++) {
        cyc_hr_printf("HR_wait_%s attempts=%llu entries=%llu", KIND_NAMES[k], ull(wait.attempts[k]),
                      ull(wait.entries[k]));
        for (int s = 0; s < SLOTS; s++)
            if (wait.declines[k][s] && SLOT_NAMES[s])
                cyc_hr_printf(" decline_%s=%llu", SLOT_NAMES[s], ull(wait.declines[k][s]));
        cyc_hr_printf("\n");
    }
}

void cyc_wait_exit_summary()
{
    if (!std::getenv("VURUDOVE_WAIT_REPORT"))
        return;
    typedef unsigned long long ull;
    std::fprintf(stderr,
                 "native_wait: cycles=%llu iterations=%llu spans=%llu jump_attempts=%llu poll_attempts=%llu "
                 "copy_attempts=%llu jump_entries=%llu poll_entries=%llu copy_entries=%llu\n",
                 ull(wait.cycles), ull(wait.iterations), ull(wait.spans), ull(wait.attempts[0]),
                 ull(wait.attempts[1]), ull(wait.attempts[2]), ull(wait.entries[0]), ull(wait.entries[1]),
                 ull(wait.entries[2]));
}

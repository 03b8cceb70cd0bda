// Hook sites: the routines of the game that mod plugins may take over. The
// build declares the sites with a checksum of each routine's first bytes;
// validation matches the registered plugins to them at every game start, and
// the frame runner asks at each slice whether the PC stands on a site.
#include "runtime/mod_hooks.h"

#include "machine/machine.h"
#include "machine/native_internal.h"
#include "platform/checksum.h"
#include "runtime/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// This program declares no hook site.
CycHookSiteTable cyc_hook_site_table = {nullptr, 0};

bool cyc_hooks_armed = false;
// Address at which cyc_hooks_is_site answers false even if a site is declared there. No 16-bit PC
// equals -1, so that value blocks nothing.
int cyc_hooks_returned_site = -1;

namespace {

CycHookSiteStats *g_stats;  // one per declared site
unsigned g_stats_count;
uint64_t g_totals[3];       // calls, handled, content mismatches
// One bit per CPU address, 8192 bytes in all, so the test costs one lookup however many sites
// there are. $8003 is bit 3 of byte $1000.
uint8_t g_site_bits[65536 / 8];
bool g_valid;

bool site_bit(uint16_t pc)
{
    return (g_site_bits[pc >> 3] >> (pc & 7)) & 1;
}

}  // namespace

unsigned cyc_hooks_site_count()
{
    return cyc_hook_site_table.sites ? cyc_hook_site_table.count : 0;
}

// Arms the hooks only if the last validation passed, the table has sites and
// cyc_plugin_generation() is above 0. It reads g_valid, so cyc_hooks_validate must store its
// result before calling this.
void cyc_hooks_reset()
{
    if (g_valid && cyc_hooks_site_count() > 0 && cyc_plugin_generation() > 0) {
        cyc_hooks_armed = true;
        return;
    }
    cyc_hooks_returned_site = -1;
    cyc_hooks_armed = false;
}

// Rebuilds the counters and the site bitmap from nothing, then binds plugins by storing their
// indices in the stats of their sites. A problem turns the result false but does not end the loop,
// so one run also reports the problems of later plugins.
bool cyc_hooks_validate()
{
    const unsigned n = cyc_hooks_site_count();
    const CycHookSite *sites = cyc_hook_site_table.sites;
    std::free(g_stats);
    g_stats = n ? static_cast<CycHookSiteStats *>(std::calloc(n, sizeof(CycHookSiteStats))) : nullptr;
    // Stays 0 when the allocation fails, which keeps the loops over g_stats off a null pointer.
    g_stats_count = g_stats ? n : 0;
    std::memset(g_site_bits, 0, sizeof g_site_bits);
    std::memset(g_totals, 0, sizeof g_totals);
    bool result = true;
    if (n && !g_stats) {
        std::fputs("[cyc hooks] cannot allocate the hook-site counters\n", stderr);
        result = false;
    }
    for (unsigned s = 0; s < g_stats_count; ++s)
        g_site_bits[sites[s].address >> 3] |= uint8_t(1u << (sites[s].address & 7));

    const GameHooks *game = cyc_game_hooks();
    for (int i = 0; i < cyc_plugin_count(); ++i) {
        const char *name = nullptr;
        uint16_t at = 0;
        int enabled = 0;
        cyc_plugin_get(i, &name, &at, &enabled, nullptr);
        // A plugin the game refuses is not bound to a site, and it fails the validation only if it
        // is enabled.
        if (game && game->qualify_plugin && !game->qualify_plugin(game->user, name)) {
            if (enabled) {
                std::fprintf(stderr, "[cyc hooks] enabled plugin %s is not qualified for this image\n",
                             name ? name : "?");
                result = false;
            }
            continue;
        }
        bool counted = false;
        for (unsigned s = 0; s < g_stats_count; ++s) {
            const CycHookSite &site = sites[s];
            // A named site is matched by name alone, so a plugin with the right name but another
            // address still reaches the address check below.
            const bool match = site.name ? (name && std::strcmp(site.name, name) == 0) : site.address == at;
            if (!match)
                continue;
            if (site.address != at) {
                std::fprintf(stderr,
                             "[cyc hooks] plugin %s registered at $%04X, but game.toml declares that "
                             "site at $%04X\n",
                             name ? name : "?", unsigned(at), unsigned(site.address));
                result = false;
                continue;
            }
            CycHookSiteStats &st = g_stats[s];
            if (st.plugin_count >= CYC_SITE_PLUGINS_MAX) {
                std::fprintf(stderr, "[cyc hooks] more than %d plugins at site %s $%04X\n",
                             CYC_SITE_PLUGINS_MAX, site.name ? site.name : "", unsigned(site.address));
                result = false;
                continue;
            }
            st.plugins[st.plugin_count++] = i;
            counted = true;
        }
        // This holds for disabled plugins too: one that got past the qualification but was bound
        // to no site fails the validation.
        if (!counted) {
            std::fprintf(stderr,
                         "[cyc hooks] plugin %s registered at $%04X: this program declares no such "
                         "[[mod_function_hook]] site (game.toml)\n",
                         name ? name : "?", unsigned(at));
            result = false;
        }
    }
    g_valid = result;
    cyc_hooks_set_reset_callback(cyc_hooks_reset);
    cyc_hooks_reset();
    return result;
}

// A pending NMI, IRQ or reset makes the answer false, so no plugin takes over a routine while an
// interrupt waits.
bool cyc_hooks_is_site(uint16_t pc)
{
    return site_bit(pc) && int(pc) != cyc_hooks_returned_site && !cyc_cpu.nmi_pending &&
           !cyc_cpu.irq_pending && !cyc_cpu.reset_pending;
}

// Checks the bytes now readable at the site, so that a plugin does not replace different code at
// the same address. With byte_count 0 there is nothing to compare and the site passes; more than
// 16 bytes would overrun the buffer and are refused.
bool cyc_hooks_site_intact(const CycHookSite *site)
{
    if (!site || site->byte_count > 16)
        return false;
    if (site->byte_count == 0)
        return true;
    uint8_t bytes[16];
    for (unsigned i = 0; i < site->byte_count; ++i)
        if (!cyc_machine_peek(uint16_t(site->address + i), &bytes[i]))
            return false;
    return cyc_crc32(0, bytes, site->byte_count) == site->crc32;
}

void cyc_hooks_dispatch(uint16_t pc)
{
    const CycHookSite *sites = cyc_hook_site_table.sites;
    // The counters belong to the table of the last validation.
    const unsigned n = g_stats_count < cyc_hooks_site_count() ? g_stats_count : cyc_hooks_site_count();
    for (unsigned s = 0; s < n; ++s) {
        CycHookSiteStats &st = g_stats[s];
        if (sites[s].address != pc || st.plugin_count == 0)
            continue;
        if (!cyc_hooks_site_intact(&sites[s])) {
            st.content_mismatches++;
            g_totals[2]++;
            continue;
        }
        for (int k = 0; k < st.plugin_count; ++k) {
            int enabled = 0;
            CycPluginFn run = nullptr;
            // The enabled state is asked for at each call, so switching a plugin off needs no new
            // validation.
            if (!cyc_plugin_get(st.plugins[k], nullptr, nullptr, &enabled, &run) || !enabled || !run)
                continue;
            st.calls++;
            st.calls_this_frame++;
            g_totals[0]++;
            if (run(pc)) {
                st.handled++;
                st.handled_this_frame++;
                g_totals[1]++;
                // The plugin did the routine's work: return from it as its RTS
                // would, straight from the stack page without bus cycles.
                const uint8_t s_old = cyc_cpu.s;
                // The 6502 stack pointer names the next free slot, so the return address is at s+1
                // (low) and s+2 (high), and the casts wrap inside the stack page. JSR pushes the
                // address of its own last byte, hence the + 1 below. With s = $FB, $34 at $01FC
                // and $12 at $01FD, the PC becomes $1235 and s becomes $FD.
                const uint8_t lo = cyc_hw.ram[0x100 + uint8_t(s_old + 1)];
                const uint8_t hi = cyc_hw.ram[0x100 + uint8_t(s_old + 2)];
                cyc_cpu.s = uint8_t(s_old + 2);
                cyc_cpu.pc = uint16_t((hi << 8 | lo) + 1);
                if (cyc_observers.rts_observer)
                    cyc_observers.rts_observer();
                return;
            }
            // The plugin declined but moved the PC, so the plugins left for the old address no
            // longer apply.
            if (cyc_cpu.pc != pc)
                return;
        }
    }
}

void cyc_hooks_end_frame()
{
    for (unsigned s = 0; s < g_stats_count; ++s) {
        g_stats[s].calls_this_frame = 0;
        g_stats[s].handled_this_frame = 0;
    }
}

// A negative site asks for the totals; an index past the table gives zeros.
void cyc_hooks_site_stats(int site, uint64_t out[3])
{
    if (site < 0) {
        std::memcpy(out, g_totals, sizeof g_totals);
        return;
    }
    if (unsigned(site) < g_stats_count) {
        out[0] = g_stats[site].calls;
        out[1] = g_stats[site].handled;
        out[2] = g_stats[site].content_mismatches;
        return;
    }
    out[0] = out[1] = out[2] = 0;
}

// Mod hook sites, the plugin registry, isolated guest calls and the guest CPU
// view. A site is a routine of the game that plugins may take over; the frame
// runner asks at every slice whether the PC stands on one (machine/native_internal.h
// holds the entry points it calls).
#pragma once
#include <cstddef>
#include <cstdint>

// One declared hook site.
struct CycHookSite {
    const char *name;    // the name plugins refer to, or null
    uint16_t address;    // 6502 address of the routine
    uint8_t byte_count;  // routine bytes covered by the checksum, at most 16
    uint32_t crc32;      // CRC-32 of those bytes as the game's program has them
};

constexpr int CYC_SITE_PLUGINS_MAX = 8;

// Counters of one declared site, allocated zeroed at every validation.
struct CycHookSiteStats {
    int32_t plugins[CYC_SITE_PLUGINS_MAX];  // registry indices, in registry order
    int32_t plugin_count;
    uint32_t calls_this_frame;
    uint32_t handled_this_frame;
    uint64_t calls;
    uint64_t handled;
    uint64_t content_mismatches;
};

// A plugin returns non-zero when it handled the routine (the routine returns at once).
typedef int (*CycPluginFn)(uint16_t pc);

struct CycPlugin {
    const char *name;
    uint16_t site;
    int32_t enabled;
    CycPluginFn run;
};

constexpr int CYC_PLUGINS_MAX = 128;

// The declared sites: the build's own table (empty in this system), or a test's.
struct CycHookSiteTable {
    const CycHookSite *sites;
    unsigned count;
};
extern CycHookSiteTable cyc_hook_site_table;

// Hook sites.
bool cyc_hooks_validate();
// Three counts: calls, handled, content mismatches. A negative site gives the totals.
void cyc_hooks_site_stats(int site, uint64_t out[3]);
bool cyc_hooks_site_intact(const CycHookSite *site);
void cyc_hooks_reset();
void cyc_hooks_set_reset_callback(void (*fn)());
unsigned cyc_hooks_site_count();  // declared sites

// Plugin registry. Nothing in this system registers a plugin; registration is
// how a plugin's start function would claim a site.
int cyc_plugin_count();
int cyc_plugin_generation();
bool cyc_plugin_get(int index, const char **name, uint16_t *site, int *enabled, CycPluginFn *run);
// False, with a message, when the registry is full.
bool cyc_plugin_register(const char *name, uint16_t site, bool enabled, CycPluginFn run);
// Forgets every entry and calls the reset callback.
void cyc_plugin_reset();

// Isolated calls of game code from a plugin: never entered in this system.
bool cyc_isolated_call_active();
void cyc_isolated_calls_end_frame();  // after every frame
void cyc_isolated_call_stats(uint64_t out[4]);  // scopes, calls, failed, cycles
void cyc_hooks_rts_observer();

// ROM cheat codes that program-byte reads apply (none in this system).
unsigned cyc_cheat_code_count();

// The guest CPU as plugins and the diagnostics heartbeat see it.
struct CycGuestCpuState {
    uint8_t a, x, y, s;
    uint8_t p;  // N V 1 0 D I Z C
    uint8_t spare;
    uint16_t pc;
};
void cyc_guest_cpu_state(CycGuestCpuState *out);

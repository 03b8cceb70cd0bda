// Hook sites, the plugin registry and guest memory: this program's empty
// site table, validation against a test's own table, dispatch through the
// real frame runner, and side-effect-free pokes.
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/native_internal.h"
#include "platform/checksum.h"
#include "runtime/guest_memory.h"
#include "runtime/mod_hooks.h"
#include "runtime/runtime.h"
#include "runtime/state_links.h"
#include "state_rig.h"
#include "test_files.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Plugins record their calls; the return value says whether they handled the routine.
struct PluginLog {
    std::vector<std::string> calls;
    int handle = 0;      // what plugin "a" returns
    uint16_t move_to = 0;  // plugin "a" moves the PC here when non-zero
};
PluginLog g_log;

int plugin_a(uint16_t pc)
{
    g_log.calls.push_back("a@" + std::to_string(pc));
    if (g_log.move_to)
        cyc_cpu.pc = g_log.move_to;
    return g_log.handle;
}

int plugin_b(uint16_t pc)
{
    g_log.calls.push_back("b@" + std::to_string(pc));
    return 0;
}

// The routine at $0310 of the RAM program below: INC $07F0; RTS.
const uint8_t k_routine[] = {0xEE, 0xF0, 0x07, 0x60};

int g_rts_observed;
void rts_observer()
{
    g_rts_observed++;
}

// Counts that the frame may cut by one loop: the frame ends between any two instructions.
bool near(unsigned a, unsigned b)
{
    return ((a - b) & 0xFF) <= 1 || ((b - a) & 0xFF) <= 1;
}

bool unqualified(void *, const char *name)
{
    return !name || std::string(name) != "stranger";
}

class HookSites : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_log = PluginLog{};
        cyc_plugin_reset();
        cyc_hook_site_table = {nullptr, 0};
    }
    void TearDown() override
    {
        cyc_plugin_reset();
        cyc_hook_site_table = {nullptr, 0};
        cyc_observers.rts_observer = nullptr;
        cyc_hooks_validate();
    }
    // Validation with its messages.
    static bool validate(std::string *messages)
    {
        CapturedStream err(stderr);
        bool ok = cyc_hooks_validate();
        *messages = err.finish();
        return ok;
    }
    static CycHookSite site_at(const char *name, uint16_t address)
    {
        return CycHookSite{name, address, uint8_t(sizeof k_routine),
                           cyc_crc32(0, k_routine, sizeof k_routine)};
    }
};

}  // namespace

TEST_F(HookSites, NoDeclaredSiteValidatesSilentlyAndNothingIsASite)
{
    std::string messages;
    EXPECT_TRUE(validate(&messages));
    EXPECT_EQ(messages, "");
    EXPECT_FALSE(cyc_hooks_armed);
    for (unsigned pc = 0; pc < 0x10000; ++pc)
        ASSERT_FALSE(cyc_hooks_is_site(uint16_t(pc))) << pc;
    uint64_t stats[3] = {1, 1, 1};
    cyc_hooks_site_stats(-1, stats);
    EXPECT_EQ(stats[0] + stats[1] + stats[2], 0u);
    cyc_hooks_site_stats(0, stats);
    EXPECT_EQ(stats[0] + stats[1] + stats[2], 0u);
    EXPECT_EQ(cyc_cheat_code_count(), 0u);
    uint64_t isolated[4] = {1, 1, 1, 1};
    cyc_isolated_call_stats(isolated);
    EXPECT_EQ(isolated[0] + isolated[1] + isolated[2] + isolated[3], 0u);
    EXPECT_FALSE(cyc_isolated_call_active());

    // A plugin for a site this program does not declare stops the game start.
    ASSERT_TRUE(cyc_plugin_register("speedup", 0x8123, true, plugin_a));
    EXPECT_FALSE(validate(&messages));
    EXPECT_EQ(messages, "[cyc hooks] plugin speedup registered at $8123: this program declares no "
                        "such [[mod_function_hook]] site (game.toml)\n");
    CapturedStream err(stderr);
    EXPECT_FALSE(cyc_game_start());
    EXPECT_NE(err.finish().find("[cyc hooks] a mod plugin is registered for a hook site this program "
                                "does not declare; fix game.toml [[mod_function_hook]] or the plugin\n"),
              std::string::npos);
}

TEST_F(HookSites, ValidationMatchesPluginsByNameOrAddress)
{
    const CycHookSite sites[] = {site_at("draw", 0x0310), site_at(nullptr, 0x0320)};
    cyc_hook_site_table = {sites, 2};
    struct Case {
        const char *name;
        uint16_t site;
        bool enabled;
        bool ok;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"draw", 0x0310, true, true, ""},
        {"other", 0x0320, true, true, ""},  // the unnamed site matches by address
        {"draw", 0x0311, true, false,
         "[cyc hooks] plugin draw registered at $0311, but game.toml declares that site at $0310\n"
         "[cyc hooks] plugin draw registered at $0311: this program declares no such "
         "[[mod_function_hook]] site (game.toml)\n"},
        {nullptr, 0x0330, false, false,
         "[cyc hooks] plugin ? registered at $0330: this program declares no such "
         "[[mod_function_hook]] site (game.toml)\n"},
    };
    for (const Case &c : cases) {
        cyc_plugin_reset();
        ASSERT_TRUE(cyc_plugin_register(c.name, c.site, c.enabled, plugin_a));
        std::string messages;
        EXPECT_EQ(validate(&messages), c.ok) << (c.name ? c.name : "null");
        EXPECT_EQ(messages, c.message);
        EXPECT_EQ(cyc_hooks_armed, c.ok);
    }

    // Eight plugins at one site at most.
    cyc_plugin_reset();
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(cyc_plugin_register("draw", 0x0310, true, plugin_a));
    std::string messages;
    EXPECT_FALSE(validate(&messages));
    EXPECT_EQ(messages.find("[cyc hooks] more than 8 plugins at site draw $0310\n"), 0u) << messages;

    // The game may refuse a plugin: an enabled one is reported, a disabled one is skipped.
    GameHooks *game = const_cast<GameHooks *>(cyc_game_hooks());
    ASSERT_NE(game, nullptr);
    game->qualify_plugin = unqualified;
    cyc_plugin_reset();
    ASSERT_TRUE(cyc_plugin_register("stranger", 0x0310, false, plugin_a));
    EXPECT_TRUE(validate(&messages));
    EXPECT_EQ(messages, "");
    ASSERT_TRUE(cyc_plugin_register("stranger", 0x0310, true, plugin_a));
    EXPECT_FALSE(validate(&messages));
    EXPECT_EQ(messages, "[cyc hooks] enabled plugin stranger is not qualified for this image\n");
    game->qualify_plugin = nullptr;

    // The registry holds 128 plugins.
    cyc_plugin_reset();
    for (int i = 0; i < CYC_PLUGINS_MAX; ++i)
        ASSERT_TRUE(cyc_plugin_register("draw", 0x0310, true, plugin_a));
    CapturedStream err(stderr);
    EXPECT_FALSE(cyc_plugin_register("late", 0x0310, true, plugin_a));
    EXPECT_EQ(err.finish(), "[cyc hooks] the plugin registry is full (128 plugins); late is not registered\n");
    EXPECT_EQ(cyc_plugin_count(), CYC_PLUGINS_MAX);
    EXPECT_FALSE(cyc_plugin_get(CYC_PLUGINS_MAX, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(HookSites, SiteIntegrity)
{
    std::memcpy(cyc_hw.ram + 0x310, k_routine, sizeof k_routine);
    CycHookSite s = site_at("draw", 0x0310);
    EXPECT_TRUE(cyc_hooks_site_intact(&s));
    s.byte_count = 0;
    EXPECT_TRUE(cyc_hooks_site_intact(&s));
    s.byte_count = 17;
    EXPECT_FALSE(cyc_hooks_site_intact(&s));
    s = site_at("draw", 0x0310);
    cyc_hw.ram[0x312] ^= 1;
    EXPECT_FALSE(cyc_hooks_site_intact(&s));
    s.address = 0x4000;  // APU registers cannot be read without side effects
    EXPECT_FALSE(cyc_hooks_site_intact(&s));
}

// A RAM program that calls the routine at $0310 over and over, run by the real
// frame runner on an idle NROM cartridge.
TEST_F(HookSites, DispatchThroughTheFrameRunner)
{
    ASSERT_TRUE(state_rig::boot(state_rig::idle_image(0, false, true)));
    cyc_run_frame();  // the reset has run; the idle loop has NMIs off
    const uint8_t loop[] = {0xEE, 0xF1, 0x07, 0x20, 0x10, 0x03, 0x4C, 0x00, 0x03};  // INC $07F1; JSR $0310; JMP $0300
    std::memcpy(cyc_hw.ram + 0x300, loop, sizeof loop);
    std::memcpy(cyc_hw.ram + 0x310, k_routine, sizeof k_routine);
    cyc_hw.ram[0x7F0] = cyc_hw.ram[0x7F1] = 0;
    cyc_cpu.pc = 0x0300;

    const CycHookSite sites[] = {site_at("draw", 0x0310)};
    cyc_hook_site_table = {sites, 1};
    ASSERT_TRUE(cyc_plugin_register("off", 0x0310, false, plugin_b));
    ASSERT_TRUE(cyc_plugin_register("draw", 0x0310, true, plugin_a));
    ASSERT_TRUE(cyc_plugin_register("draw", 0x0310, true, plugin_b));
    std::string messages;
    ASSERT_FALSE(validate(&messages)) << "the plugin named off matches no site";
    cyc_plugin_reset();
    ASSERT_TRUE(cyc_plugin_register("draw", 0x0310, true, plugin_a));
    ASSERT_TRUE(cyc_plugin_register("draw", 0x0310, true, plugin_b));
    ASSERT_TRUE(validate(&messages)) << messages;
    ASSERT_TRUE(cyc_hooks_armed);
    cyc_observers.rts_observer = rts_observer;
    g_rts_observed = 0;

    // Handled: the routine returns at once, as its RTS would.
    g_log.handle = 1;
    cyc_run_frame();
    const size_t calls = g_log.calls.size();
    EXPECT_GT(calls, 100u);
    EXPECT_EQ(cyc_hw.ram[0x7F0], 0) << "the game's routine never ran";
    EXPECT_TRUE(near(unsigned(calls), cyc_hw.ram[0x7F1])) << calls << " " << int(cyc_hw.ram[0x7F1]);
    for (const std::string &c : g_log.calls)
        ASSERT_EQ(c, "a@784") << "only the first plugin ran";
    EXPECT_EQ(size_t(g_rts_observed), calls);
    // The reset left S at $FD; the frame may have ended right after a JSR.
    EXPECT_TRUE(cyc_cpu.s == 0xFD || cyc_cpu.s == 0xFB) << "every return balanced its JSR";
    uint64_t stats[3];
    cyc_hooks_site_stats(0, stats);
    EXPECT_EQ(stats[0], calls);
    EXPECT_EQ(stats[1], calls);
    EXPECT_EQ(stats[2], 0u);

    // Not handled: every plugin runs, then the game's own routine.
    g_log = PluginLog{};
    g_log.handle = 0;
    cyc_hw.ram[0x7F0] = cyc_hw.ram[0x7F1] = 0;
    cyc_run_frame();
    EXPECT_TRUE(near(cyc_hw.ram[0x7F0], cyc_hw.ram[0x7F1]));
    ASSERT_GE(g_log.calls.size(), 2u);
    for (size_t i = 0; i < g_log.calls.size(); ++i)
        ASSERT_EQ(g_log.calls[i], i % 2 ? "b@784" : "a@784") << i;
    EXPECT_TRUE(near(unsigned(g_log.calls.size() / 2), cyc_hw.ram[0x7F0]));

    // A plugin that moves the PC ends the dispatch without the routine's return.
    g_log = PluginLog{};
    g_log.move_to = 0x0300;
    cyc_hw.ram[0x7F0] = 0;
    cyc_run_frame();
    EXPECT_EQ(cyc_hw.ram[0x7F0], 0);
    EXPECT_FALSE(g_log.calls.empty());
    for (const std::string &c : g_log.calls)
        ASSERT_EQ(c, "a@784");

    // A changed routine counts content mismatches and runs as the game has it.
    g_log = PluginLog{};
    cyc_hw.ram[0x7F0] = cyc_hw.ram[0x7F1] = cyc_hw.ram[0x7F2] = 0;
    cyc_hw.ram[0x311] = 0xF2;  // INC $07F2
    cyc_hooks_site_stats(-1, stats);
    const uint64_t mismatches_before = stats[2];
    cyc_run_frame();
    EXPECT_TRUE(g_log.calls.empty());
    EXPECT_EQ(cyc_hw.ram[0x7F0], 0);
    cyc_hooks_site_stats(-1, stats);
    EXPECT_GT(stats[2] - mismatches_before, 100u);
    EXPECT_TRUE(near(unsigned(stats[2] - mismatches_before), cyc_hw.ram[0x7F2]));

    // A pending interrupt or the site just returned to is no site; a state
    // load forgets the site.
    EXPECT_TRUE(cyc_hooks_is_site(0x0310));
    cyc_cpu.nmi_pending = 1;
    EXPECT_FALSE(cyc_hooks_is_site(0x0310));
    cyc_cpu.nmi_pending = 0;
    cyc_hooks_returned_site = 0x0310;
    EXPECT_FALSE(cyc_hooks_is_site(0x0310));
    cyc_break_out = true;
    cyc_state_link_forget_hook_site();
    EXPECT_TRUE(cyc_hooks_is_site(0x0310));
    EXPECT_FALSE(cyc_break_out);
    cyc_hooks_site_stats(5, stats);
    EXPECT_EQ(stats[0] + stats[1] + stats[2], 0u);
}

TEST(GuestMemory, PokesReachOnlyRamAndEnabledPrgRam)
{
    ASSERT_TRUE(state_rig::boot(state_rig::idle_image(0, false, true)));
    EXPECT_FALSE(cyc_guest_poke(0x2000, 1));
    EXPECT_FALSE(cyc_guest_poke(0x4015, 1));
    EXPECT_FALSE(cyc_guest_poke(0x8000, 1));
    EXPECT_FALSE(cyc_guest_poke(0x6000, 1)) << "no PRG-RAM on this cartridge";
    EXPECT_EQ(cyc_guest_peek(0xC000), 0x4C) << "program bytes read back";
    EXPECT_EQ(cyc_guest_peek(0x2002), 0) << "registers cannot be read without side effects";
    for (unsigned n : {0u, 0x123u, 0x7FFu}) {
        EXPECT_TRUE(cyc_guest_poke(uint16_t(0x0800 + n), uint8_t(n + 1)));
        EXPECT_EQ(cyc_hw.ram[n], uint8_t(n + 1));
        EXPECT_EQ(cyc_guest_peek(uint16_t(0x1800 + n)), uint8_t(n + 1));
    }

    ASSERT_TRUE(state_rig::boot(state_rig::idle_image(0, true, true)));
    EXPECT_TRUE(cyc_guest_poke(0x7FFF, 0x5A));
    size_t size = 0;
    uint8_t *prg_ram = cyc_cart_prg_ram(&size);
    ASSERT_EQ(size, 8192u);
    EXPECT_EQ(prg_ram[0x1FFF], 0x5A);
    const uint64_t cycles = cyc_cpu_cycles();
    cyc_guest_poke(0x6000, 1);
    EXPECT_EQ(cyc_cpu_cycles(), cycles) << "no bus cycle";

    // A watched RAM byte reports a change before it is stored, and only a change.
    static std::vector<std::pair<uint32_t, uint8_t>> seen;
    seen.clear();
    void (*saved)(uint32_t, uint8_t) = cyc_write_watch_fn;
    cyc_write_watch_fn = [](uint32_t offset, uint8_t value) {
        seen.push_back({offset, value});
        EXPECT_NE(cyc_hw.ram[offset], value);
    };
    cyc_hw.ram[0x42] = 7;
    cyc_write_watch[0x42] = 1;
    cyc_guest_poke(0x0042, 7);
    cyc_guest_poke(0x0842, 9);
    cyc_write_watch[0x42] = 0;
    cyc_write_watch_fn = saved;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 0x42u);
    EXPECT_EQ(seen[0].second, 9);
}

TEST(GuestMemory, CpuStatePacksTheFlags)
{
    cyc_cpu.a = 1;
    cyc_cpu.x = 2;
    cyc_cpu.y = 3;
    cyc_cpu.s = 0xFD;
    cyc_cpu.pc = 0xC123;
    cyc_cpu.n = 1;
    cyc_cpu.v = 0;
    cyc_cpu.d = 1;
    cyc_cpu.i = 1;
    cyc_cpu.z = 0;
    cyc_cpu.c = 1;
    CycGuestCpuState s;
    std::memset(&s, 0xAA, sizeof s);
    cyc_guest_cpu_state(&s);
    EXPECT_EQ(s.a, 1);
    EXPECT_EQ(s.x, 2);
    EXPECT_EQ(s.y, 3);
    EXPECT_EQ(s.s, 0xFD);
    EXPECT_EQ(s.p, 0xAD);  // N . 1 0 D I . C
    EXPECT_EQ(s.spare, 0);
    EXPECT_EQ(s.pc, 0xC123);
}

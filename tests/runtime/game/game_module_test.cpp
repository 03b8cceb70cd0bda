// This game's module: its table, options, switches and settings keys, the
// casual marks, turbo B, the progress events on RAM fixtures (heard through
// the achievements link's test mode), the play aids and the no-flicker picture.
#include "../state_rig.h"
#include "../test_files.h"

#include "machine/machine.h"
#include "machine/rom.h"
#include "platform/checksum.h"
#include "runtime/achievements.h"
#include "runtime/game/game.h"
#include "launcher/shell/menu.h"
#include "runtime/runtime.h"
#include "runtime/states.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The game's RAM as the module reads it.
struct Ram {
    uint8_t mode = 2, stage = 0, lives = 3, ammo = 0, kind = 0;
    uint32_t score = 0;  // on screen: the six BCD digits times 10
    void store() const
    {
        cyc_hw.ram[0x00] = mode;
        cyc_hw.ram[0x20] = stage;
        cyc_hw.ram[0x22] = lives;
        cyc_hw.ram[0x51C] = ammo;
        cyc_hw.ram[0x51D] = kind;
        uint32_t digits = score / 10;
        for (int a = 0; a < 3; ++a) {
            cyc_hw.ram[0x7E4 + a] = uint8_t((digits % 10) | (digits / 10 % 10) << 4);
            digits /= 100;
        }
    }
};

// The game's row as a build translated from the game carries it, here made from the
// demo cartridge, which the tests boot and so run as "the game".
CycGameDbEntry g_row;
const CycGameDbEntry *demo_row() { return &g_row; }
const CycGameDbEntry *no_row() { return nullptr; }

class GameModule : public ::testing::Test {
  protected:
    std::string log;
    size_t seen = 0;

    void SetUp() override
    {
        const std::vector<uint8_t> demo = state_rig::read_file(state_rig::demo_path());
        ASSERT_TRUE(state_rig::boot(demo));
        size_t size = 0;
        const uint8_t *prg = cyc_prg_pristine_image(&size);
        g_row = CycGameDbEntry{};
        g_row.crc32 = cyc_crc32(0, prg, size);
        g_row.mapper = g_row.alt_mapper = 2;
        g_row.prg_size = uint32_t(size);
        vrt_game_row = demo_row;
        std::memset(cyc_hw.ram, 0, sizeof cyc_hw.ram);
        vrt_module = VrtModule{{1, 0, 0, 0}, false, false, false, 0, {}, VRT_IMAGE_UNKNOWN};
        log = scratch_path("ach.log");
        unsetenv("QL_SESSION");
        setenv("QL_ACH_TEST", "1", 1);
        setenv("QL_ACH_TEST_LOG", log.c_str(), 1);
    }
    void TearDown() override
    {
        vrt_game_row = cyc_game_db_game_row;
        ql_ach_shutdown();
        unsetenv("QL_ACH_TEST");
        unsetenv("QL_ACH_TEST_LOG");
    }
    // The lines the link wrote since the last call, without the test-mode banner.
    std::vector<std::string> lines()
    {
        std::string text = read_file(log).substr(seen);
        seen += text.size();
        std::vector<std::string> out;
        for (size_t nl; (nl = text.find('\n')) != std::string::npos; text.erase(0, nl + 1))
            if (text.compare(0, 10, "Test Mode:") != 0)
                out.push_back(text.substr(0, nl));
        return out;
    }
    void frame(const Ram &r)
    {
        r.store();
        vrt_frame(nullptr);
    }
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(GameModule, TableRowsAndSwitches)
{
    vrt_on_start(nullptr);
    const GameHooks *h = vrt_get_hooks();
    ASSERT_EQ(h, vrt_get_hooks());
    EXPECT_EQ(h->user, nullptr);
    EXPECT_EQ(h->option_count, 4u);
    EXPECT_EQ(h->cli_option_count, 4u);
    EXPECT_EQ(h->on_start, vrt_on_start);
    EXPECT_EQ(h->pre_frame, vrt_frame);
    EXPECT_EQ(h->post_frame, nullptr);
    EXPECT_EQ(h->input_filter, vrt_filter_input);
    EXPECT_EQ(h->after_state_load, vrt_after_state_load);
    EXPECT_EQ(h->picture, nullptr);
    EXPECT_EQ(h->view_modes, 0u);
    EXPECT_EQ(h->sample_rate, 0u);
    EXPECT_EQ(h->qualify_plugin, nullptr);
    EXPECT_EQ(h->option_ops->action, nullptr);
    const char *keys[] = {"vrt.no_flicker", "vrt.infinite_lives", "vrt.infinite_pow", "vrt.turbo_b"};
    for (int i = 0; i < 4; ++i) {
        const QuiMenuItem &row = h->options[i];
        EXPECT_STREQ(row.key, keys[i]);
        EXPECT_STREQ(row.section, "Melhorias");
        EXPECT_EQ(row.kind, 0);
        EXPECT_EQ(row.max, 1);
        EXPECT_EQ(row.step, 1);
        EXPECT_TRUE(h->option_ops->enabled(nullptr, &row));
        EXPECT_EQ(h->cli_options[i].takes_value, 1u);
    }
    EXPECT_STREQ(h->options[3].label, "Tiro automatico (B)");
    EXPECT_STREQ(h->options[0].help,
                 "Desenha todos os sprites, sem o limite de 8 por linha do NES. So muda a imagem.");

    // Menu rows: a row of the host's is not the game's.
    const QuiMenuItem foreign = {"display.fullscreen", "", "", "", 0, 0, 1, 1, nullptr, 0, nullptr};
    int v = -1;
    EXPECT_FALSE(h->option_ops->get(nullptr, &foreign, &v));
    EXPECT_FALSE(h->option_ops->set(nullptr, &foreign, 1));
    EXPECT_FALSE(h->option_ops->enabled(nullptr, &foreign));
    EXPECT_TRUE(h->option_ops->get(nullptr, &h->options[0], &v));
    EXPECT_EQ(v, 1) << "no flicker is on by default";
    EXPECT_TRUE(h->option_ops->set(nullptr, &h->options[3], 5));
    EXPECT_EQ(vrt_module.options[VRT_TURBO_B], 1);

    // Switches take exactly "on" or "off".
    struct Case {
        const char *flag, *value;
        bool ok;
        int index, result;
    };
    const Case cases[] = {
        {"--infinite-lives", "on", true, 1, 1}, {"--infinite-lives", "off", true, 1, 0},
        {"--infinite-lives", "ON", false, 1, 0}, {"--infinite-lives", "1", false, 1, 0},
        {"--infinite-lives", nullptr, false, 1, 0}, {"--turbo-b", "off", true, 3, 0},
        {"--no-flicker", "off", true, 0, 0},     {"--no-sound", "on", false, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vrt_cli_option(nullptr, c.flag, c.value), c.ok) << c.flag << " " << (c.value ? c.value : "-");
        EXPECT_EQ(vrt_module.options[c.index], c.result) << c.flag;
    }
}

TEST_F(GameModule, SettingsKeysReadAndWritten)
{
    vrt_config_read(nullptr, "NoFlicker", "0");
    vrt_config_read(nullptr, "TurboB", "7");
    vrt_config_read(nullptr, "InfinitePow", "x");
    vrt_config_read(nullptr, "infinitelives", "1");  // keys are case-sensitive
    std::string path = scratch_path("game.ini");
    FILE *f = std::fopen(path.c_str(), "w");
    vrt_config_write(nullptr, f);
    std::fclose(f);
    EXPECT_EQ(read_file(path), "NoFlicker = 0\nInfiniteLives = 0\nInfinitePow = 0\nTurboB = 1\n");
    EXPECT_TRUE(lines().empty()) << "nothing is applied before the start";
    EXPECT_FALSE(vrt_module.started);
}

TEST_F(GameModule, CheatsMarkTheSessionCasualOnce)
{
    ASSERT_TRUE(vrt_cli_option(nullptr, "--infinite-lives", "on"));
    EXPECT_FALSE(vrt_module.casual) << "before the start the value only waits";
    vrt_on_start(nullptr);
    EXPECT_EQ(lines(), Lines{"From now on unlocks count as Casual (cheats)"});
    vrt_set_option(VRT_INFINITE_POW, 1);
    vrt_after_state_load(nullptr);
    EXPECT_EQ(lines(), Lines{"Save loaded: unlocks in the next few seconds count as Casual"});
}

TEST_F(GameModule, StateLoadMarksCasualBeforeLaterCheats)
{
    vrt_on_start(nullptr);
    vrt_set_option(VRT_TURBO_B, 1);  // turbo never marks the session
    EXPECT_TRUE(lines().empty());
    vrt_after_state_load(nullptr);
    vrt_set_option(VRT_INFINITE_POW, 1);
    EXPECT_EQ(lines(), (Lines{"Save loaded: unlocks in the next few seconds count as Casual",
                              "From now on unlocks count as Casual (save_state)"}));
}

TEST_F(GameModule, TurboReleasesHeldBTwoFramesOfFour)
{
    vrt_cli_option(nullptr, "--turbo-b", "on");
    vrt_on_start(nullptr);
    std::string seen_b;
    for (int i = 0; i < 8; ++i) {
        vrt_frame(nullptr);
        uint8_t pads[2] = {0xC0, 0x41};  // A+B held on pad 1, B + right on pad 2
        vrt_filter_input(nullptr, pads);
        seen_b += (pads[0] & 0x40) ? 'B' : '-';
        EXPECT_EQ(pads[0] & 0x80, 0x80) << "other buttons pass";
        EXPECT_EQ(pads[1] & 0x40, pads[0] & 0x40);
    }
    EXPECT_EQ(seen_b, "B--BB--B");  // frame counter 1..8: bit 1 releases
}

TEST_F(GameModule, ScoreFromPackedDigits)
{
    cyc_hw.ram[0x7E6] = 0x12;
    cyc_hw.ram[0x7E5] = 0x34;
    cyc_hw.ram[0x7E4] = 0x56;
    EXPECT_EQ(vrt_score(), 1234560u);
    std::memset(cyc_hw.ram + 0x7E4, 0, 3);
    cyc_hw.ram[0x7E4] = 0x0A;  // a nibble of 10 is taken at face value
    EXPECT_EQ(vrt_score(), 100u);
    cyc_hw.ram[0x7E6] = 0xF0;
    EXPECT_EQ(vrt_score(), 15000100u);
}

// A mission played frame by frame on RAM fixtures.
TEST_F(GameModule, ProgressEventsAndPresence)
{
    vrt_on_start(nullptr);
    Ram r;
    r.score = 40000;
    frame(r);
    EXPECT_TRUE(lines().empty()) << "the first frame only primes";
    frame(r);
    EXPECT_EQ(lines(), Lines{"Now playing: At the title screen"});
    frame(r);
    EXPECT_TRUE(lines().empty()) << "an unchanged presence is not sent again";

    r.mode = 4;
    frame(r);
    EXPECT_EQ(lines(), Lines{"Now playing: Starting a new mission"});
    r.mode = 5;
    r.lives = 2;
    frame(r);
    EXPECT_EQ(lines(), Lines{"Now playing: Stage 1 of 6, 2 lives left"});
    r.score = 120000;  // a jump of more than 50000 in one frame counts for nothing
    frame(r);
    EXPECT_TRUE(lines().empty());
    r.score = 49990;
    frame(r);
    r.score = 50000;
    frame(r);
    EXPECT_EQ(lines(), Lines{"Event \"score_50k\""});

    // Weapons picked up: their events, and all three once.
    for (uint8_t kind : {1, 2, 2, 4}) {
        r.kind = kind;
        r.ammo = 0;
        frame(r);
        r.ammo = 9;
        frame(r);
    }
    EXPECT_EQ(lines(), (Lines{"Event \"weapon_bazooka\"", "Event \"weapon_grenades\"", "Event \"weapon_grenades\"",
                              "Event \"weapon_flamethrower\"", "Event \"weapon_all\""}));
    // Stage 1 cleared with two lives and no shot: a lost weapon is no shot.
    r.ammo = 0;
    frame(r);
    r.mode = 8;
    frame(r);
    EXPECT_EQ(lines(), (Lines{"Event \"stage1_clear\"", "Event \"stage_no_death\"", "Event \"stage_knife_only\"",
                              "Now playing: Stage 1 of 6 cleared"}));
    // Stage 1 again, with one round fewer and the same lives: a shot, so no knife-only event.
    r.mode = 5;
    r.ammo = 9;
    frame(r);
    r.ammo = 8;
    frame(r);
    lines();
    r.mode = 8;
    frame(r);
    EXPECT_EQ(lines(), (Lines{"Event \"stage1_clear\"", "Event \"stage_no_death\"",
                              "Now playing: Stage 1 of 6 cleared"}));

    // Stage 2 with a death, cleared on the last life, knife only.
    r.mode = 5;
    r.stage = 1;
    r.lives = 2;
    frame(r);
    r.lives = 1;
    frame(r);
    r.mode = 8;
    frame(r);
    EXPECT_EQ(lines(), (Lines{"Now playing: Stage 2 of 6, 2 lives left", "Now playing: Stage 2 of 6, 1 life left",
                              "Event \"stage2_clear\"", "Event \"stage_knife_only\"", "Event \"stage_last_life\"",
                              "Now playing: Stage 2 of 6 cleared"}));

    // The last stage: the mission had a death, so no game_no_death; the score goes to board 1.
    r.mode = 5;
    r.stage = 5;
    frame(r);
    r.mode = 8;
    frame(r);
    EXPECT_EQ(lines(), (Lines{"Now playing: Stage 6 of 6, 1 life left", "Event \"stage6_clear\"",
                              "Event \"stage_no_death\"", "Event \"stage_knife_only\"", "Event \"stage_last_life\"",
                              "Leaderboard #1: 50000", "Now playing: Stage 6 of 6 cleared"}));
    r.mode = 9;
    frame(r);
    EXPECT_EQ(lines(), Lines{"Now playing: Mission complete"});

    // A game over submits the score too.
    r.mode = 5;
    frame(r);
    r.mode = 6;
    frame(r);
    EXPECT_EQ(lines(), (Lines{"Now playing: Stage 6 of 6, 1 life left", "Leaderboard #1: 50000",
                              "Now playing: At the title screen"}));
}

TEST_F(GameModule, WholeMissionWithoutDeaths)
{
    vrt_on_start(nullptr);
    Ram r;
    frame(r);
    r.mode = 4;
    frame(r);
    for (uint8_t stage = 0; stage < 6; ++stage) {
        r.mode = 5;
        r.stage = stage;
        frame(r);
        r.mode = 8;
        frame(r);
    }
    const Lines all = lines();
    EXPECT_NE(std::find(all.begin(), all.end(), "Event \"game_no_death\""), all.end());
    // A state load: the mission no longer counts as whole, and the next frame only primes.
    r.mode = 4;
    frame(r);
    r.mode = 5;
    r.stage = 0;
    frame(r);
    lines();
    vrt_after_state_load(nullptr);
    r.mode = 8;
    frame(r);
    EXPECT_EQ(lines(), (Lines{"Save loaded: unlocks in the next few seconds count as Casual",
                              "From now on unlocks count as Casual (save_state)"}));
    for (uint8_t stage = 0; stage < 6; ++stage) {
        r.mode = 5;
        r.stage = stage;
        frame(r);
        r.mode = 8;
        frame(r);
    }
    const Lines after = lines();
    EXPECT_EQ(std::find(after.begin(), after.end(), "Event \"game_no_death\""), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "Event \"stage6_clear\""), after.end());
}

TEST_F(GameModule, PlayAidsWriteGuestMemory)
{
    vrt_cli_option(nullptr, "--infinite-lives", "on");
    vrt_cli_option(nullptr, "--infinite-pow", "on");
    vrt_on_start(nullptr);
    struct Case {
        uint8_t mode, lives, second, ammo;
        uint8_t lives_after, second_after, ammo_after;
    };
    const Case cases[] = {
        {5, 1, 2, 5, 3, 3, 9}, {5, 0, 1, 8, 3, 3, 9}, {5, 4, 0, 9, 4, 0, 9},
        {5, 3, 3, 0, 3, 3, 0}, {2, 1, 1, 1, 1, 1, 9},  // lives only while playing; ammunition always
    };
    for (const Case &c : cases) {
        cyc_hw.ram[0x00] = c.mode;
        cyc_hw.ram[0x22] = c.lives;
        cyc_hw.ram[0x23] = c.second;
        cyc_hw.ram[0x51C] = c.ammo;
        vrt_frame(nullptr);
        EXPECT_EQ(cyc_hw.ram[0x22], c.lives_after);
        EXPECT_EQ(cyc_hw.ram[0x23], c.second_after);
        EXPECT_EQ(cyc_hw.ram[0x51C], c.ammo_after);
        EXPECT_EQ(vrt_module.progress.prev_lives, c.lives_after) << "the next frame compares after the aids";
        EXPECT_EQ(vrt_module.progress.prev_ammo, c.ammo_after);
    }
}

TEST_F(GameModule, NoFlickerPicture)
{
    ASSERT_TRUE(state_rig::boot(state_rig::read_file(state_rig::demo_path())));
    vrt_on_start(nullptr);
    EXPECT_TRUE(cyc_background.enabled) << "on by default from the start";
    static uint32_t out[256 * 240];
    EXPECT_EQ(vrt_compose_no_flicker(out, 256, 240, 0, nullptr, nullptr), 0) << "no complete layer yet";
    state_rig::run_frames(3);
    ASSERT_TRUE(cyc_background.complete);
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(vrt_compose_no_flicker(out, 256, 240, 0, nullptr, nullptr), 1);
    static uint32_t layer[256 * 240];
    ASSERT_TRUE(cyc_background_to_rgb(layer));
    EXPECT_EQ(out[0], layer[0]);
    EXPECT_EQ(out[256 * 240 - 1], layer[256 * 240 - 1]);
    EXPECT_EQ(vrt_compose_no_flicker(out, 426, 240, 85, nullptr, nullptr), 0) << "wide frames are declined";
    EXPECT_EQ(vrt_compose_no_flicker(out, 256, 240, 1, nullptr, nullptr), 0);
    vrt_set_option(VRT_NO_FLICKER, 0);
    EXPECT_FALSE(cyc_background.enabled);
    EXPECT_EQ(vrt_compose_no_flicker(out, 256, 240, 0, nullptr, nullptr), 0);
}

// On any other cartridge, and in a build that cannot tell the game's image, the options
// keep their values but act on nothing: no memory is written, B is not pulsed, the
// picture is the console's own, no achievement is fed; the menu rows are greyed, with
// their stored values, under one line that says why.
TEST_F(GameModule, OtherCartridgesAreLeftAlone)
{
    const uint32_t demo_crc = g_row.crc32;
    struct Case {
        const char *what;
        const CycGameDbEntry *(*row)();
        uint32_t crc;
        const char *line;
    } const cases[] = {
        {"another cartridge", demo_row, demo_crc ^ 1u, "Not available on this cartridge"},
        {"no row of the game", no_row, demo_crc, "Not available in this build"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vrt_module = VrtModule{{1, 1, 1, 1}, false, false, false, 0, {}, VRT_IMAGE_UNKNOWN};
        g_row.crc32 = c.crc;
        vrt_game_row = c.row;
        vrt_on_start(nullptr);
        EXPECT_FALSE(vrt_is_game());
        EXPECT_FALSE(cyc_background.enabled);
        static uint32_t out[256 * 240];
        state_rig::run_frames(3);
        EXPECT_EQ(vrt_compose_no_flicker(out, 256, 240, 0, nullptr, nullptr), 0);
        Ram r;
        r.mode = 5;
        r.lives = 1;
        r.ammo = 4;
        for (int i = 0; i < 4; ++i)
            frame(r);
        EXPECT_EQ(cyc_hw.ram[0x22], 1);
        EXPECT_EQ(cyc_hw.ram[0x51C], 4);
        uint8_t pads[2] = {0x40, 0x40};
        vrt_filter_input(nullptr, pads);
        EXPECT_EQ(pads[0], 0x40);
        vrt_after_state_load(nullptr);
        vrt_set_option(VRT_INFINITE_POW, 1);
        EXPECT_TRUE(lines().empty()) << "no link, no casual mark";
        EXPECT_EQ(vrt_module.options[VRT_INFINITE_LIVES], 1) << "the values stay for the game";

        const GameHooks *h = vrt_get_hooks();
        ASSERT_EQ(h->option_count, 5u);
        EXPECT_STREQ(h->options[0].label, c.line);
        EXPECT_STREQ(h->options[0].section, "Melhorias");
        EXPECT_STREQ(h->options[1].label, "Sem piscar (todos os sprites)"); // the game's texts as they are
        EXPECT_STREQ(h->options[4].help, "Segurar B ataca repetidamente com a faca.");
        for (size_t i = 0; i < h->option_count; ++i)
            EXPECT_FALSE(h->option_ops->enabled(nullptr, &h->options[i])) << i;
        int shown = 0;
        ASSERT_TRUE(h->option_ops->get(nullptr, &h->options[2], &shown));
        EXPECT_EQ(shown, 1) << "a greyed row shows its stored value";
    }
    // The game again: its four rows, which can be changed.
    g_row.crc32 = demo_crc;
    vrt_game_row = demo_row;
    vrt_on_start(nullptr);
    const GameHooks *h = vrt_get_hooks();
    ASSERT_EQ(h->option_count, 4u);
    EXPECT_TRUE(h->option_ops->enabled(nullptr, &h->options[0]));
    EXPECT_TRUE(cyc_background.enabled);
}

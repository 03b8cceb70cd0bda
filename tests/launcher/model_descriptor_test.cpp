// Console descriptors and the console-key registry.
#include "launcher_harness.h"

#include <string>

namespace {

// The other config fields stay zero, so the name and the BIOS flag alone decide. The result is
// used without a null check because the lookup falls back to a record even for unknown names.
const char *descriptor_for(const char *system_name, uint32_t needs_bios = 0)
{
    QuiLaunchConfig c{};
    c.system_name = system_name;
    c.needs_bios = needs_bios;
    return qui_console_descriptor_find(&c)->id;
}

TEST(ConsoleDescriptor, SystemNamesChooseTheirRecordWithoutRegardToCase)
{
    // Some names begin with another one, such as "PLAYSTATION 2" and "GAME BOY COLOR". The longer
    // name has to win, or a PS2 title would get the "psx" record.
    struct Case {
        const char *name;
        const char *id;
    } cases[] = {
        {"NINTENDO ENTERTAINMENT SYSTEM", "nes"}, {"famicom disk system", "nes"}, {"Famicom", "nes"},
        {"PLAYSTATION 2", "ps2"},                  {"playstation", "psx"},         {"sega saturn", "saturn"},
        {"GAME BOY COLOR", "gbc"},                 {"GAME BOY", "gb"},             {"GAME GEAR", "smsgg"},
        {"ogxbox", "xbox"},                        {"DREAMCAST BIOS", "dreamcast-bios"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(descriptor_for(c.name), c.id) << c.name;
    EXPECT_STREQ(qui_console_descriptor_find(nullptr)->id, "snes");
    EXPECT_STREQ(descriptor_for(""), "snes");
    // With no name to go by, the BIOS flag picks "psx" over the usual "snes" fallback.
    EXPECT_STREQ(descriptor_for("", 1), "psx");
    EXPECT_STREQ(descriptor_for("UNKNOWN CONSOLE"), "snes");
}

TEST(ConsoleDescriptor, SegaCdIsOneWritableRecordMadeFromGenesis)
{
    QuiLaunchConfig c{};
    c.system_name = "SEGA CD";
    const QuiConsoleDescriptor *a = qui_console_descriptor_find(&c);
    const QuiConsoleDescriptor *b = qui_console_descriptor_find(&c);
    // Both lookups return the same object, so a change made through one pointer is seen by
    // everyone who holds the record.
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->display_name, "SEGA CD");
    EXPECT_STREQ(a->media_noun, "Disc");
    EXPECT_EQ(a->requires_verified_image, 1);
    EXPECT_EQ(a->has_region, 1u);
    EXPECT_EQ(a->button_count, 12);
}

TEST(ConsoleDescriptor, NesRecordInFull)
{
    QuiLaunchConfig c{};
    c.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
    const QuiConsoleDescriptor *d = qui_console_descriptor_find(&c);
    EXPECT_STREQ(d->key, "nes");
    EXPECT_STREQ(d->media_noun, "ROM");
    // Asserted, not just expected, because the loop below reads eight entries.
    ASSERT_EQ(d->button_count, 8);
    const char *labels[] = {"Up", "Down", "Left", "Right", "A", "B", "Start", "Select"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(d->buttons[i].label, labels[i]);
        // A button's id equals its position, so reordering the table would also change the ids.
        EXPECT_EQ(d->buttons[i].id, i);
    }
    EXPECT_STREQ(d->pad_image, "pad_nes.tga");
    EXPECT_EQ(d->max_players, 4);
    EXPECT_EQ(d->key_slots, 0);
    EXPECT_EQ(d->pad_types, nullptr);
    EXPECT_EQ(d->requires_verified_image, 0);
    EXPECT_EQ(d->hotkey_mask, 0u);
    EXPECT_STREQ(d->home_sections[0], "game");
    EXPECT_STREQ(d->home_sections[1], "controller");
    // The section list ends with a null pointer, which is how a reader knows where to stop.
    EXPECT_EQ(d->home_sections[2], nullptr);
    EXPECT_STREQ(d->settings_sections[2], "system");
    EXPECT_STREQ(d->controller_sections[0], "controller_config");
    ASSERT_EQ(d->file_pattern_count, 1);
    EXPECT_STREQ(d->file_patterns[0], "*.nes");
    EXPECT_STREQ(d->file_filter_text, "NES ROM (.nes)");
    EXPECT_STREQ(d->renderer_labels[0], "Accelerated");
    EXPECT_STREQ(d->renderer_labels[1], "Software");
    EXPECT_EQ(d->no_sample_rate_row, 1u);
    EXPECT_STREQ(d->brand_image, "brand_nes.tga");
    EXPECT_EQ(d->wordmark_image, nullptr);
}

TEST(PlatformPreset, NesSetsIdentityAndItsThreeOffersButNotThePlayers)
{
    QuiLaunchConfig c{};
    // An unusual count, so that a preset writing its own number of players would be noticed.
    c.players = 7;
    EXPECT_EQ(qui_platform_preset("NES", &c), 1);
    EXPECT_STREQ(c.console_key, "nes");
    EXPECT_STREQ(c.system_name, "NINTENDO ENTERTAINMENT SYSTEM");
    EXPECT_STREQ(c.media_noun, "ROM");
    EXPECT_EQ(c.has_integer_scaling, 1u);
    EXPECT_EQ(c.has_hd_textures, 1u);
    EXPECT_EQ(c.has_renderer_choice, 1u);
    EXPECT_EQ(c.players, 7);
}

TEST(PlatformPreset, GameGearUnknownAndNull)
{
    QuiLaunchConfig c{};
    // The preset sets the system name but no console key, and the player count of 0 comes out as
    // 1.
    EXPECT_EQ(qui_platform_preset("gg", &c), 1);
    EXPECT_STREQ(c.system_name, "GAME GEAR");
    EXPECT_EQ(c.console_key, nullptr);
    EXPECT_EQ(c.players, 1);

    QuiLaunchConfig u{};
    u.system_name = "KEEP";
    u.console_key = "old";
    // An unknown key reports failure yet still changes the config: the media noun is filled in and
    // the old console key is cleared, while the system name stays.
    EXPECT_EQ(qui_platform_preset("unknown", &u), 0);
    EXPECT_STREQ(u.media_noun, "ROM");
    EXPECT_STREQ(u.system_name, "KEEP");
    EXPECT_EQ(u.console_key, nullptr);

    QuiLaunchConfig n{};
    // A null key or a null config is refused with 0, not dereferenced.
    EXPECT_EQ(qui_platform_preset(nullptr, &n), 0);
    EXPECT_EQ(qui_platform_preset("nes", nullptr), 0);
}

TEST(PlatformPreset, PlayStationClearsWhatItDoesNotOffer)
{
    QuiLaunchConfig c{};
    // Set to nonzero values first, so the zeros below show that the preset clears these fields
    // instead of merely leaving them alone.
    c.has_rewind = 1;
    c.has_scanlines = 1;
    c.aspect_mode_mask = 7;
    EXPECT_EQ(qui_platform_preset("ps1", &c), 1);
    EXPECT_STREQ(c.console_key, "psx");
    EXPECT_EQ(c.has_rewind, 0u);
    EXPECT_EQ(c.has_scanlines, 0u);
    EXPECT_EQ(c.aspect_mode_mask, 0u);
    EXPECT_EQ(c.needs_bios, 1u);
    EXPECT_EQ(c.present_thread_locked, 1u);
}

TEST(PlatformAliases, EachTestTakesItsKeysAndNoOthers)
{
    struct Case {
        bool (*test)(const char *);
        // Each row needs all three keys: a shorter one would be padded with null, which each test
        // rejects, and the loop would fail.
        const char *yes[3];
    } cases[] = {
        {qui_platform_is_3ds, {"3ds", "Nintendo3DS", "ctr"}},   {qui_platform_is_gb, {"gb", "gameboy", "DMG"}},
        {qui_platform_is_gbc, {"gbc", "gameboycolor", "cgb"}},  {qui_platform_is_nds, {"nds", "nintendods", "ds"}},
        {qui_platform_is_nes, {"NES", "famicom", "nintendoentertainmentsystem"}},
        {qui_platform_is_vita, {"psvita", "vita", "playstationvita"}},
        {qui_platform_is_psx, {"psx", "ps1", "PlayStation"}},   {qui_platform_is_snes, {"snes", "sfc", "supernintendo"}},
        {qui_platform_is_genesis, {"genesis", "megadrive", "md"}},
    };
    for (const Case &c : cases) {
        for (const char *k : c.yes)
            EXPECT_TRUE(c.test(k)) << k;
        EXPECT_FALSE(c.test(nullptr));
        // The whole key has to match, so "nes2" is not taken for "nes" by its beginning.
        EXPECT_FALSE(c.test("nes2"));
    }
}

} // namespace

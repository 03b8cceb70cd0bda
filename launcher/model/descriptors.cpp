// Console descriptors: what each console shows and needs, fixed by the console itself,
// the choice of one from a launch configuration, and the console-key registry.
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include "launcher/model/text_util.h"

#include <cstring>
#include <initializer_list>

namespace {

// Section lists, null-terminated.
const char *const kHomeGameController[] = {"game", "controller", nullptr};
// A descriptor keeps only the pointer to such a list and no length, so dropping the final null
// would send a reader past the array.
const char *const kHomeGameControllerSave[] = {"game", "controller", "save", nullptr};
const char *const kHomeGameControllerTpak[] = {"game", "controller", "tpak", nullptr};
const char *const kHomeGameControllerIdentity[] = {"game", "controller", "identity", nullptr};
// make gives this list to every descriptor, and the Sega CD copy inherits it.
const char *const kControllerConfig[] = {"controller_config", nullptr};

const char *const kSetVideoAudio[] = {"video", "audio", nullptr};
const char *const kSetVideoAudioSystem[] = {"video", "audio", "system", nullptr};
const char *const kSetVideoAudioHotkeys[] = {"video", "audio", "hotkeys", nullptr};
const char *const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char *const kSetSystemAudio[] = {"system", "audio", nullptr};
const char *const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char *const kSetVideoAudioInput[] = {"video", "audio", "input", nullptr};
const char *const kSetSystem[] = {"system", nullptr};
const char *const kSetSystemVideoAudio[] = {"system", "video", "audio", nullptr};
const char *const kSetDreamcast[] = {"video", "audio", "system", "input", nullptr};
const char *const kSetVideoAudioSystemHotkeys[] = {"video", "audio", "system", "hotkeys", nullptr};
// Holds the same sections as kSetVideoAudioSystem but belongs to Sega CD alone, so it can change
// without touching the consoles that share the other list.
const char *const kSetSegaCd[] = {"video", "audio", "system", nullptr};

// Buttons: a label per button in display order; ids count from 0.
const QuiButtonInfo kNesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
                                     {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
// Each id equals its position in the array, which lets kSnesGrid name buttons by id. Keep both in
// step when adding or moving an entry.
const QuiButtonInfo kSnesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
                                      {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11}};
// Ids 0 to 15 are the pad's buttons and 16 to 23 the four directions of each stick, 24 in all.
// PlayStation 2 uses the same table.
const QuiButtonInfo kPsxButtons[] = {
    {"Up", 0},        {"Down", 1},        {"Left", 2},         {"Right", 3},         {"Cross", 4},
    {"Circle", 5},    {"Square", 6},      {"Triangle", 7},     {"L1", 8},            {"R1", 9},
    {"L2", 10},       {"R2", 11},         {"L3", 12},          {"R3", 13},           {"Start", 14},
    {"Select", 15},   {"Left Up", 16},    {"Left Down", 17},   {"Left Left", 18},    {"Left Right", 19},
    {"Right Up", 20}, {"Right Down", 21}, {"Right Left", 22},  {"Right Right", 23}};
const QuiButtonInfo kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                                     {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
// Eighteen entries: the C buttons take ids 10 to 13 and the stick directions 14 to 17. kN64Grid
// refers to these ids.
const QuiButtonInfo kN64Buttons[] = {
    {"Up", 0},      {"Down", 1},     {"Left", 2},     {"Right", 3},   {"A", 4},         {"B", 5},
    {"Z", 6},       {"Start", 7},    {"L", 8},        {"R", 9},       {"C Up", 10},     {"C Down", 11},
    {"C Left", 12}, {"C Right", 13}, {"Stick Up", 14}, {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
// X, Y, Z and Mode come last, so the first eight entries, Up through Start, form a complete
// 3-button pad.
const QuiButtonInfo kGenesisButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},     {"B", 5},
                                         {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10},    {"Mode", 11}};
// Shared by the Game Boy and Game Boy Color records.
const QuiButtonInfo kGbButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                    {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
// Consoles whose bindings this program never edits get generic button names.
const QuiButtonInfo kGenericButtons[] = {
    {"Button 1", 0},   {"Button 2", 1},   {"Button 3", 2},   {"Button 4", 3},   {"Button 5", 4},
    {"Button 6", 5},   {"Button 7", 6},   {"Button 8", 7},   {"Button 9", 8},   {"Button 10", 9},
    {"Button 11", 10}, {"Button 12", 11}, {"Button 13", 12}, {"Button 14", 13}, {"Button 15", 14},
    {"Button 16", 15}, {"Button 17", 16}, {"Button 18", 17}, {"Button 19", 18}, {"Button 20", 19},
    {"Button 21", 20}, {"Button 22", 21}, {"Button 23", 22}, {"Button 24", 23}};

// A single type whose 24 equals the length of kPsxButtons; pad_type_count in the psx record has to
// follow the number of entries here.
const QuiPadTypeInfo kPsxPadTypes[] = {{1, "Auto (DualShock)", 24, "DualShock; the game or F3 switches analog."}};
// The 8 covers kGenesisButtons up to Start and the 12 covers the whole table.
const QuiPadTypeInfo kGenesisPadTypes[] = {{0, "3-Button", 8, nullptr}, {1, "6-Button", 12, nullptr}};

// Twelve ids for a grid of 3 by 4, in the same order as the button table.
const int32_t kSnesGrid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Groups the ids by control instead of by table order: A, B, Z and Start, then the D-pad, the
// stick, the C buttons, and last L and R. All 18 ids appear once, filling 3 by 6.
const int32_t kN64Grid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// Pattern lists end without a null; their length travels separately as file_pattern_count, taken
// with N.
const char *const kNesPatterns[] = {"*.nes"};
const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
// Used by both PlayStation and PlayStation 2, so a change here affects two consoles.
const char *const kDiscPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char *const kPspPatterns[] = {"*.iso", "*.prx"};
const char *const kVitaPatterns[] = {"*.vpk", "*.zip", "*.rar", "*.pup"};
const char *const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
const char *const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
const char *const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char *const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char *const kNdsPatterns[] = {"*.nds", "*.srl"};
const char *const kGcPatterns[] = {"*.iso", "*.gcm"};
const char *const kWiiPatterns[] = {"*.wad"};
const char *const k3dsPatterns[] = {"*.3ds", "*.cci"};
const char *const kDcPatterns[] = {"*.gdi", "*.chd", "*.cdi"};
const char *const kDcBiosPatterns[] = {"*.bin"};
const char *const kXboxPatterns[] = {"*.xbe"};
const char *const kVbPatterns[] = {"*.vb", "*.vboy", "*.bin"};
const char *const kCdiPatterns[] = {"*.cue", "*.bin"};
const char *const k3doPatterns[] = {"*.chd"};
const char *const kSmsPatterns[] = {"*.sms", "*.gg"};
const char *const kSaturnPatterns[] = {"*.cue"};

const char *const kNesRendererLabels[] = {"Accelerated", "Software"};

// Element count of a real array. Given a pointer it would divide the pointer's size instead, so
// use it only on the tables themselves.
#define N(a) static_cast<int32_t>(sizeof(a) / sizeof((a)[0]))

// Fills the fields every console has; the rest is assigned by the caller on the returned record.
// Strings and tables are kept as pointers, so they must live as long as the registry, as literals
// and namespace-scope arrays do. button_count is not checked against the table and must not exceed
// its length.
QuiConsoleDescriptor make(const char *id, const char *key, const char *name, const char *noun,
                          const QuiButtonInfo *buttons, int32_t button_count, int32_t max_players,
                          const char *const *home, const char *const *settings, const char *const *patterns,
                          int32_t pattern_count, const char *filter)
{
    // Value-initialised, so an optional field a console does not set is 0 or null. The Registry
    // constructor relies on this and writes only what differs.
    QuiConsoleDescriptor d{};
    d.id = id;
    d.display_name = name;
    d.key = key;
    d.media_noun = noun;
    d.buttons = buttons;
    d.button_count = button_count;
    d.max_players = max_players;
    d.home_sections = home;
    d.settings_sections = settings;
    d.controller_sections = kControllerConfig;
    d.file_patterns = patterns;
    d.file_pattern_count = pattern_count;
    d.file_filter_text = filter;
    return d;
}

// Holds one record per console for the whole process. qui_console_descriptor_find hands out
// pointers to these members, so they must not be moved or rebuilt.
struct Registry {
    QuiConsoleDescriptor snes, psx, ps2, psp, psvita, gba, n64, nes, genesis, gb, gbc, nds, gamecube, wii, n3ds,
        dreamcast, dreamcast_bios, xbox, vb, cdi, n3do, smsgg, saturn;
    QuiConsoleDescriptor sega_cd;
    bool sega_cd_made = false;

    Registry()
    {
        // Also the answer for a null configuration and for one that nothing else matches. The key
        // is null, just as the snes preset leaves console_key null.
        snes = make("snes", nullptr, "SUPER NINTENDO", "ROM", kSnesButtons, 12, 8, kHomeGameController,
                    kSetVideoAudioHotkeys, kSnesPatterns, N(kSnesPatterns), "SNES ROM (.sfc .smc .fig .swc)");
        snes.pad_image = "pad.tga";
        snes.key_slots = 1;
        snes.shared_bindings = 1;
        snes.binding_grid = kSnesGrid;
        // Columns times rows must match the ids in the grid: 3 by 4 gives the 12 in kSnesGrid.
        snes.binding_grid_columns = 3;
        snes.binding_grid_rows = 4;
        snes.hotkey_mask = 51199;

        psx = make("psx", "psx", "PLAYSTATION", "Disc", kPsxButtons, 24, 8, kHomeGameControllerSave, kSetPsx,
                   kDiscPatterns, N(kDiscPatterns), "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)");
        psx.pad_image = "pad.tga";
        psx.pad_image_analog = "pad_analog.tga";
        psx.pad_image_digital = "pad_digital.tga";
        psx.key_slots = 2;
        psx.pad_types = kPsxPadTypes;
        psx.pad_type_count = 1;
        psx.has_memory_cards = 1;
        psx.card_mode = 2;
        // Two slots, the 0 and 1 that the memory-card calls accept.
        psx.card_slots = 2;
        psx.requires_verified_image = 1;
        psx.hotkey_mask = 967569;
        psx.no_sample_rate_row = 1;
        psx.brand_image = "brand_psx.tga";
        psx.is_disc = 1;

        // Shares the PlayStation buttons, but pad_types stays null and pad_type_count 0 because
        // make cleared them.
        ps2 = make("ps2", "ps2", "PLAYSTATION 2", "Disc", kPsxButtons, 24, 2, kHomeGameController, kSetVideoAudio,
                   kDiscPatterns, N(kDiscPatterns), "PlayStation 2 disc (.iso/.bin)");
        ps2.pad_image = "pad_ps2.png";
        ps2.key_slots = 1;
        ps2.no_sample_rate_row = 1;

        // Takes the first 12 of the 24 generic names, Button 1 to Button 12. The other consoles on
        // this table work the same way with their own counts.
        psp = make("psp", "psp", "PSP", "Game / VSH", kGenericButtons, 12, 1, kHomeGameController, kSetSystemAudio,
                   kPspPatterns, N(kPspPatterns), "PSP ISO / VSH module");
        psp.requires_verified_image = 1;
        psp.has_region = 1;
        psp.no_sample_rate_row = 1;

        psvita = make("psvita", nullptr, "PLAYSTATION VITA", "Backup", kGenericButtons, 20, 1, kHomeGameController,
                      kSetVideoAudio, kVitaPatterns, N(kVitaPatterns),
                      "Vita original backup or firmware (.vpk .zip .rar .pup)");
        psvita.pad_image = "pad_vita.tga";
        psvita.requires_verified_image = 1;
        psvita.has_region = 1;
        psvita.no_sample_rate_row = 1;

        gba = make("gba", "gba", "GAME BOY ADVANCE", "ROM", kGbaButtons, 10, 1, kHomeGameController, kSetGba,
                   kGbaPatterns, N(kGbaPatterns), "Game Boy Advance ROM (.gba)");
        gba.pad_image = "pad_gba.tga";
        gba.key_slots = 1;
        gba.shared_bindings = 1;
        gba.hotkey_mask = 1013;

        // The one record with the tpak home section, which goes together with has_paks below.
        n64 = make("n64", "n64", "NINTENDO 64", "ROM", kN64Buttons, 18, 4, kHomeGameControllerTpak, kSetVideoAudio,
                   kN64Patterns, N(kN64Patterns), "N64 ROM (.z64 .n64 .v64)");
        n64.pad_image = "pad_n64.tga";
        n64.key_slots = 1;
        n64.shared_bindings = 1;
        n64.binding_grid = kN64Grid;
        // 3 by 6 gives 18 cells, one for each N64 button.
        n64.binding_grid_columns = 3;
        n64.binding_grid_rows = 6;
        n64.has_paks = 1;
        n64.wordmark_image = "wordmark_n64.tga";

        nes = make("nes", "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", kNesButtons, 8, 4, kHomeGameController,
                   kSetVideoAudioSystem, kNesPatterns, N(kNesPatterns), "NES ROM (.nes)");
        nes.pad_image = "pad_nes.tga";
        nes.card_mode = 1;   // battery saves
        nes.renderer_labels = kNesRendererLabels;
        nes.no_sample_rate_row = 1;
        nes.brand_image = "brand_nes.tga";

        // segacd() copies this record, so a change here reaches Sega CD as well, except in the
        // five fields it overrides.
        genesis = make("genesis", "genesis", "SEGA GENESIS", "ROM", kGenesisButtons, 12, 6, kHomeGameController,
                       kSetVideoAudioSystem, kGenesisPatterns, N(kGenesisPatterns),
                       "Sega Genesis ROM (.bin/.md/.gen/.smd)");
        genesis.pad_image = "pad_genesis.tga";
        genesis.key_slots = 1;
        genesis.shared_bindings = 1;
        genesis.pad_types = kGenesisPadTypes;
        genesis.pad_type_count = 2;
        genesis.extra_option = 1;
        genesis.brand_image = "brand_genesis.tga";

        gb = make("gb", "gb", "GAME BOY", "ROM", kGbButtons, 8, 1, kHomeGameController, kSetVideoAudioSystem,
                  kGbPatterns, N(kGbPatterns), "Game Boy ROM (.gb/.gbc)");
        gb.pad_image = "pad_gb.tga";
        gb.key_slots = 2;
        gb.brand_image = "brand_gb.tga";

        // Differs from the gb record only in its id, key, name, filter text and images.
        gbc = make("gbc", "gbc", "GAME BOY COLOR", "ROM", kGbButtons, 8, 1, kHomeGameController, kSetVideoAudioSystem,
                   kGbPatterns, N(kGbPatterns), "Game Boy Color ROM (.gbc/.gb)");
        gbc.pad_image = "pad_gbc.tga";
        gbc.key_slots = 2;
        gbc.brand_image = "brand_gbc.tga";

        // The only console whose home page lists the identity section.
        nds = make("nds", "nds", "NINTENDO DS", "ROM", kGenericButtons, 12, 1, kHomeGameControllerIdentity,
                   kSetVideoAudioInput, kNdsPatterns, N(kNdsPatterns), "Nintendo DS ROM (.nds .srl)");
        nds.pad_image = "pad_nds.tga";
        nds.no_sample_rate_row = 1;
        nds.brand_image = "brand_nds.tga";

        // Uses 22 of the 24 generic names, the highest count on that table; a larger one than 24
        // would read past its end.
        gamecube = make("gamecube", "gamecube", "NINTENDO GAMECUBE", "disc image", kGenericButtons, 22, 4,
                        kHomeGameControllerSave, kSetSystem, kGcPatterns, N(kGcPatterns), "GameCube disc image");
        gamecube.has_memory_cards = 1;
        gamecube.card_mode = 3;
        gamecube.card_slots = 2;
        gamecube.requires_verified_image = 1;
        gamecube.has_region = 1;
        gamecube.no_sample_rate_row = 1;
        gamecube.is_disc = 1;

        wii = make("wii", nullptr, "NINTENDO WII", "Game", kGenericButtons, 15, 4, kHomeGameController,
                   kSetSystemVideoAudio, kWiiPatterns, N(kWiiPatterns), "Original Wii channel (.wad)");
        wii.pad_image = "pad_wii.tga";
        wii.key_slots = 1;
        wii.shared_bindings = 1;
        wii.no_linear_filter = 1;
        wii.no_sample_rate_row = 1;

        // The member has a letter in front because a C++ name cannot begin with a digit; the id
        // stays "3ds". The n3do record follows the same pattern.
        n3ds = make("3ds", nullptr, "NINTENDO 3DS", "Cartridge", kGenericButtons, 16, 1, kHomeGameController,
                    kSetVideoAudio, k3dsPatterns, N(k3dsPatterns), "Nintendo 3DS cartridge (.3ds .cci)");
        n3ds.no_sample_rate_row = 1;

        dreamcast = make("dreamcast", "dreamcast", "SEGA DREAMCAST", "Disc", kGenericButtons, 15, 4,
                         kHomeGameControllerSave, kSetDreamcast, kDcPatterns, N(kDcPatterns),
                         "Dreamcast disc (.gdi, .chd, .cdi)");
        dreamcast.requires_verified_image = 1;
        dreamcast.no_sample_rate_row = 1;
        dreamcast.is_disc = 1;

        // Shares the key "dreamcast" with the disc record, so only id tells the two apart. It is
        // reached through the system name "DREAMCAST BIOS"; no preset sets that name.
        dreamcast_bios = make("dreamcast-bios", "dreamcast", "DREAMCAST BIOS", "BIOS", kGenericButtons, 15, 4,
                              kHomeGameControllerSave, kSetVideoAudioInput, kDcBiosPatterns, N(kDcBiosPatterns),
                              "Dreamcast BIOS (.bin)");
        dreamcast_bios.no_sample_rate_row = 1;

        xbox = make("xbox", "xbox", "XBOX", "XBE", kGenericButtons, 16, 4, kHomeGameController, kSetVideoAudioHotkeys,
                    kXboxPatterns, N(kXboxPatterns), "Xbox executable (.xbe)");
        xbox.pad_image = "pad_xbox.tga";

        vb = make("vb", "vb", "VIRTUAL BOY", "ROM", kGenericButtons, 14, 4, kHomeGameController, kSetVideoAudioHotkeys,
                  kVbPatterns, N(kVbPatterns), "Virtual Boy ROM (.vb .vboy .bin)");
        vb.pad_image = "pad_vb.tga";
        vb.key_slots = 1;
        vb.shared_bindings = 1;
        vb.hotkey_mask = 2047;
        vb.no_sample_rate_row = 1;
        vb.brand_image = "brand_vb.tga";

        cdi = make("cdi", "cdi", "PHILIPS CD-I", "Disc", kGenericButtons, 6, 1, kHomeGameController,
                   kSetVideoAudioSystem, kCdiPatterns, N(kCdiPatterns), "CD-i disc (.cue .bin)");
        cdi.key_slots = 1;
        cdi.shared_bindings = 1;
        cdi.requires_verified_image = 1;
        cdi.has_region = 1;
        cdi.no_sample_rate_row = 1;
        cdi.is_disc = 1;

        n3do = make("3do", nullptr, "3DO", "Disc", kGenericButtons, 11, 1, kHomeGameController,
                    kSetVideoAudioSystemHotkeys, k3doPatterns, N(k3doPatterns), "3DO disc image (.chd)");
        n3do.hotkey_mask = 487;
        n3do.no_sample_rate_row = 1;

        // Serves Game Gear too, so display_name reads MASTER SYSTEM even when the configuration
        // names GAME GEAR.
        smsgg = make("smsgg", nullptr, "MASTER SYSTEM", "ROM", kGenericButtons, 7, 1, kHomeGameController,
                     kSetVideoAudio, kSmsPatterns, N(kSmsPatterns), "Master System / Game Gear ROM");
        smsgg.key_slots = 1;
        smsgg.shared_bindings = 1;
        smsgg.no_sample_rate_row = 1;

        saturn = make("saturn", "saturn", "SEGA SATURN", "Disc", kGenericButtons, 13, 2, kHomeGameController,
                      kSetVideoAudioSystem, kSaturnPatterns, N(kSaturnPatterns), "Sega Saturn disc image (.cue)");
        saturn.pad_image = "pad_saturn.jpg";
        saturn.requires_verified_image = 1;
        saturn.has_region = 1;
        saturn.no_sample_rate_row = 1;
        saturn.is_disc = 1;
    }

    const QuiConsoleDescriptor *segacd()
    {
        // Made from the genesis record on first use and kept for the process.
        if (!sega_cd_made) {
            // The copy shares the genesis tables and keeps every field not assigned below, so id
            // and key still read "genesis", and the buttons and pad types are the same.
            sega_cd = genesis;
            sega_cd.display_name = "SEGA CD";
            sega_cd.media_noun = "Disc";
            sega_cd.requires_verified_image = 1;
            sega_cd.has_region = 1;
            sega_cd.settings_sections = kSetSegaCd;
            // Raised after the fields are in place; later calls return the same address without
            // copying again.
            sega_cd_made = true;
        }
        return &sega_cd;
    }
};

// Built on the first call, so code that runs during static initialisation in another source file
// can use it without depending on the order of that initialisation.
Registry &registry()
{
    static Registry r;
    return r;
}

// True when text equals one of the names under qui_text_ieq. It passes text on without a null
// test, so callers check it first.
bool any_of(const char *text, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (qui_text_ieq(text, n))
            return true;
    return false;
}

} // namespace

// Chooses by system_name first and by feature flags only when the name is null, empty or unknown.
// The result is never null and points into the registry, so the caller must not free it.
const QuiConsoleDescriptor *qui_console_descriptor_find(const QuiLaunchConfig *config)
{
    Registry &r = registry();
    if (!config)
        return &r.snes;
    const char *s = config->system_name;
    if (s && *s) {
        if (any_of(s, {"saturn", "sega saturn"})) return &r.saturn;
        if (any_of(s, {"PHILIPS CD-I"})) return &r.cdi;
        if (any_of(s, {"PLAYSTATION VITA"})) return &r.psvita;
        if (any_of(s, {"PSP"})) return &r.psp;
        if (any_of(s, {"PLAYSTATION 2"})) return &r.ps2;
        if (any_of(s, {"DREAMCAST BIOS"})) return &r.dreamcast_bios;
        if (any_of(s, {"PLAYSTATION"})) return &r.psx;
        if (any_of(s, {"SUPER NINTENDO"})) return &r.snes;
        if (any_of(s, {"NINTENDO 64"})) return &r.n64;
        // 32X has no record of its own and is shown as a Genesis.
        if (any_of(s, {"SEGA GENESIS", "GENESIS", "SEGA 32X"})) return &r.genesis;
        // The only path that creates the Sega CD record, so the copy is not made unless this name
        // is asked for.
        if (any_of(s, {"SEGA CD"})) return r.segacd();
        if (any_of(s, {"GAME BOY ADVANCE"})) return &r.gba;
        // Four names, Famicom and its disk system among them, lead to the one NES record.
        if (any_of(s, {"NINTENDO ENTERTAINMENT SYSTEM", "NINTENDO", "FAMICOM", "FAMICOM DISK SYSTEM"})) return &r.nes;
        if (any_of(s, {"GAME BOY COLOR"})) return &r.gbc;
        if (any_of(s, {"GAME BOY"})) return &r.gb;
        if (any_of(s, {"NINTENDO DS"})) return &r.nds;
        if (any_of(s, {"NINTENDO GAMECUBE"})) return &r.gamecube;
        if (any_of(s, {"NINTENDO WII"})) return &r.wii;
        if (any_of(s, {"NINTENDO 3DS"})) return &r.n3ds;
        if (any_of(s, {"3DO"})) return &r.n3do;
        if (any_of(s, {"MASTER SYSTEM", "GAME GEAR"})) return &r.smsgg;
        if (any_of(s, {"SEGA DREAMCAST"})) return &r.dreamcast;
        if (any_of(s, {"xbox", "ogxbox"})) return &r.xbox;
        if (any_of(s, {"VIRTUAL BOY"})) return &r.vb;
    }
    // Reached only without a matching name. The order matters: the genesis preset sets
    // has_pad_types, and the n64 and nes presets set has_renderer_choice, so testing these flags
    // first would turn all three into PlayStation. An unknown name with needs_bios set does end up
    // there.
    if (config->has_pad_types || config->has_window_size || config->has_renderer_choice ||
        config->has_resolution_list || config->needs_bios)
        return &r.psx;
    return &r.snes;
}

// The key test comes first in each of these helpers, so a null key is simply no match and never
// reaches the comparison.
bool qui_platform_is_3ds(const char *key) { return key && any_of(key, {"3ds", "nintendo3ds", "ctr"}); }
// None of these aliases appears in the Game Boy Color list, so one key cannot satisfy both tests.
bool qui_platform_is_gb(const char *key) { return key && any_of(key, {"gb", "gameboy", "dmg"}); }
bool qui_platform_is_gbc(const char *key) { return key && any_of(key, {"gbc", "gameboycolor", "cgb"}); }
bool qui_platform_is_genesis(const char *key)
{
    return key && any_of(key, {"genesis", "megadrive", "md", "segagenesis"});
}
bool qui_platform_is_nds(const char *key) { return key && any_of(key, {"nds", "nintendods", "ds"}); }
bool qui_platform_is_nes(const char *key)
{
    return key && any_of(key, {"nes", "famicom", "nintendoentertainmentsystem"});
}
bool qui_platform_is_vita(const char *key) { return key && any_of(key, {"psvita", "vita", "playstationvita"}); }
bool qui_platform_is_psx(const char *key) { return key && any_of(key, {"psx", "ps1", "playstation"}); }
bool qui_platform_is_snes(const char *key) { return key && any_of(key, {"snes", "sfc", "supernintendo"}); }

namespace {

// Stores the three pointers without copying, so pass literals or other storage that outlives the
// configuration. A null key is written too and replaces any key set earlier.
void identity(QuiLaunchConfig *c, const char *key, const char *name, const char *noun)
{
    c->console_key = key;
    c->system_name = name;
    c->media_noun = noun;
}

} // namespace

// Applies a console's settings to c and returns 1, or 0 for a null c or an unknown key. Only the
// listed fields are written; others keep the caller's values, so defaults have to be filled in
// beforehand. Each system_name set here is one that qui_console_descriptor_find looks up: "vb"
// sets VIRTUAL BOY, which then selects the vb record.
int qui_platform_preset(const char *k, QuiLaunchConfig *c)
{
    if (!c)
        return 0;
    // any_of needs a non-null text, hence the test of k here and below; the qui_platform_is
    // helpers do it themselves.
    if (k && any_of(k, {"saturn", "sega saturn"})) {
        identity(c, "saturn", "SEGA SATURN", "Disc");
        c->players = 2;
        c->needs_bios = 1;
        return 1;
    }
    if (k && any_of(k, {"cdi", "cd-i"})) {
        identity(c, "cdi", "PHILIPS CD-I", "Disc");
        c->players = 1;
        c->needs_bios = 1;
        c->host_shortcuts = 1;
        return 1;
    }
    if (k && any_of(k, {"psp"})) {
        identity(c, "psp", "PSP", "Game / VSH");
        c->players = 1;
        return 1;
    }
    if (qui_platform_is_vita(k)) {
        // The key is null, matching the psvita record; the console is recognised later by its
        // system name.
        identity(c, nullptr, "PLAYSTATION VITA", "Backup");
        c->players = 1;
        c->host_shortcuts = 1;
        c->deadzone_steps_of_5 = 1;
        // Explicit zeros take back values the caller's defaults may hold, since a preset does not
        // clear the structure.
        c->has_window_size = 0;
        c->has_pad_types = 0;
        return 1;
    }
    if (k && any_of(k, {"ps2", "playstation2"})) {
        identity(c, "ps2", "PLAYSTATION 2", "Disc");
        c->players = 2;
        c->has_pad_types = 1;
        c->default_pad_type = 1;
        c->deadzone_steps_of_5 = 1;
        // From here on mostly features are switched off. Leaving a line out would not mean off but
        // whatever the configuration held before the call.
        c->pad_types_per_player = 0;
        c->aspect_mode_mask = 0;
        c->has_window_size = 0;
        c->has_renderer_choice = 0;
        c->has_resolution_list = 0;
        c->has_antialiasing = 0;
        c->has_texture_filter = 0;
        c->has_screen_model = 0;
        c->has_frame_interpolation = 0;
        c->has_hq_spu = 0;
        c->has_skip_fmv = 0;
        c->has_fmv_filter = 0;
        // PlayStation 2 clears this field, while the PlayStation preset below sets it.
        c->needs_bios = 0;
        c->has_rewind = 0;
        c->controller_page_minimal = 0;
        return 1;
    }
    // Tested through the helper, so "psx", "ps1" and "playstation" all land here. players is not
    // written and keeps the caller's value, unlike in the PlayStation 2 preset.
    if (qui_platform_is_psx(k)) {
        identity(c, "psx", "PLAYSTATION", "Disc");
        c->has_pad_types = 1;
        c->pad_types_per_player = 1;
        c->has_window_size = 1;
        c->has_renderer_choice = 1;
        c->needs_bios = 1;
        c->deadzone_steps_of_5 = 1;
        c->has_vsync = 1;
        c->no_linear_filter_row = 1;
        c->present_thread_locked = 1;
        // The zeros that follow matter for the same reason as in the PlayStation 2 preset: they
        // override earlier values.
        c->aspect_mode_mask = 0;
        c->has_resolution_list = 0;
        c->has_antialiasing = 0;
        c->has_texture_filter = 0;
        c->has_screen_model = 0;
        c->has_frame_interpolation = 0;
        c->has_hq_spu = 0;
        c->has_skip_fmv = 0;
        c->has_fmv_filter = 0;
        c->has_scanlines = 0;
        c->has_rewind = 0;
        return 1;
    }
    // Sets the identity only; every feature flag and the player count stay as the caller left
    // them.
    if (qui_platform_is_snes(k)) {
        identity(c, nullptr, "SUPER NINTENDO", "ROM");
        return 1;
    }
    if (k && any_of(k, {"gba", "gameboyadvance"})) {
        identity(c, "gba", "GAME BOY ADVANCE", "ROM");
        c->players = 1;
        c->needs_bios = 1;
        c->has_integer_scaling = 1;
        c->has_scanlines = 1;
        c->has_screen_model = 1;
        return 1;
    }
    if (k && any_of(k, {"n64", "nintendo64"})) {
        identity(c, "n64", "NINTENDO 64", "ROM");
        c->has_renderer_choice = 1;
        c->has_resolution_list = 1;
        c->has_antialiasing = 1;
        return 1;
    }
    if (qui_platform_is_nes(k)) {
        identity(c, "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM");
        c->has_integer_scaling = 1;
        c->has_hd_textures = 1;
        // Goes with the two renderer labels in the nes descriptor.
        c->has_renderer_choice = 1;
        return 1;
    }
    if (qui_platform_is_genesis(k)) {
        identity(c, "genesis", "SEGA GENESIS", "ROM");
        c->has_pad_types = 1;
        // The types offered are the 3-button and 6-button pads listed in the genesis descriptor.
        c->pad_types_per_player = 1;
        return 1;
    }
    if (qui_platform_is_gbc(k)) {
        identity(c, "gbc", "GAME BOY COLOR", "ROM");
        c->players = 1;
        c->has_screen_model = 1;
        return 1;
    }
    if (qui_platform_is_gb(k)) {
        identity(c, "gb", "GAME BOY", "ROM");
        c->players = 1;
        c->has_screen_model = 1;
        return 1;
    }
    if (qui_platform_is_nds(k)) {
        // Static, because the configuration keeps pointers to these arrays after this function has
        // returned; ordinary locals would be gone by then.
        static const char *const names[] = {"Swap screens", "Toggle stylus"};
        static const int32_t keys[] = {0, 0};
        static const int32_t pads[] = {0, 0};
        identity(c, "nds", "NINTENDO DS", "ROM");
        c->players = 1;
        c->has_resolution_list = 1;
        c->has_antialiasing = 1;
        c->needs_bios = 1;
        c->has_virtual_stylus = 1;
        c->host_shortcuts = 1;
        c->shortcut_names = names;
        // Must equal the length of all three arrays above, which are parallel: entry 1 is "Toggle
        // stylus" with its key and pad defaults.
        c->shortcut_count = 2;
        c->shortcut_default_keys = keys;
        c->shortcut_default_pads = pads;
        return 1;
    }
    if (k && any_of(k, {"gamecube", "gcn"})) {
        identity(c, "gamecube", "NINTENDO GAMECUBE", "disc image");
        c->needs_bios = 1;
        return 1;
    }
    if (k && any_of(k, {"wii", "nintendowii"})) {
        identity(c, nullptr, "NINTENDO WII", "Game");
        c->host_shortcuts = 1;
        return 1;
    }
    if (qui_platform_is_3ds(k)) {
        identity(c, nullptr, "NINTENDO 3DS", "Cartridge");
        c->players = 1;
        // Written although it is zero, so that a nonzero default from the caller does not survive.
        c->needs_bios = 0;
        return 1;
    }
    if (k && any_of(k, {"3do"})) {
        identity(c, nullptr, "3DO", "Disc");
        c->players = 1;
        c->needs_bios = 1;
        c->aspect_mode_mask = 1;
        return 1;
    }
    if (k && any_of(k, {"dreamcast", "dc"})) {
        identity(c, "dreamcast", "SEGA DREAMCAST", "Disc");
        // Agrees with the max_players of 4 in the dreamcast descriptor; the two are separate
        // numbers and have to be changed together.
        c->players = 4;
        c->needs_bios = 1;
        c->deadzone_steps_of_5 = 1;
        c->has_resolution_list = 1;
        c->host_shortcuts = 1;
        return 1;
    }
    if (k && any_of(k, {"xbox", "ogxbox"})) {
        identity(c, "xbox", "XBOX", "XBE");
        c->players = 4;
        return 1;
    }
    if (k && any_of(k, {"smsgg", "sms", "gg"})) {
        // "gg" gives GAME GEAR, while "sms" and "smsgg" give MASTER SYSTEM. Both names lead to the
        // same smsgg descriptor.
        identity(c, nullptr, qui_text_ieq(k, "gg") ? "GAME GEAR" : "MASTER SYSTEM", "ROM");
        c->players = 1;
        return 1;
    }
    if (k && any_of(k, {"vb", "virtualboy"})) {
        identity(c, "vb", "VIRTUAL BOY", "ROM");
        return 1;
    }
    // An unknown or null key clears console_key and sets a neutral noun, but leaves system_name
    // alone, so a name the caller set can still select the descriptor.
    c->console_key = nullptr;
    c->media_noun = "ROM";
    return 0;
}

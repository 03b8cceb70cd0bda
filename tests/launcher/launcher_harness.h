// Test harness of the launcher library: an NES-like launch configuration (built with
// qui_platform_preset("nes"), the NES host's own settings and its cartridge check), a fixture ROM whose
// SHA-256 is the build's one accepted digest, a stub mods provider, a fresh folder per
// harness, and a heap-allocated QuiModel.
#pragma once

#include "host/menu/launcher_handoff.h"
#include "launcher/input/input.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace qui_test {

// The mods service as the launcher sees it, recording what it was asked.
struct StubProvider {
    std::string last_error = "stub provider refused";
    std::vector<ModFeatureInfo> features;
    int prepare_play_result = 1;
    int prepare_play_calls = 0;
    std::string prepare_play_path;
    int set_option_calls = 0;

    static StubProvider *self(void *ctx) { return static_cast<StubProvider *>(ctx); }
    static const char *last_error_fn(void *ctx) { return self(ctx)->last_error.c_str(); }
    static int32_t feature_count_fn(void *ctx) { return static_cast<int32_t>(self(ctx)->features.size()); }
    static int32_t feature_info_fn(void *ctx, int32_t index, ModFeatureInfo *out)
    {
        StubProvider *p = self(ctx);
        if (index < 0 || index >= static_cast<int32_t>(p->features.size()))
            return 0;
        *out = p->features[static_cast<size_t>(index)];
        return 1;
    }
    static int32_t prepare_play_fn(void *ctx, const char *path)
    {
        StubProvider *p = self(ctx);
        ++p->prepare_play_calls;
        p->prepare_play_path = path ? path : "";
        return p->prepare_play_result;
    }
    static int32_t set_option_fn(void *, const char *, const char *, const char *, const char *) { return 1; }

    // A feature with the given ids and name (enabled as given).
    void add_feature(const char *package, const char *feature, const char *name, bool enabled)
    {
        ModFeatureInfo f{};
        snprintf(f.package_id, sizeof f.package_id, "%s", package);
        snprintf(f.feature_id, sizeof f.feature_id, "%s", feature);
        snprintf(f.feature_name, sizeof f.feature_name, "%s", name);
        f.enabled = enabled ? 1 : 0;
        features.push_back(f);
    }

    QuarnModProvider table()
    {
        QuarnModProvider t{};
        t.context = this;
        t.last_error = last_error_fn;
        t.feature_count = feature_count_fn;
        t.feature_info = feature_info_fn;
        t.prepare_play = prepare_play_fn;
        t.set_option = set_option_fn;
        t.archive_extension = ".zevovu";
        t.archive_description = "VURUdove mod package (.zevovu)";
        return t;
    }
};

// A small iNES image: 16-byte header, 32 KB of program and 8 KB of character data.
inline std::vector<uint8_t> fixture_rom()
{
    std::vector<uint8_t> rom(16 + 32768 + 8192);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(rom.data(), header, 16);
    for (size_t i = 16; i < rom.size(); ++i)
        rom[i] = static_cast<uint8_t>((i * 131u + 7u) ^ (i >> 8));
    return rom;
}

struct Host {
    std::filesystem::path dir;
    std::string config_ini;
    std::string rom_cfg;
    std::string fixture_path;
    std::vector<uint8_t> fixture;
    uint8_t digests[1][32] = {};
    QuiGameSettings live{};
    QuiGameSettings defaults{};
    QuiLaunchConfig config{};
    StubProvider stub;
    QuarnModProvider provider{};
    const char *shortcut_names[10] = {"Menu", "Fast forward", "Screenshot", "Fullscreen", "State menu", "Rewind",
                                      "Player 1: L", "Player 1: R", "Player 2: L", "Player 2: R"};
    int32_t shortcut_keys[16] = {41, 43, 69, 68, 62, 21, 0, 0, 0, 0};
    int32_t shortcut_pads[16] = {};

    Host()
    {
        char pattern[] = "/tmp/qui_test_XXXXXX";
        char *made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
        config_ini = (dir / "config.ini").string();
        rom_cfg = (dir / "rom.cfg").string();
        fixture = fixture_rom();
        fixture_path = write("game.nes", fixture);
        qui_sha256(fixture.data() + 16, fixture.size() - 16, digests[0]);
        fill_settings(live);
        fill_settings(defaults);
        provider = stub.table();
        configure();
    }
    ~Host()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // The NES host's settings: what its config.ini gives a fresh install.
    static void fill_settings(QuiGameSettings &s)
    {
        memset(&s, 0, sizeof s);
        s.window_scale = 3;
        s.volume = 80;
        s.sound_enabled = 1;
        s.vsync_mode = 1;
        s.rewind_enabled = 1;
        s.rewind_depth = 100;
        s.rewind_interval = 4;
        s.player_source[0] = 1;
        s.player_source[1] = 2;
        s.zapper_mouse = 1;
        s.zapper_crosshair = 1;
        s.fmv_filter = 4;
        s.sample_rate = 48000;
    }

    // A host with a system source: its path lands in `buf`, and the image waits for it
    // when `required`; `prepare` prepares the image.
    void use_system_source(char *buf, uint64_t size, bool required, QuiPrepareProgressFn prepare)
    {
        config.system_source_service = 1;
        config.system_source_required = required;
        config.system_source_path_buf = buf;
        config.system_source_path_size = size;
        config.prepare_progress_fn = prepare;
    }

    // As the NES host fills it before each visit.
    void configure()
    {
        memset(&config, 0, sizeof config);
        qui_platform_preset("nes", &config);
        config.title = "Vorthune";
        config.players = 2;
        config.host_config_path = config_ini.c_str();
        config.rom_cfg_path = rom_cfg.c_str();
        config.target_sha256 = digests;
        config.target_sha256_count = 1;
        config.has_renderer_choice = 0;
        config.has_integer_scaling = 1;
        config.has_hd_textures = 0;
        config.has_scaling_filter = 1;
        config.has_custom_shader = 1;
        config.has_rewind = 1;
        config.has_vsync = 1;
        config.host_shortcuts = 1;
        config.mods = &provider;
        config.defaults = &defaults;
        config.shortcut_names = shortcut_names;
        config.shortcut_count = 10;
        config.shortcut_default_keys = shortcut_keys;
        config.shortcut_default_pads = shortcut_pads;
        config.cartridge_check_fn = host_cartridge_check;
    }

    std::string path(const char *name) const { return (dir / name).string(); }

    std::string write(const char *name, const std::vector<uint8_t> &bytes) const
    {
        std::string p = path(name);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    std::string write_text(const char *name, const std::string &text) const
    {
        return write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    static std::string read_text(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // A zeroed model on the heap, built from this host's blocks.
    std::unique_ptr<QuiModel> model(const char *initial_image = nullptr)
    {
        std::unique_ptr<QuiModel> m(new QuiModel());
        qui_model_init(m.get(), &live, &config, initial_image);
        return m;
    }
};

// A fixture with a host and its model; tests adjust `host` before calling init().
class ModelTest : public ::testing::Test {
protected:
    Host host;
    std::unique_ptr<QuiModel> model;

    QuiModel *init(const char *initial_image = nullptr)
    {
        if (model)
            qui_model_destroy(model.get());
        model = host.model(initial_image);
        return model.get();
    }
    void TearDown() override
    {
        if (model)
            qui_model_destroy(model.get());
    }
};

} // namespace qui_test

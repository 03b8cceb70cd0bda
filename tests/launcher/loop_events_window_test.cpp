// The launcher's frame loop in a window of its own under a test X server, each visit in
// a child process: where the loop sends the events a mod option's binding capture
// takes, what it says when a native-save worker cannot start, and what the closing
// write of rom.cfg reports when it fails.
#include <gtest/gtest.h>

#include "drawn_text.h"
#include "launcher/input/input.h"
#include "launcher_visit.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

void put(char *out, size_t size, const char *text) { std::snprintf(out, size, "%s", text); }
#define PUT(field, text) put(field, sizeof field, text)

class LoopEvents : public ::testing::Test {
protected:
    Xvfb xvfb{"1280x1024x24"};
    qui_test::Host host;
    void SetUp() override
    {
        if (xvfb.display().empty())
            GTEST_SKIP() << "no X server could be started";
    }
};

// ---------------------------------------------------------------------------
// A mod option's binding capture

// One feature with one binding option. While the capture is armed, the option's
// listing pushes a held Backspace (its press, a repeat, its release); once the capture
// has taken its code, a Space press.
struct BindingMods {
    ModFeatureInfo feature{};
    ModOptionInfo option{};
    int phase = 0;

    static BindingMods &self(void *c) { return *static_cast<BindingMods *>(c); }
    static const char *last_error(void *) { return "refused"; }
    static int32_t count(void *) { return 1; }
    static int32_t info(void *c, int32_t i, ModFeatureInfo *out)
    {
        if (i != 0)
            return 0;
        *out = self(c).feature;
        return 1;
    }
    static void key(Uint32 type, SDL_Scancode code, SDL_Keycode sym, int repeat)
    {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = Uint8(repeat);
        e.key.keysym.scancode = code;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }
    static int32_t option_info(void *c, const char *, const char *, int32_t i, ModOptionInfo *out)
    {
        BindingMods &s = self(c);
        if (i != 0)
            return 0;
        *out = s.option;
        if (s.phase == 0 && qui_option_capture.widget_id != 0) {
            std::fprintf(stderr, "[fake] capture armed\n");
            key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0);
            key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 1);
            key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0);
            s.phase = 1;
        } else if (s.phase == 1 && qui_option_capture.widget_id == 0) {
            key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE, 0);
            key(SDL_KEYUP, SDL_SCANCODE_SPACE, SDLK_SPACE, 0);
            s.phase = 2;
        }
        return 1;
    }
    static int32_t set_option(void *c, const char *, const char *, const char *id, const char *value)
    {
        std::fprintf(stderr, "[fake] set %s = %s\n", id, value);
        PUT(self(c).option.value, value);
        return 1;
    }
    static int32_t set_enabled(void *c, const char *, const char *, int32_t on)
    {
        self(c).feature.enabled = on ? 1 : 0;
        return 1;
    }
    static int32_t prepare_play(void *, const char *) { return 1; }

    QuarnModProvider table()
    {
        PUT(feature.package_id, "pads");
        PUT(feature.feature_id, "keys");
        PUT(feature.feature_name, "Key Map");
        PUT(feature.package_name, "Pads");
        feature.enabled = 1;
        feature.option_count = 1;
        PUT(option.id, "jump");
        PUT(option.label, "Jump");
        PUT(option.value, "none");
        PUT(option.default_value, "none");
        option.type = 4;
        QuarnModProvider t{};
        t.context = this;
        t.last_error = last_error;
        t.feature_count = count;
        t.feature_info = info;
        t.set_feature_enabled = set_enabled;
        t.option_info = option_info;
        t.set_option = set_option;
        t.prepare_play = prepare_play;
        return t;
    }
};

// A held key is the capture's, repeats and all: none of it reaches the rest of the
// launcher. Were the repeat let through, the launcher would see a Backspace press of
// its own, which moves the keyboard focus to PLAY, and the Space after it would start
// the game.
TEST_F(LoopEvents, AHeldKeyIsTheBindingCapturesWithItsRepeats)
{
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT"); // a folder to look at the shots in
    const std::string shots = keep ? keep : host.dir.string();
    const std::string script = "size:1000x700;wait:5;view:mods;wait:5;shot:" + shots +
                               "/mods.png;click:690,366;wait:20;shot:" + shots + "/taken.png;quit";
    Visit v = run_child(xvfb.display(), host, {{"ZKL_SCRIPT", script}}, [&](char *out, size_t size) {
        static BindingMods mods;
        static QuarnModProvider table = mods.table();
        host.config.mods = &table;
        return int(qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, host.dir.c_str(),
                                      host.fixture_path.c_str(), out, size));
    });
    EXPECT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[fake] capture armed\n")) << v.err;
    // The press became the binding, and the repeat nothing more.
    EXPECT_TRUE(contains(v.err, "[fake] set jump = key:42\n")) << v.err;
}

// ---------------------------------------------------------------------------
// The closing write of rom.cfg

// Runs `body` with files limited to `limit` bytes (0: no limit), its standard error going
// through a pipe to a copier that has no such limit, so that the messages still arrive.
int with_file_size_limit(rlim_t limit, const std::function<int()> &body)
{
    if (limit == 0)
        return body();
    int p[2];
    if (pipe(p) != 0)
        return 111;
    const pid_t copier = fork();
    if (copier == 0) {
        close(p[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0)
            if (write(2, buf, size_t(n)) != n)
                break;
        _exit(0);
    }
    close(p[0]);
    dup2(p[1], 2);
    close(p[1]);
    std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    const int result = body();
    std::fflush(stderr);
    close(2);
    waitpid(copier, nullptr, 0);
    return result;
}

// When the launcher closes it remembers the verified ROM in rom.cfg. A write that cannot
// begin and one whose bytes do not arrive are told apart on standard error, and the file
// that was there stays as it was.
TEST_F(LoopEvents, TheClosingWriteOfRomCfgSaysWhereItFailed)
{
    std::filesystem::create_directories(host.path("kept"));
    struct {
        const char *name;
        std::string rom_cfg;
        rlim_t limit;
        std::string line;
    } cases[] = {
        {"a folder that is not there", host.path("gone/rom.cfg"), 0,
         "[launcher] Could not save " + host.path("gone/rom.cfg") + ": No such file or directory\n"},
        {"no room for the bytes", host.path("kept/rom.cfg"), 4,
         "[launcher] Could not finish saving " + host.path("kept/rom.cfg") + ": File too large\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::filesystem::exists(std::filesystem::path(c.rom_cfg).parent_path()))
            host.write_text("kept/rom.cfg", "/roms/earlier.nes\n");
        host.config.rom_cfg_path = c.rom_cfg.c_str();
        Visit v = run_child(xvfb.display(), host, {{"ZKL_SCRIPT", "wait:3;quit"}}, [&](char *out, size_t size) {
            return with_file_size_limit(c.limit, [&] {
                return int(qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, host.dir.c_str(),
                                              host.fixture_path.c_str(), out, size));
            });
        });
        EXPECT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
        EXPECT_TRUE(contains(v.err, c.line)) << v.err;
    }
    // The file that could not be replaced is whole, and no half-written copy is left beside it.
    EXPECT_EQ(qui_test::Host::read_text(host.path("kept/rom.cfg")), "/roms/earlier.nes\n");
    for (const auto &entry : std::filesystem::directory_iterator(host.path("kept")))
        EXPECT_EQ(entry.path().filename(), "rom.cfg");
}

} // namespace

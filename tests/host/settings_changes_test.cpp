// config.ini written by two programs at once: a session writes only the keys whose
// value it changed since it read the file, over what the file holds by then, so
// neither program undoes the other; a session alone writes what it always wrote.
#include "default_config.h"
#include "host_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A game module with two keys of its own in [Game].
struct FakeModule {
    int turbo = 0, cheats = 0;

    HostConfigOps ops()
    {
        return {this,
                [](void *user, const char *key, const char *value) {
                    auto *m = static_cast<FakeModule *>(user);
                    if (std::strcmp(key, "Turbo") == 0)
                        m->turbo = std::atoi(value) != 0;
                    if (std::strcmp(key, "Cheats") == 0)
                        m->cheats = std::atoi(value) != 0;
                },
                [](void *user, FILE *out) {
                    auto *m = static_cast<FakeModule *>(user);
                    std::fprintf(out, "Turbo = %d\nCheats = %d\n", m->turbo, m->cheats);
                }};
    }
};

// A record in which every value the file holds differs from the defaults.
HostSettings every_value_changed()
{
    HostSettings s;
    host_settings_defaults(&s);
    s.window_scale = 6;
    s.fullscreen = 1;
    s.integer_scale = 0;
    s.linear_filter = 1;
    s.sharp_filter = 1;
    std::strcpy(s.shader, "crt.glslp");
    s.vsync = 0;
    s.audio_enabled = 0;
    s.volume = 40;
    s.skip_launcher = 1;
    s.rewind_enabled = 0;
    s.rewind_depth = 50;
    s.rewind_interval = 9;
    std::strcpy(s.player_name, "Other");
    s.view_mode = 2;
    s.zapper_mouse = 0;
    s.zapper_crosshair = 0;
    s.hd_pack_enabled = 0;
    std::strcpy(s.hd_pack_dir, "/packs");
    std::strcpy(s.fds_bios, "/disksys.rom");
    std::strcpy(s.game_profile, "other");
    s.synthesis = 1;
    HostBindings &b = s.bindings;
    for (int p = 0; p < 2; p++) {
        b.player_source[p] = b.player_source[p] == 0 ? 1 : 0;
        std::snprintf(b.player_device[p], sizeof b.player_device[p], "device%d", p);
        b.player_deadzone[p] = 60 + p;
    }
    // Other keys (A, B) and other buttons (b, x) than the defaults, each named.
    auto other = [](HostBinding &x) {
        x.key = x.key == 4 ? 5 : 4;
        x.pad = x.pad == 2 ? 3 : 2;
    };
    for (auto &player : b.buttons)
        for (HostBinding &x : player)
            other(x);
    for (auto &player : b.extra)
        for (HostBinding &x : player)
            other(x);
    for (HostBinding &x : b.shortcuts)
        other(x);
    return s;
}

class SettingsChanges : public ::testing::Test {
protected:
    HostScratch dir;
    std::string path = dir.path("config.ini");
    HostSettings defaults;
    HostSettings mine; // this session's record
    FakeModule module;

    void SetUp() override { host_settings_defaults(&defaults); }

    // This session starts: the file read over the defaults, and remembered.
    void start(const std::string &text)
    {
        host_write_file(path, text);
        mine = defaults;
        HostConfigOps ops = module.ops();
        ASSERT_TRUE(host_settings_read(&mine, path.c_str(), nullptr, &ops));
        host_settings_remember(&defaults, &mine, path.c_str(), &ops);
    }

    // The file another program writes for `record` with its module's values.
    std::string written_by(const HostSettings &record, FakeModule other)
    {
        const std::string there = dir.path("other.ini");
        HostConfigOps ops = other.ops();
        EXPECT_TRUE(host_settings_write(&record, there.c_str(), &ops));
        return host_read_file(there);
    }

    std::string write_mine()
    {
        HostConfigOps ops = module.ops();
        EXPECT_TRUE(host_settings_write_changes(&mine, path.c_str(), &ops));
        return host_read_file(path);
    }
};

TEST_F(SettingsChanges, EveryValueAnotherProgramChangedStaysWhenThisSessionChangedNone)
{
    start(k_default_file);
    FakeModule other;
    other.turbo = other.cheats = 1;
    const std::string theirs = written_by(every_value_changed(), other);
    host_write_file(path, theirs);
    EXPECT_EQ(write_mine(), theirs);
}

TEST_F(SettingsChanges, EveryValueThisSessionChangedIsWrittenOverTheOtherProgramsValue)
{
    start(k_default_file);
    FakeModule other;
    other.turbo = 1;
    host_write_file(path, written_by(every_value_changed(), other));
    // This session changes every value (to others than the other program's, where a
    // value has more than two).
    mine = every_value_changed();
    mine.window_scale = 2;
    mine.fullscreen = 2;
    mine.volume = 10;
    mine.bindings.buttons[0][HOST_BUTTON_UP].key = 13; // J
    module.cheats = 1;
    FakeModule expected;
    expected.turbo = 1; // this session left it, the other program set it
    expected.cheats = 1;
    EXPECT_EQ(write_mine(), written_by(mine, expected));
}

// The case of two launchers: the other binds Up to J and saves; this one changed the
// volume only. Up stays J, the volume is this session's, the rest the other's.
TEST_F(SettingsChanges, EachSessionsOwnChangesMeetInTheFile)
{
    start(k_default_file);
    HostSettings theirs = defaults;
    theirs.bindings.buttons[0][HOST_BUTTON_UP].key = 13;
    theirs.bindings.buttons[1][HOST_BUTTON_UP].pad = 3;
    theirs.window_scale = 5;
    FakeModule other;
    other.cheats = 1;
    host_write_file(path, written_by(theirs, other));
    mine.volume = 35;
    mine.window_scale = 2; // both changed it: this write is the later one
    module.turbo = 1;
    const std::string text = write_mine();
    HostSettings expected = theirs;
    expected.volume = 35;
    expected.window_scale = 2;
    FakeModule both;
    both.turbo = both.cheats = 1;
    EXPECT_EQ(text, written_by(expected, both));
    EXPECT_NE(text.find("[Keyboard.Player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = J\n"), std::string::npos)
        << text;

    // The next write of this session: what it wrote is now its own, and what the other
    // program changes after that stays too.
    HostSettings later = expected;
    later.volume = 80;
    later.bindings.buttons[0][HOST_BUTTON_UP].key = 0;
    host_write_file(path, written_by(later, both));
    mine.fullscreen = 1;
    HostSettings last = later;
    last.fullscreen = 1;
    EXPECT_EQ(write_mine(), written_by(last, both));
}

// Alone, a session writes what the plain writer writes for its record: the layout,
// the values as read back (a "Turbo = 5" the module takes as on is written "1") and
// the module's lines; a file that is gone meanwhile is written whole again.
TEST_F(SettingsChanges, ASessionAloneWritesItsWholeRecordInTheWritersLayout)
{
    start(std::string(k_default_file) + "Turbo = 5\n");
    mine.volume = 20;
    std::strcpy(mine.player_name, "Ada");
    EXPECT_EQ(write_mine(), written_by(mine, module));
    EXPECT_EQ(write_mine(), written_by(mine, module));
    std::remove(path.c_str());
    EXPECT_EQ(write_mine(), written_by(mine, module));
}

// Before a session remembered the file, and for another file, the whole record is
// written.
TEST_F(SettingsChanges, WithoutARememberedReadTheWholeRecordIsWritten)
{
    start(k_default_file);
    const std::string elsewhere = dir.path("elsewhere.ini");
    host_write_file(elsewhere, written_by(every_value_changed(), module));
    HostConfigOps ops = module.ops();
    ASSERT_TRUE(host_settings_write_changes(&mine, elsewhere.c_str(), &ops));
    EXPECT_EQ(host_read_file(elsewhere), written_by(mine, module));
}

// Two programs that write their changes in the same instant, many times over: each
// write reads the file, merges and replaces it while the other waits, so every change
// of both is in the file every time.
TEST_F(SettingsChanges, TwoWritesAtTheSameInstantKeepBothChanges)
{
    const int rounds = 40;
    int lost = 0;
    for (int round = 0; round < rounds; round++) {
        host_write_file(path, k_default_file);
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t children[2];
        for (int which = 0; which < 2; which++) {
            children[which] = fork();
            ASSERT_GE(children[which], 0);
            if (children[which] == 0) {
                close(ready[0]);
                close(go[1]);
                HostSettings s = defaults;
                FakeModule own;
                HostConfigOps ops = own.ops();
                if (!host_settings_read(&s, path.c_str(), nullptr, &ops))
                    _exit(3);
                host_settings_remember(&defaults, &s, path.c_str(), &ops);
                // One changes the volume and its Turbo, the other the name and its Cheats.
                if (which == 0) {
                    s.volume = 1 + round;
                    own.turbo = 1;
                } else {
                    std::snprintf(s.player_name, sizeof s.player_name, "round%d", round);
                    own.cheats = 1;
                }
                char c = 0;
                // Both wait until the test lets them go at once (the pipe closes).
                if (write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 0)
                    _exit(4);
                _exit(host_settings_write_changes(&s, path.c_str(), &ops) ? 0 : 1);
            }
        }
        close(ready[1]);
        close(go[0]);
        char c[2];
        const bool both_ready = read(ready[0], c, 1) == 1 && read(ready[0], c + 1, 1) == 1;
        close(go[1]);
        close(ready[0]);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        ASSERT_TRUE(both_ready);
        HostSettings after = defaults;
        FakeModule read_back;
        HostConfigOps ops = read_back.ops();
        ASSERT_TRUE(host_settings_read(&after, path.c_str(), nullptr, &ops));
        const bool kept = after.volume == 1 + round && after.player_name == "round" + std::to_string(round) &&
                          read_back.turbo == 1 && read_back.cheats == 1;
        if (!kept)
            lost++;
        EXPECT_TRUE(kept) << "round " << round << ":\n" << host_read_file(path);
    }
    EXPECT_EQ(lost, 0) << "of " << rounds << " rounds";
}

// A lock that someone keeps (anyone who may read the folder can take one) holds a write
// up for a while only: then the change is written without it, and one line says so.
TEST_F(SettingsChanges, AWriteWhoseFolderStaysLockedGoesAheadAndSaysSo)
{
    start(k_default_file);
    const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    mine.volume = 7;
    ::testing::internal::CaptureStderr();
    const std::string text = write_mine();
    const std::string said = ::testing::internal::GetCapturedStderr();
    close(held);
    EXPECT_NE(text.find("Volume = 7\n"), std::string::npos) << text;
    EXPECT_EQ(said, path + ": written without its folder's lock: another program held it for 2 seconds\n");
}

} // namespace

// The runtime's side of the game-integration table, with a table of the test's own.
#include "machine/machine.h"
#include "runtime/runtime.h"
#include "test_files.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

// The test program's game module: one table whose fields the tests fill in.
static GameHooks g_table;
const GameHooks *vrt_get_hooks()
{
    return &g_table;
}

struct Recorder {
    std::vector<std::string> calls;
    bool refuse_value = false;
};
static Recorder g_rec;

static bool apply_option(void *user, const char *flag, const char *value)
{
    Recorder *r = static_cast<Recorder *>(user);
    r->calls.push_back(std::string("apply ") + flag + (value ? std::string(" ") + value : ""));
    return !(r->refuse_value && value && std::strcmp(value, "bad") == 0);
}

static void on_start(void *user)
{
    Recorder *r = static_cast<Recorder *>(user);
    r->calls.push_back("start");
    // A start hook that starts the game again once: the stored options are not applied twice.
    if (r->calls.size() == 3)
        cyc_game_start();
}

static void filter(void *, uint8_t pads[2])
{
    pads[0] |= 0x40;  // turbo B on player 1
    pads[1] = 0;
}

static const GameCliOption k_rows[] = {
    {"--turbo-b", 0, "holding B presses it repeatedly"},
    {"--speed", 1, nullptr},
};

class GameHooksTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_table = GameHooks{};
        g_table.user = &g_rec;
        g_rec = Recorder{};
    }
    void TearDown() override { g_table = GameHooks{}; }

    static bool parse(std::vector<std::string> words, int at, int *index, bool *error)
    {
        static std::list<std::string> keep;  // argv words live for the run, as in a process
        static std::vector<char *> argv;
        argv.clear();
        for (std::string &w : words) {
            keep.push_back(w);
            argv.push_back(keep.back().data());
        }
        *index = at;
        return cyc_game_parse_option(int(argv.size()), argv.data(), index, error);
    }
};

TEST_F(GameHooksTest, NoCommandLineRowsMatchNothing)
{
    int index;
    bool error = true;
    EXPECT_FALSE(parse({"prog", "--turbo-b"}, 1, &index, &error));
    EXPECT_FALSE(error);
    std::string path = scratch_path("usage.txt");
    FILE *f = std::fopen(path.c_str(), "w");
    cyc_game_print_options(f);
    std::fclose(f);
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(cyc_game_sample_rate(48000), 48000);
    g_table.sample_rate = 44100;
    EXPECT_EQ(cyc_game_sample_rate(48000), 44100);
    EXPECT_FALSE(cyc_game_has_audio_hook());
}

// Options are stored for the whole run, so one test follows them from the scan to the start.
TEST_F(GameHooksTest, OptionsAreStoredInOrderAppliedAtStartAndListed)
{
    g_table.cli_options = k_rows;
    g_table.cli_option_count = 2;
    g_table.cli_apply = apply_option;
    g_table.on_start = on_start;

    std::string path = scratch_path("usage.txt");
    FILE *f = std::fopen(path.c_str(), "w");
    cyc_game_print_options(f);
    std::fclose(f);
    EXPECT_EQ(read_file(path), "       game options:\n"
                               "         --turbo-b  holding B presses it repeatedly\n"
                               "         --speed VALUE  \n");

    int index;
    bool error;
    EXPECT_TRUE(parse({"prog", "--speed"}, 1, &index, &error));  // value missing
    EXPECT_TRUE(error);
    EXPECT_TRUE(parse({"prog", "--speed", "3", "x"}, 1, &index, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(parse({"prog", "x", "--turbo-b"}, 2, &index, &error));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(parse({"prog", "--Turbo-b"}, 1, &index, &error));  // exact case

    char buf[64];
    size_t n = cyc_game_format_options(buf, sizeof buf);
    EXPECT_STREQ(buf, "OPTION --speed 3\nOPTION --turbo-b\n");
    EXPECT_EQ(n, std::strlen(buf));
    char small[24];  // room for the first line only
    EXPECT_EQ(cyc_game_format_options(small, sizeof small), 17u);
    EXPECT_STREQ(small, "OPTION --speed 3\n");

    ASSERT_TRUE(cyc_game_start());
    EXPECT_EQ(g_rec.calls, (std::vector<std::string>{"apply --speed 3", "apply --turbo-b", "start", "start"}));
    // A later start applies the same options again.
    g_rec = Recorder{};
    g_rec.calls = {"", "", "", ""};
    ASSERT_TRUE(cyc_game_start());
    EXPECT_EQ(g_rec.calls.size(), 7u);

    // A refused value stops the start before the hook; the message names the option.
    g_rec = Recorder{};
    g_rec.refuse_value = true;
    EXPECT_TRUE(parse({"prog", "--speed", "bad"}, 1, &index, &error));
    CapturedStream err(stderr);
    EXPECT_FALSE(cyc_game_start());
    EXPECT_EQ(err.finish(), "--speed: invalid value bad\n");
    EXPECT_EQ(g_rec.calls.back(), "apply --speed bad");
    g_rec.refuse_value = false;
}

TEST_F(GameHooksTest, InputRecordAndFilter)
{
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(cyc_input_set_pads(six, 6), 4u);
    EXPECT_EQ(std::vector<uint8_t>(cyc_input_pad_record(), cyc_input_pad_record() + 4),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(cyc_input_set_pads(six, 1), 1u);
    EXPECT_EQ(cyc_input_pad_record()[1], 0);  // cleared first
    const uint32_t words[2] = {7, 8};
    cyc_input_set_extra_words(words, 2);
    EXPECT_EQ(cyc_input_extra_record()[1], 8u);
    EXPECT_EQ(cyc_input_extra_record()[2], 0u);

    uint8_t pads[2] = {0x80, 0x01};
    cyc_input_filter_pads(pads);  // no filter: unchanged
    EXPECT_EQ(pads[0], 0x80);
    g_table.input_filter = filter;
    cyc_input_filter_pads(pads);
    EXPECT_EQ(pads[0], 0xC0);
    EXPECT_EQ(pads[1], 0);
    // The record holds the bytes before the game's filter changed them.
    EXPECT_EQ(cyc_input_pad_record()[0], 0x80);
    EXPECT_EQ(cyc_input_pad_record()[1], 0x01);
}

// The game's audio hook sees each block with its rate and may change it in place.
static void halve_audio(void *user, int16_t *samples, size_t count, int rate)
{
    static_cast<Recorder *>(user)->calls.push_back("audio " + std::to_string(count) + " at " +
                                                   std::to_string(rate));
    for (size_t i = 0; i < count; i++)
        samples[i] = int16_t(samples[i] / 2);
}

TEST_F(GameHooksTest, AudioHookTakesTheBlockAndItsRate)
{
    int16_t block[3] = {100, -100, 7};
    cyc_game_audio(block, 3, 48000);  // no hook: nothing happens
    EXPECT_EQ(block[0], 100);
    EXPECT_FALSE(cyc_game_has_audio_hook());
    g_table.audio = halve_audio;
    EXPECT_TRUE(cyc_game_has_audio_hook());
    cyc_game_audio(block, 3, 44100);
    cyc_game_audio(block, 2, 48000);
    EXPECT_EQ(g_rec.calls, (std::vector<std::string>{"audio 3 at 44100", "audio 2 at 48000"}));
    EXPECT_EQ(block[0], 25);
    EXPECT_EQ(block[1], -25);
    EXPECT_EQ(block[2], 3);
}

TEST_F(GameHooksTest, ModsWithoutACatalog)
{
    char err[512] = "x";
    EXPECT_TRUE(cyc_mods_open_catalog(nullptr, err, sizeof err));
    EXPECT_FALSE(cyc_mods_catalog_ready());
    EXPECT_EQ(cyc_mods_host_api(), nullptr);
    uint32_t generation = cyc_mods_generation();
    EXPECT_TRUE(cyc_mods_start_plugins("game.nes", false, err, sizeof err));
    EXPECT_EQ(cyc_mods_generation(), generation);  // nothing was started
    std::string file = write_text_file("not-a-folder", "x");
    EXPECT_FALSE(cyc_mods_open_catalog(file.c_str(), err, sizeof err));
    EXPECT_EQ(std::string(err).rfind("cannot read the mod catalog " + file + ": ", 0), 0u) << err;
    EXPECT_FALSE(cyc_mods_catalog_ready());  // a failed open leaves the flag clear
}

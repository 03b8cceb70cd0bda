// The window's audio output on SDL's dummy driver with the demo cartridge's
// tone: the volume pass, samples dropped while sound is off, the callback's
// fade after a stalled producer, and pushing from the main thread while SDL's
// audio thread drains the bridge (the test to run under ThreadSanitizer).
#include "host/host.h"
#include "host_test_support.h"

#include "machine/machine.h"
#include "platform/files.h"
#include "runtime/runtime.h"

#include <SDL.h>

#include <cstdlib>
#include <vector>

namespace {

class AudioOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        char err[256];
        ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err)) << err;
        host_settings_defaults(&host_settings);
        host_paused = true; // the device stays paused: no callback runs behind the test's back
    }
    void TearDown() override
    {
        host_audio_close();
        host_paused = false;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        unsetenv("SDL_AUDIODRIVER");
    }

    // Powers on, opens the output and plays `frames` frames, A held from frame
    // 10 on (the demo's A4 tone), pushing each frame's samples from frame
    // `push_from` on and dropping the earlier ones.
    void play(int frames, int push_from, uint64_t *produced, uint64_t *pushed)
    {
        ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
        cyc_machine_power_on(0);
        cyc_exec_power_on();
        host_audio_open();
        ASSERT_NE(host_audio_device, 0u);
        ASSERT_NE(host_bridge, nullptr);
        for (int f = 0; f < frames; f++) {
            cyc_set_pad(0, f >= 10 ? 0x80 : 0x00);
            cyc_run_frame();
            host_audio_push_pass(f >= push_from, produced, pushed);
        }
    }

    // What was pushed since the bridge's last reset, while the ring still holds all of it.
    std::vector<int16_t> pushed_samples() const
    {
        std::vector<int16_t> out;
        EXPECT_LT(host_bridge->write_index, uint64_t(host_bridge->capacity));
        for (uint64_t i = 0; i < host_bridge->write_index && i < uint64_t(host_bridge->capacity); i++)
            out.push_back(int16_t(host_bridge->ring[i] * 32768.0f));
        return out;
    }

    std::vector<uint8_t> image;
};

TEST_F(AudioOutput, TheVolumeScalesEverySampleTowardZero)
{
    uint64_t produced = 0, pushed = 0;
    play(20, 12, &produced, &pushed); // 8 frames pushed: the ring holds them all
    const std::vector<int16_t> full = pushed_samples();
    EXPECT_EQ(host_audio_rate, 48000);
    EXPECT_EQ(pushed, full.size());
    EXPECT_GT(pushed, 6000u);
    EXPECT_GT(produced, pushed);
    host_audio_close();

    host_settings.volume = 50;
    produced = pushed = 0;
    play(20, 12, &produced, &pushed);
    const std::vector<int16_t> half = pushed_samples();
    ASSERT_EQ(half.size(), full.size());
    int odd = 0, loud = 0;
    for (size_t i = 0; i < full.size(); i++) {
        // Integer arithmetic cut toward zero: -3 becomes -1, 3 becomes 1.
        EXPECT_EQ(half[i], int16_t(full[i] * 50 / 100)) << i;
        odd += (full[i] & 1) != 0;
        loud += std::abs(full[i]) > 1000;
    }
    EXPECT_GT(odd, 0);
    EXPECT_GT(loud, 1000); // the tone is in there
}

TEST_F(AudioOutput, WhileSoundIsOffTheSamplesAreReadAndDropped)
{
    uint64_t produced = 0, pushed = 0;
    play(30, 30, &produced, &pushed);
    EXPECT_GT(produced, 20000u);
    EXPECT_EQ(pushed, 0u);
    EXPECT_EQ(host_bridge->write_index, 0u);
    EXPECT_FALSE(host_bridge_pushed);
}

TEST_F(AudioOutput, AStalledProducerEndsInOneFadedBlockThenSilence)
{
    uint64_t produced = 0, pushed = 0;
    play(40, 32, &produced, &pushed);
    std::vector<int16_t> block(1024);
    SDL_LockAudioDevice(host_audio_device);
    // A push well over 100 ms ago.
    host_last_push = SDL_GetPerformanceCounter() - SDL_GetPerformanceFrequency();
    host_audio_callback(nullptr, reinterpret_cast<uint8_t *>(block.data()), 2048);
    SDL_UnlockAudioDevice(host_audio_device);
    int sounding = 0;
    for (int i = 0; i < 1024; i++) {
        EXPECT_LE(std::abs(block[size_t(i)]), 32767 * (1024 - i - 1) / 1024 + 1) << i;
        sounding += block[size_t(i)] != 0;
    }
    EXPECT_GT(sounding, 100);
    EXPECT_EQ(block[1023], 0);
    EXPECT_EQ(host_stall_silences, 1u);
    EXPECT_FALSE(host_bridge_pushed);
    EXPECT_EQ(host_bridge->write_index, 0u);
    EXPECT_EQ(host_bridge_totals[0], pushed);
    EXPECT_EQ(host_bridge_totals[1], 1024u);

    // Silence until the producer pushes again.
    host_audio_callback(nullptr, reinterpret_cast<uint8_t *>(block.data()), 2048);
    for (int16_t v : block)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(host_stall_silences, 1u);

    // Pushing again fills the fresh bridge and the sound comes back.
    for (int f = 0; f < 8; f++) {
        cyc_run_frame();
        host_audio_push_pass(true, &produced, &pushed);
    }
    SDL_LockAudioDevice(host_audio_device);
    host_audio_callback(nullptr, reinterpret_cast<uint8_t *>(block.data()), 2048);
    SDL_UnlockAudioDevice(host_audio_device);
    sounding = 0;
    for (int16_t v : block)
        sounding += std::abs(v) > 100;
    EXPECT_GT(sounding, 500);
    EXPECT_EQ(host_stall_silences, 1u);
}

// The game's audio hook sees every block read from the machine, pushed or dropped, at
// the rate the bridge is fed with; what it changes is what the bridge gets.
struct HookSeen {
    uint64_t samples = 0;
    std::vector<int> rates;
};
HookSeen g_hook_seen;

void silence_hook(void *, int16_t *samples, size_t count, int rate)
{
    g_hook_seen.samples += count;
    g_hook_seen.rates.push_back(rate);
    for (size_t i = 0; i < count; i++)
        samples[i] = 0;
}

TEST_F(AudioOutput, TheGameHookSeesEveryBlockAtTheBridgeRate)
{
    // The game module's table is a plain record of the run: the test fills two of its fields.
    GameHooks *hooks = const_cast<GameHooks *>(cyc_game_hooks());
    ASSERT_NE(hooks, nullptr);
    struct Restore {
        GameHooks *hooks;
        GameHooks saved;
        ~Restore() { *hooks = saved; }
    } restore{hooks, *hooks};
    hooks->sample_rate = 22050;
    hooks->audio = silence_hook;
    g_hook_seen = HookSeen{};
    uint64_t produced = 0, pushed = 0;
    play(20, 12, &produced, &pushed);
    EXPECT_EQ(host_audio_rate, 22050);
    EXPECT_EQ(g_hook_seen.samples, produced);
    ASSERT_FALSE(g_hook_seen.rates.empty());
    for (int rate : g_hook_seen.rates)
        EXPECT_EQ(rate, 22050);
    const std::vector<int16_t> bridged = pushed_samples();
    EXPECT_EQ(bridged.size(), pushed);
    EXPECT_GT(pushed, 2000u);
    for (int16_t v : bridged)
        ASSERT_EQ(v, 0);
}

TEST_F(AudioOutput, TheMainThreadPushesWhileSdlsThreadDrains)
{
    host_paused = false;
    uint64_t produced = 0, pushed = 0;
    const uint64_t start = SDL_GetTicks64();
    // Two seconds of frames at about the console's pace.
    play(0, 0, &produced, &pushed);
    for (int f = 0; f < 120; f++) {
        cyc_set_pad(0, 0x80);
        cyc_run_frame();
        host_audio_push_pass(true, &produced, &pushed);
        while (SDL_GetTicks64() < start + uint64_t(f + 1) * 1000 / 60)
            SDL_Delay(1);
    }
    SDL_LockAudioDevice(host_audio_device);
    uint64_t stats[AUDIO_BRIDGE_STATS_WORDS];
    host_audio_bridge_stats(host_bridge, stats);
    const uint64_t pulled = stats[1] + host_bridge_totals[1];
    SDL_UnlockAudioDevice(host_audio_device);
    EXPECT_GT(pushed, 90000u);
    EXPECT_GT(pulled, 20000u);
}

} // namespace

// The game window's sound: the SDL audio device, the bridge between the
// machine's sample rate and the device's, each pass's push with the volume
// applied, the callback that drains the bridge on SDL's audio thread and
// fades out a stalled producer, and the bridge's statistics at exit. The
// main thread touches the bridge only with the device locked; the callback
// runs with SDL holding that lock.
#include "host/host.h"

#include "machine/machine.h"
#include "runtime/diag_session.h"
#include "runtime/runtime.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

// Carries mono 16-bit samples from the machine to the SDL device through host_bridge. On each loop
// pass host_audio_push_pass empties the machine's audio, scales it and queues it, and
// host_audio_callback pulls it out at the device's pace. host_bridge_pushed ties the two together:
// a push sets it, a reset clears it, and while it is clear the callback plays silence. Without a
// device or a bridge the samples are still read, then dropped. host_audio_close logs the totals
// and clears the state, so a later host_audio_open starts afresh.
uint32_t host_audio_device;
int32_t host_audio_rate;
int32_t host_device_rate;
AudioBridge *host_bridge;
bool host_bridge_pushed;
// Performance counter value at the latest push, written under the device lock because the callback
// measures the stall from it.
uint64_t host_last_push;
uint64_t host_stall_silences;
// Sums of the bridge's first six statistics words, added before each reset and once more at close,
// so the exit report covers the stretches between resets.
uint64_t host_bridge_totals[6];
char host_audio_problem[160];

// Silence the player can see: the window's notice names the reason.
static void report_no_sound(const char *why)
{
    std::snprintf(host_audio_problem, sizeof host_audio_problem, "%s", why);
    // The suffix takes 30 characters, so even a full 159-character reason fits with its
    // terminator: 190 of 192 bytes.
    char text[sizeof host_audio_problem + 32];
    std::snprintf(text, sizeof text, "%s. The game runs without sound.", why);
    host_show_notice("NO SOUND", text, 8000, 2);
}

void host_audio_open()
{
    if (host_audio_device)
        return;
    host_audio_problem[0] = '\0';
    const int rate = cyc_game_sample_rate(48000);
    SDL_AudioSpec want, have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    want.callback = host_audio_callback;
    want.userdata = nullptr;
    // Only the frequency may differ from the request; SDL converts format and channel count
    // itself. The callback can therefore rely on mono int16_t, while the bridge must be told
    // have.freq.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device) {
        const char *why = SDL_GetError();
        cyc_diag_print("SDL audio: %s (continuing without sound)\n", why);
        char reason[160];
        std::snprintf(reason, sizeof reason, "No sound device: %s", why && why[0] ? why : "none found");
        report_no_sound(reason);
    } else {
        AudioBridgeConfig config;
        host_audio_bridge_defaults(&config);
        config.mode = 0;
        config.channels = 1;
        config.input_rate = rate;
        config.output_rate = have.freq;
        AudioBridge *bridge = host_audio_bridge_create(&config);
        if (!bridge) {
            cyc_diag_print("audio bridge: cannot start for %d -> %d Hz (continuing without sound)\n", rate, have.freq);
            SDL_CloseAudioDevice(device);
            char reason[160];
            std::snprintf(reason, sizeof reason, "The sound cannot be converted for the device (%d -> %d Hz)", rate,
                          have.freq);
            report_no_sound(reason);
        } else {
            // SDL opens a device paused, so the callback cannot run before these globals are set.
            // Unpausing has to stay after them.
            host_bridge = bridge;
            host_audio_device = device;
            host_audio_rate = rate;
            host_device_rate = have.freq;
            // --paused keeps the device paused for the whole run.
            if (cyc_audio_start(rate) && !host_paused)
                SDL_PauseAudioDevice(device, 0);
        }
    }
    const char *driver = SDL_GetCurrentAudioDriver();
    cyc_diag_log("audio device=%u driver=%s rate=%d device_rate=%d bridge=quarn-audio-core game_controllers=%d",
                 unsigned(host_audio_device), driver ? driver : "none", host_audio_rate, host_device_rate,
                 SDL_NumJoysticks());
}

// The caller must hold the device lock, or be the callback. The counts are saved before the bridge
// is reset.
void host_audio_reset_locked()
{
    uint64_t stats[AUDIO_BRIDGE_STATS_WORDS];
    host_audio_bridge_stats(host_bridge, stats);
    for (int i = 0; i < 6; i++)
        host_bridge_totals[i] += stats[i];
    host_audio_bridge_reset(host_bridge);
    host_bridge_pushed = false;
}

void host_audio_reset()
{
    if (!host_audio_device || !host_bridge)
        return;
    SDL_LockAudioDevice(host_audio_device);
    // Nothing pushed since the last reset means nothing to discard, so calling this on every
    // silent pass does not reset the bridge again.
    if (host_bridge_pushed)
        host_audio_reset_locked();
    SDL_UnlockAudioDevice(host_audio_device);
}

void host_audio_callback(void *, uint8_t *stream, int len)
{
    if (!host_bridge || !host_bridge_pushed) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    int16_t *samples = reinterpret_cast<int16_t *>(stream);
    // Two bytes per mono sample: a 2048-byte buffer holds 1024 samples.
    const int n = len / 2;
    host_audio_bridge_pull(host_bridge, samples, n);
    // A producer silent for 100 ms has stalled: one faded block, then silence
    // until it pushes again into a fresh bridge.
    if (SDL_GetPerformanceCounter() - host_last_push > SDL_GetPerformanceFrequency() * 100 / 1000) {
        // Linear fade to zero: with n = 1024 the first sample is scaled by 1023/1024 and the last
        // by 0, so the silence that follows starts without a click.
        for (int i = 0; i < n; i++)
            samples[i] = int16_t(int32_t(samples[i]) * (n - i - 1) / n);
        host_audio_reset_locked();
        host_stall_silences += 1;
    }
}

void host_audio_push_pass(bool push, uint64_t *produced, uint64_t *pushed)
{
    push = push && host_audio_device && host_bridge;
    // Discards what is still queued, so that old sound is not heard when pushing resumes.
    if (!push)
        host_audio_reset();
    const int volume = host_settings.volume;
    int16_t samples[4096];
    // Reads blocks of up to 4096 samples until none are left. cyc_game_audio gets each block
    // before the volume is applied, and also when the block is then dropped.
    for (size_t n; (n = cyc_audio_read(samples, 4096)) > 0;) {
        cyc_game_audio(samples, n, host_audio_rate);
        *produced += n;
        if (!push)
            continue; // dropped, so the machine's ring never backs up
        // Widened to 32 bits for the product: 16000 at volume 50 becomes 8000. At 100 the samples
        // pass unchanged.
        if (volume < 100)
            for (size_t i = 0; i < n; i++)
                samples[i] = int16_t(int32_t(samples[i]) * volume / 100);
        // The lock covers just the queueing and the two values the callback reads; reading and
        // scaling stay outside, so the audio thread is not held up by them.
        SDL_LockAudioDevice(host_audio_device);
        host_audio_bridge_push(host_bridge, samples, int(n));
        host_bridge_pushed = true;
        host_last_push = SDL_GetPerformanceCounter();
        SDL_UnlockAudioDevice(host_audio_device);
        *pushed += n;
    }
}

void host_audio_close()
{
    if (host_audio_device && host_bridge) {
        uint64_t stats[AUDIO_BRIDGE_STATS_WORDS];
        SDL_LockAudioDevice(host_audio_device);
        host_audio_bridge_stats(host_bridge, stats);
        for (int i = 0; i < 6; i++)
            host_bridge_totals[i] += stats[i];
        SDL_UnlockAudioDevice(host_audio_device);
        const uint64_t *t = host_bridge_totals;
        cyc_diag_log("audio bridge: pushed=%llu pulled=%llu underruns=%llu overflow_drops=%llu concealed=%llu/%llu "
                     "stall_silences=%llu",
                     (unsigned long long)t[0], (unsigned long long)t[1], (unsigned long long)t[2],
                     (unsigned long long)t[3], (unsigned long long)t[5], (unsigned long long)t[4],
                     (unsigned long long)host_stall_silences);
        // Closing the device ends the callbacks, so it has to come before the bridge they pull
        // from is destroyed.
        SDL_CloseAudioDevice(host_audio_device);
    }
    host_audio_bridge_destroy(host_bridge);
    host_bridge = nullptr;
    host_audio_device = 0;
    host_audio_rate = 0;
    host_device_rate = 0;
    host_bridge_pushed = false;
    host_last_push = 0;
    host_stall_silences = 0;
    std::memset(host_bridge_totals, 0, sizeof host_bridge_totals);
    host_audio_problem[0] = '\0';
}

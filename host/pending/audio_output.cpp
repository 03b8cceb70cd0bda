// Window audio output stand-in: no device is opened; the machine's samples
// are still read every pass so its ring never backs up.
#include "host/host.h"

#include "machine/machine.h"
#include "runtime/runtime.h"

uint32_t host_audio_device;
int32_t host_audio_rate;

void host_audio_open() {}

void host_audio_reset() {}

void host_audio_push_pass(bool, uint64_t *produced, uint64_t *)
{
    int16_t samples[4096];
    for (size_t n; (n = cyc_audio_read(samples, 4096)) > 0;) {
        cyc_game_audio(samples, n);
        *produced += n;
    }
}

void host_audio_close() {}

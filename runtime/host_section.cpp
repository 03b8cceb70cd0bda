// The "HOST" save-state section: the runner's disk-system values and the frame
// number a loaded state continues at.
#include "machine/machine.h"
#include "runtime/runtime.h"

#include <cstring>

// Stays -1 until cyc_state_host_load applies a section.
static long g_resume_frame = -1;

static void put_le(uint8_t *p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

static uint64_t get_le(const uint8_t *p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Returns 40 even when it writes nothing, so a call with a null buffer asks for the size.
size_t cyc_state_host_save(void *buf, size_t size)
{
    if (buf && size >= 40) {
        const CycDiskHostState *st = cyc_disk_host_state();
        uint8_t *p = static_cast<uint8_t *>(buf);
        // Bytes 33 to 39 have no field and stay zero.
        std::memset(p, 0, 40);
        put_le(p + 0, 1, 4);
        put_le(p + 4, uint32_t(st->last_side), 4);
        put_le(p + 8, uint64_t(uint32_t(cyc_frame_number)), 8);  // unsigned 32 bits, zero-extended
        // Sign-extended to 64 bits, so -1 is stored as eight $FF bytes; the load takes the low 32
        // bits back.
        put_le(p + 16, uint64_t(int64_t(st->provider_b)), 8);
        put_le(p + 24, uint32_t(st->provider_a), 4);
        put_le(p + 28, uint32_t(st->provider_c), 4);
        p[32] = st->provider_flag;
    }
    return 40;
}

// The length, the leading 1 and the frame are checked before anything is stored, so a refused
// section changes no state. With apply false the call is only that check.
bool cyc_state_host_load(const void *data, size_t len, bool apply)
{
    if (!data || len != 40)
        return false;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    int64_t frame = int64_t(get_le(p + 8, 8));
    if (get_le(p, 4) != 1 || frame < 0)
        return false;
    if (!apply)
        return true;
    CycDiskHostState *st = cyc_disk_host_state();
    st->last_side = int32_t(uint32_t(get_le(p + 4, 4)));
    st->provider_b = int32_t(uint32_t(get_le(p + 16, 8)));
    st->provider_a = int32_t(uint32_t(get_le(p + 24, 4)));
    st->provider_c = int32_t(uint32_t(get_le(p + 28, 4)));
    st->provider_flag = p[32] ? 1 : 0;
    g_resume_frame = long(frame);
    return true;
}

long cyc_host_resume_frame()
{
    return g_resume_frame;
}

double cyc_host_frame_period()
{
    return cyc_frame_period();
}

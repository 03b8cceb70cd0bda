// The virtual pad script: timed controller states played through SDL's
// virtual game controller, which then takes the road of a physical one.
#include "host/host.h"
#include "host/input/input_internal.h"
#include "runtime/script_line.h"

#include <SDL.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Loads a text script of timed controller states and plays it into an SDL virtual joystick.
// host_virtual_pad_load fills the step array, host_virtual_pad_attach creates the device,
// host_virtual_pad_play sends the steps that are due for a frame, and host_virtual_pad_release
// removes the device and frees the steps. Playing does nothing until a device is attached, and
// loading frees the earlier steps first.
HostVirtualPadStep *host_vpad_steps;
int32_t host_vpad_count;
// Index of the next step to play; it moves forward only, until the steps are freed.
int32_t host_vpad_next;
int32_t host_vpad_capacity;
SDL_Joystick *host_virtual_joystick;

namespace {

void free_steps()
{
    std::free(host_vpad_steps);
    host_vpad_steps = nullptr;
    host_vpad_count = 0;
    host_vpad_next = 0;
    host_vpad_capacity = 0;
}

bool append_step(const HostVirtualPadStep &step)
{
    // Room starts at 32 steps and doubles when full, so the 33rd step grows it to 64.
    if (host_vpad_count == host_vpad_capacity) {
        int32_t capacity = host_vpad_capacity ? host_vpad_capacity * 2 : 32;
        if (capacity <= host_vpad_capacity)
            return false;
        // The result goes to its own pointer because a failed realloc leaves the old block
        // allocated, and host_vpad_steps must still own it.
        void *grown = std::realloc(host_vpad_steps, size_t(capacity) * sizeof *host_vpad_steps);
        if (!grown)
            return false;
        host_vpad_steps = static_cast<HostVirtualPadStep *>(grown);
        host_vpad_capacity = capacity;
    }
    host_vpad_steps[host_vpad_count++] = step;
    return true;
}

// The frame number at the start of a line; false when the line has none.
bool read_frame(const char **p, int32_t *frame)
{
    const char *s = *p;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // Leaves the caller's position and frame untouched, and the loader then skips the line.
    if (!std::isdigit(static_cast<unsigned char>(*s)))
        return false;
    int64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        // Stops adding digits once the value is past the 32-bit range, so a long number cannot
        // overflow n. The remaining digits are still consumed, and the result is clamped below.
        if (n <= int64_t(INT32_MAX) + 1)
            n = n * 10 + (*s - '0');
        s++;
    }
    if (negative)
        n = -n;
    *frame = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int32_t(n);
    *p = s;
    return true;
}

bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Button and chord bits add up over a line, while a second input on the same axis replaces the
// first. An axis goes to full travel: 101 sets axis 0 to 32767 and 100 sets it to -32768.
void apply_input(HostVirtualPadStep *step, int code)
{
    if (code >= 1 && code <= 99) {
        step->buttons |= 1u << (code - 1);
    } else if (code >= 100 && code <= 999) {
        int axis = (code - 100) / 2;
        if (axis < HOST_PAD_AXES)
            step->axes[axis] = (code & 1) ? 32767 : -32768;
    } else if (code >= 1000) {
        step->buttons |= uint32_t(code - 1000);
    }
}

} // namespace

bool host_virtual_pad_load(const char *path)
{
    free_steps();
    FILE *f = cyc_script_open(path ? path : "", "");
    if (!f)
        return false;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p || *p == '#')
            continue;
        // Starts with everything released, so a line describes the whole controller and not a
        // change from the line before.
        HostVirtualPadStep step = {};
        if (!read_frame(&p, &step.frame))
            continue;
        for (;;) {
            while (is_separator(*p))
                p++;
            if (!*p)
                break;
            const char *start = p;
            while (*p && !is_separator(*p))
                p++;
            char input[256];
            std::snprintf(input, sizeof input, "%.*s", int(p - start), start);
            // A lone dash ends the line's inputs, so a frame number followed by just a dash
            // releases everything.
            if (std::strcmp(input, "-") == 0)
                break;
            int code = 0;
            // One unknown input fails the whole load, unlike a line without a frame number, which
            // is passed over.
            if (!host_parse_pad_binding(input, &code)) {
                std::fprintf(stderr, "%s: unknown controller input %s\n", path, input);
                std::fclose(f);
                return false;
            }
            apply_input(&step, code);
        }
        if (!append_step(step)) {
            std::fprintf(stderr, "%s: out of memory for the script's steps\n", path);
            std::fclose(f);
            return false;
        }
    }
    std::fclose(f);
    return true;
}

bool host_virtual_pad_attach()
{
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = HOST_PAD_AXES;
    desc.nbuttons = HOST_PAD_BUTTONS;
    desc.name = "VURUdove virtual controller";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        std::fprintf(stderr, "virtual controller: %s\n", SDL_GetError());
        return false;
    }
    host_virtual_joystick = SDL_JoystickOpen(index);
    if (!host_virtual_joystick) {
        std::fprintf(stderr, "virtual controller: %s\n", SDL_GetError());
        // The device exists at this point although it could not be opened, so it has to be
        // detached here.
        SDL_JoystickDetachVirtual(index);
        return false;
    }
    std::printf("[cyc input] virtual controller attached (%d steps)\n", host_vpad_count);
    std::fflush(stdout);
    return true;
}

// Safe to call with a frame that skips ahead: the steps that have come due are applied in order,
// and the last one's state remains.
void host_virtual_pad_play(int32_t frame)
{
    if (!host_virtual_joystick || host_vpad_next >= host_vpad_count)
        return;
    bool played = false;
    // In file order: a step still in the future holds back the ones after it.
    while (host_vpad_next < host_vpad_count && host_vpad_steps[host_vpad_next].frame <= frame) {
        const HostVirtualPadStep &step = host_vpad_steps[host_vpad_next++];
        // Writes all buttons and axes, released ones included, which is how a step ends the inputs
        // of the one before.
        for (int b = 0; b < HOST_PAD_BUTTONS; b++)
            SDL_JoystickSetVirtualButton(host_virtual_joystick, b, (step.buttons >> b) & 1);
        for (int a = 0; a < HOST_PAD_AXES; a++)
            SDL_JoystickSetVirtualAxis(host_virtual_joystick, a, step.axes[a]);
        played = true;
    }
    if (played) {
        std::printf("[cyc input] f=%ld virtual controller step %d\n", long(frame), host_vpad_next);
        std::fflush(stdout);
    }
}

void host_virtual_pad_release()
{
    if (host_virtual_joystick) {
        // The id must be read before closing, since the handle cannot be used afterwards. It finds
        // the device again because device indices can shift as others come and go.
        SDL_JoystickID id = SDL_JoystickInstanceID(host_virtual_joystick);
        SDL_JoystickClose(host_virtual_joystick);
        host_virtual_joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); i++) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id && SDL_JoystickIsVirtual(i)) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
    }
    // Runs without a device too, so a script that was loaded but never attached is freed as well.
    free_steps();
}

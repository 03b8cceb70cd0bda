// The script driver's loading, stepping, injected input and screenshots; the
// commands that need the launcher model are in script_commands.cpp.
#include "launcher/services/script_driver.h"

#include "platform/files.h"

#include <SDL_opengl.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Cuts the text of the ZKL_SCRIPT environment variable into commands and carries out those that
// need only the window. Loading fills the shared state below with pointers into its own text
// buffer, so that buffer must stay unchanged while the commands are in use. Clicks, keys and text
// are pushed onto SDL's event queue, so the event loop receives them as it does real input.
// Screenshots read the GL framebuffer and write a PNG. A suspend before the next load keeps the
// list and the cursor for one more run.
QuiScript qui_script;

namespace {

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Names the same nine commands as run_model_free, without running them. A command added to one
// list must be added to the other, or the two answers disagree.
bool model_free(const char *c)
{
    return starts_with(c, "size:") || starts_with(c, "click:") || starts_with(c, "move:") || starts_with(c, "key:") ||
           starts_with(c, "text:") || starts_with(c, "wait:") || starts_with(c, "shot:") ||
           std::strcmp(c, "quit") == 0 || std::strcmp(c, "close") == 0;
}

// Without a window the id is 0, and the events are still pushed with that id.
Uint32 window_id(const QuiPlatformWindow *pw) { return (pw && pw->window) ? SDL_GetWindowID(pw->window) : 0; }

// Write callback for stb_image_write: context is the vector that the screenshot passes in.
// Appending keeps the bytes in order however many pieces they arrive in.
void png_to_buffer(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<unsigned char> *>(context);
    const auto *bytes = static_cast<const unsigned char *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// The commands every frame may run, model or not. Sets *handled when the command was one of them.
bool run_model_free(QuiPlatformWindow *pw, const char *c, bool *handled)
{
    *handled = true;
    if (starts_with(c, "size:")) {
        int w = 0, h = 0;
        // Both numbers must parse and be positive: "size:1280x720" gives 1280 and 720, while
        // "size:1280" changes nothing. An attached window keeps its size. A malformed command
        // still counts as handled, and false lets the run go on.
        if (std::sscanf(c + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && pw && pw->window && !pw->attached) {
            SDL_SetWindowSize(pw->window, w, h);
            qui_platform_update_scale(pw);
        }
        return false;
    }
    if (starts_with(c, "click:")) {
        float x = 0, y = 0;
        int b = 1;
        // The button is optional: "click:100,50" parses two values and keeps button 1, the left
        // one. Numbers outside 1 to 5 drop the click.
        if (std::sscanf(c + 6, "%f,%f,%d", &x, &y, &b) >= 2 && b >= 1 && b <= 5)
            qui_script_inject_mouse(pw, x, y, b);
        return false;
    }
    // The pointer moved as a window system moves it, with no click: the window hears of
    // it only through the system's own motion event.
    if (starts_with(c, "move:")) {
        int x = 0, y = 0;
        if (std::sscanf(c + 5, "%d,%d", &x, &y) == 2 && pw && pw->window)
            SDL_WarpMouseInWindow(pw->window, x, y);
        return false;
    }
    if (starts_with(c, "key:")) {
        const char *name = c + 4;
        SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
        if (key == SDLK_UNKNOWN)
            std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        else
            qui_script_inject_key(pw, key);
        return false;
    }
    if (starts_with(c, "text:")) {
        // The state keeps up to 255 bytes of the text, more than the event below can carry.
        std::snprintf(qui_script.input, sizeof qui_script.input, "%s", c + 5);
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id(pw);
        // An SDL text event carries at most 31 bytes.
        std::memcpy(e.text.text, qui_script.input, sizeof e.text.text - 1);
        e.text.text[sizeof e.text.text - 1] = '\0';
        SDL_PushEvent(&e);
        return false;
    }
    if (starts_with(c, "wait:")) {
        // Text that is no number gives 0, so no wait is set.
        qui_script.wait = std::atoi(c + 5);
        return false;
    }
    if (starts_with(c, "shot:")) {
        // The size is taken in drawable pixels, the unit glReadPixels counts in; on a high-density
        // display it can differ from the window size.
        if (pw)
            qui_script_screenshot(c + 5, pw->drawable_width, pw->drawable_height);
        return false;
    }
    // The only command whose answer is true, which means stop.
    if (std::strcmp(c, "quit") == 0)
        return true;
    // As the window's close button: the launcher may still ask before it goes.
    if (std::strcmp(c, "close") == 0) {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        return false;
    }
    *handled = false;
    return false;
}

} // namespace

void qui_script_load()
{
    // A suspended script skips the reload, so its commands, cursor and remaining wait carry over.
    // The flag is used up here: without another suspend, the following load reads the variable
    // afresh.
    if (qui_script.keep) {
        qui_script.keep = false;
        return;
    }
    // The hooks are left out of this reset, so ones set before the load stay in force.
    qui_script.count = 0;
    qui_script.cursor = 0;
    qui_script.wait = 0;
    qui_script.awaiting_launch = false;
    qui_script.active = false;
    const char *value = SDL_getenv("ZKL_SCRIPT");
    if (!value || !*value)
        return;
    std::snprintf(qui_script.text, sizeof qui_script.text, "%s", value);
    char *piece = qui_script.text;
    // Each ';' becomes a terminator and each command a pointer into the buffer. "size:800x600;
    // click:10,20;;quit" gives three commands: the space is skipped and the empty piece dropped.
    // Pieces after the 64th command are ignored.
    while (piece && qui_script.count < kQuiScriptMaxCommands) {
        char *sep = std::strchr(piece, ';');
        if (sep)
            *sep = '\0';
        while (*piece == ' ') // tabs stay: only spaces lead a command
            ++piece;
        if (*piece)
            qui_script.commands[qui_script.count++] = piece;
        piece = sep ? sep + 1 : nullptr;
    }
    qui_script.active = qui_script.count > 0;
    if (qui_script.active)
        std::fprintf(stderr, "[dbg] script: %d commands\n", qui_script.count);
}

bool qui_script_active() { return qui_script.active; }
void qui_script_set_play_hook(QuiScriptPlayHook hook) { qui_script.play_hook = hook; }
void qui_script_set_netplay_hook(QuiScriptNetplayHook hook) { qui_script.netplay_hook = hook; }

void qui_script_suspend()
{
    // Without an active script the keep flag stays off, so the next load reads the variable as
    // usual.
    if (!qui_script.active)
        return;
    qui_script.awaiting_launch = false;
    qui_script.keep = true;
}

bool qui_script_run_free_command(QuiPlatformWindow *pw, const char *command, bool *handled)
{
    return run_model_free(pw, command, handled);
}

bool qui_script_model_free(const char *command) { return model_free(command); }

void qui_script_inject_mouse(QuiPlatformWindow *pw, float x, float y, int button)
{
    const int ix = int(x), iy = int(y);
    const Uint32 id = window_id(pw);
    // Pushed events do not move the real pointer, so it is warped as well and code that asks SDL
    // for the mouse position finds the same place. A hidden window gets the events only.
    if (pw && pw->window && !(SDL_GetWindowFlags(pw->window) & SDL_WINDOW_HIDDEN))
        SDL_WarpMouseInWindow(pw->window, ix, iy);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = ix;
    e.motion.y = iy;
    SDL_PushEvent(&e);
    // SDL_Event is a union: without clearing it, the motion fields would be read as parts of the
    // button event.
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = Uint8(button);
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = ix;
    e.button.y = iy;
    SDL_PushEvent(&e);
    // The release reuses the press, so button, position and window match. Both are queued in this
    // one call, press first.
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void qui_script_inject_key(QuiPlatformWindow *pw, SDL_Keycode keycode)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window_id(pw);
    e.key.state = SDL_PRESSED;
    // Both codes are filled in, so a handler may look at the physical key or at its symbol.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
    e.key.keysym.sym = keycode;
    e.key.keysym.mod = KMOD_NONE;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void qui_script_inject_axis(int axis, int value)
{
    // Six axes, 0 to 5, and the range of a signed 16-bit value. Anything outside is dropped here,
    // before the casts below could wrap it into another axis or position.
    if (axis < 0 || axis > 5 || value < -32768 || value > 32767)
        return;
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = kQuiScriptPadInstance;
    e.caxis.axis = Uint8(axis);
    e.caxis.value = Sint16(value);
    // No return to centre follows: the axis holds its value for the receiver until another call
    // sends 0.
    SDL_PushEvent(&e);
}

// Sends press and release together, unlike the axis, which stays where it was put.
void qui_script_inject_button(int button)
{
    if (button < 0 || button > 31)
        return;
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = kQuiScriptPadInstance;
    e.cbutton.button = Uint8(button);
    e.cbutton.state = SDL_PRESSED;
    SDL_PushEvent(&e);
    e.type = SDL_CONTROLLERBUTTONUP;
    e.cbutton.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// Needs a current GL context with the frame already drawn, since it reads whatever that
// framebuffer holds.
bool qui_script_screenshot(const char *file, int width, int height)
{
    if (!file || width <= 0 || height <= 0)
        return false;
    std::vector<unsigned char> pixels;
    try {
        // Four bytes a pixel for the read; the same buffer then serves for the three-byte picture.
        // A failed allocation ends in false, not in an exception.
        pixels.resize(size_t(width) * size_t(height) * 4);
    } catch (...) {
        return false;
    }
    // Rows arrive without padding, so pixel i starts at byte i * 4, as the loop below expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const size_t n = size_t(width) * size_t(height);
    // Drops alpha in place. The write position never passes the read position (pixel 5 moves from
    // byte 20 to byte 15), so going forward overwrites no pixel still to be read.
    for (size_t i = 0; i < n; ++i) {
        pixels[i * 3 + 0] = pixels[i * 4 + 0];
        pixels[i * 3 + 1] = pixels[i * 4 + 1];
        pixels[i * 3 + 2] = pixels[i * 4 + 2];
    }
    // GL's rows start at the lower left corner; PNG's at the top.
    const size_t stride = size_t(width) * 3;
    std::vector<unsigned char> row(stride);
    // Swaps rows from both ends inward. With height 5, rows 0 and 1 trade places with 4 and 3, and
    // row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        unsigned char *a = pixels.data() + size_t(y) * stride;
        unsigned char *b = pixels.data() + size_t(height - 1 - y) * stride;
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
    std::vector<unsigned char> png;
    bool ok = stbi_write_png_to_func(png_to_buffer, &png, width, height, 3, pixels.data(), int(stride)) != 0;
    char err[512];
    // The picture is encoded in memory first, so a failed encoding never reaches the file.
    ok = ok && plat_file_replace(file, png.data(), png.size(), err, sizeof err);
    if (ok)
        std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", file, width, height);
    else
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", file);
    return ok;
}

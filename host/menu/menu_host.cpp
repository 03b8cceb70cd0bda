// The runtime UI over the game picture: the Dear ImGui context with its SDL2
// platform and SDL_Renderer backends, the events passed in, the UI frame
// (the in-game menu, the state browser and the game's own overlay), and the
// operations through which the window loop's keys and shortcuts reach them.
#include "host/host.h"
#include "host/window/window_internal.h"

#include "launcher/shell/menu.h"
#include "launcher/shell/pointer.h"
#include "runtime/runtime.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

ImGuiContext *g_context;
SDL_Renderer *g_renderer;
const GameHooks *g_hooks;
bool g_ready;

const char k_menu_font[] = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";

// The pointer over the game window, in the window pixels the menu is drawn in.
QuiPointer g_pointer;

bool overlay_active()
{
    return g_hooks && g_hooks->overlay_active && g_hooks->overlay_active(g_hooks->user);
}

bool regular_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool host_ui_init(SDL_Window *window, SDL_Renderer *renderer, const HostMenuContext *context)
{
    g_hooks = context ? context->hooks : nullptr;
    if (!host_menu_create(context)) {
        std::fputs("cyc ui: the runtime menu could not be created\n", stderr);
        return false;
    }
    // The build's own Dear ImGui must match the headers it was compiled with.
    IMGUI_CHECKVERSION();
    g_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(g_context);
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    // Lato when Debian's fonts-lato is there, else Dear ImGui's own font.
    if (regular_file(k_menu_font))
        io.Fonts->AddFontFromFileTTF(k_menu_font, 18.0f);
    if (!ImGui_ImplSDL2_InitForSDLRenderer(window)) {
        std::fputs("cyc ui: ImGui SDL2 platform initialization failed\n", stderr);
        ImGui::DestroyContext(g_context);
        g_context = nullptr;
        return false;
    }
    if (!ImGui_ImplSDLRenderer_Init(renderer)) {
        std::fputs("cyc ui: ImGui SDL_Renderer2 initialization failed\n", stderr);
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(g_context);
        g_context = nullptr;
        return false;
    }
    g_renderer = renderer;
    host_states_init(renderer, context);
    g_ready = true;
    return true;
}

void host_ui_handle_event(const SDL_Event *event)
{
    if (!g_ready || !event)
        return;
    ImGui::SetCurrentContext(g_context);
    if (qui_pointer_event(g_pointer, *event, host_window)) {
        // The event's own place is in the picture's logical units (the renderer's
        // logical size scales it); the menu is drawn in window pixels, where SDL keeps
        // the pointer.
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        g_pointer.x = float(x);
        g_pointer.y = float(y);
    }
    ImGui_ImplSDL2_ProcessEvent(event);
    host_browser_handle_event(event);
}

void host_ui_draw()
{
    QuiMenu *menu = host_menu_get();
    if (!g_ready || !menu)
        return;
    const bool overlay = overlay_active();
    if (!qui_menu_is_open(menu) && !qui_menu_has_notice(menu) && !host_browser_is_open() && !overlay)
        return;
    host_menu_refresh();

    // The UI is laid out in output pixels, whatever the picture's logical size.
    HostOutputView view;
    host_output_view_begin(g_renderer, &view);

    ImGui::SetCurrentContext(g_context);
    ImGuiIO &io = ImGui::GetIO();
    if (overlay)
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    else
        io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    if (qui_pointer_known(g_pointer))
        ImGui::GetIO().MousePos = ImVec2(g_pointer.x, g_pointer.y);
    ImGui::NewFrame();
    qui_menu_draw_overlay(menu);
    host_browser_draw();
    if (g_hooks && g_hooks->overlay_draw)
        g_hooks->overlay_draw(g_hooks->user);
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());

    host_output_view_end(g_renderer, &view);
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_NONE);
}

void host_ui_shutdown()
{
    if (g_ready) {
        host_states_shutdown();
        ImGui::SetCurrentContext(g_context);
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(g_context);
        g_context = nullptr;
        g_renderer = nullptr;
        g_ready = false;
    }
    g_pointer = QuiPointer();
    host_menu_destroy();
}

bool host_menu_ui_active()
{
    return qui_menu_is_open(host_menu_get()) || host_browser_is_open() || overlay_active();
}

void host_menu_input(int action, bool repeat)
{
    if (overlay_active() || host_browser_is_open())
        return; // the browser takes its keys from the event feed
    if (QuiMenu *menu = host_menu_get())
        qui_menu_input(menu, action, 1, repeat ? 1 : 0);
}

void host_menu_toggle()
{
    QuiMenu *menu = host_menu_get();
    if (!menu)
        return;
    if (host_browser_is_open())
        host_browser_close();
    else if (qui_menu_is_open(menu))
        qui_menu_close(menu);
    else
        qui_menu_open(menu);
}

bool host_menu_open_browser(bool rewind)
{
    QuiMenu *menu = host_menu_get();
    if (!menu || !host_browser_open(rewind))
        return false;
    qui_menu_close(menu);
    return true;
}

void host_menu_set_notice(const char *title, const char *body, int tone)
{
    if (QuiMenu *menu = host_menu_get())
        qui_menu_set_notice_tone(menu, title, body, tone);
}

// The state browser: one Dear ImGui window over the game, a grid of the
// twelve slots with their thumbnails (save, load) or the rewind history as a
// preview, a slider and a strip (resume), driven by keys, controller buttons
// and the mouse; and the start and end of the states module.
#include "host/host.h"
#include "host/states/states_internal.h"
#include "launcher/shell/menu.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

const char k_font_file[] = "assets/fonts/LatoLatin-Regular.ttf";
const char k_system_font[] = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";

bool regular_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The browser's sizes are laid out for a window of at least k_room_w x k_room_h;
// a smaller game window gets everything drawn smaller, text included, as the menu
// does, instead of a grid cut to a strip. Below k_compact_from of its own size that
// text could no longer be read (scale 1), so such a window gets the compact layout
// instead: drawn for the in-game menu's smaller room, with the rows under the grid
// or the preview measured rather than fixed. `ui` is the factor for the frame.
constexpr float k_room_w = 400.0f, k_room_h = 600.0f;
constexpr float k_compact_w = 400.0f, k_compact_h = 320.0f;
constexpr float k_compact_from = 0.6f;
float ui = 1.0f;
bool compact = false;

const ImU32 k_selected_outline = IM_COL32(0x64, 0xB2, 0xFF, 0xFF);
const ImVec4 k_window_colour(0.055f, 0.07f, 0.10f, 1.0f);

float px(float v) { return v * ui; }

// The buttons' height: a compact row is one line of text high.
float button_height()
{
    return compact ? ImGui::GetFrameHeight() : px(36.0f);
}

// The height of the status line under the buttons, one line at least.
float status_height()
{
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    return std::max(ImGui::CalcTextSize(host_states.status, nullptr, false, width).y, ImGui::GetTextLineHeight());
}

// What the rows under the grid or the preview take: the buttons and the status line.
float rows_below()
{
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    return button_height() + gap + status_height() + gap;
}

double age_seconds(const RewindHistoryEntry *e)
{
    const HostStatesModule &m = host_states;
    const int now = m.frame_counter ? m.frame_counter() : 0;
    return double(now - e->frame_taken) * m.seconds_per_frame;
}

void draw_slots()
{
    HostStatesModule &m = host_states;
    ImGui::TextWrapped("Enter / A: load   S / X: save   Escape / B: close");
    ImGui::Separator();
    ImGui::BeginChild("slots", ImVec2(0, compact ? -rows_below() : -px(100.0f)), true);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Compact cells stay wide enough for "Slot 01  selected" in the text's own size.
    m.grid_columns = std::clamp(int(avail / px(compact ? 140.0f : 220.0f)), 1, 4);
    const float cell = (avail - float(m.grid_columns - 1) * px(12.0f)) / float(m.grid_columns);
    const float thumb_h = cell * float(HOST_THUMB_H) / float(HOST_THUMB_W);
    for (int i = 0; i < HOST_SLOT_COUNT; i++) {
        ImGui::PushID(i);
        if (i % m.grid_columns != 0)
            ImGui::SameLine(0.0f, px(12.0f));
        ImGui::BeginGroup();
        const bool selected = i == m.selected_slot;
        char label[32];
        std::snprintf(label, sizeof label, "Slot %02d%s", i + 1, selected ? "  selected" : "");
        if (ImGui::Selectable(label, selected, 0, ImVec2(cell, compact ? ImGui::GetTextLineHeight() : px(20.0f))))
            m.selected_slot = i;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        host_thumbnail_draw(&m.slots[i].thumbnail, cell, thumb_h);
        if (selected) {
            ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + cell, at.y + thumb_h), k_selected_outline, px(3.0f),
                                                0, px(2.0f));
            if (m.scroll_to_selection)
                ImGui::SetScrollHereY(0.5f);
        }
        if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            m.selected_slot = i;
        ImGui::TextUnformatted(m.slots[i].present ? m.slots[i].label : "Empty");
        ImGui::EndGroup();
        ImGui::PopID();
    }
    ImGui::EndChild();
    m.scroll_to_selection = false;
    const float w = std::min(px(190.0f), (ImGui::GetContentRegionAvail().x - px(16.0f)) / 3.0f);
    if (ImGui::Button("Save slot", ImVec2(w, button_height())))
        host_slot_save();
    ImGui::SameLine();
    if (ImGui::Button("Load slot", ImVec2(w, button_height())))
        host_slot_load();
}

// The selected entry's own picture in a pw x ph box: at the largest whole
// factor that fits (so the game's text stays readable), centred; a picture
// larger than the box is scaled down smoothly. Entries without a picture
// show their thumbnail.
void draw_preview(RewindHistoryEntry *e, float pw, float ph)
{
    HostStatesModule &m = host_states;
    const RewindPicture &p = e->picture;
    if (p.width < 1 || p.height < 1 || !m.renderer) {
        host_thumbnail_draw(&e->thumbnail, pw, ph);
        return;
    }
    const float fit = std::min(pw / float(p.width), ph / float(p.height));
    const bool whole = fit >= 1.0f;
    const float scale = whole ? std::floor(fit) : fit;
    if (!m.preview_texture || m.preview_serial != e->serial || m.preview_linear != !whole) {
        host_rewind_preview_release();
        uint32_t *pixels = static_cast<uint32_t *>(std::malloc(size_t(p.width) * size_t(p.height) * 4));
        if (pixels) {
            host_rewind_picture_pixels(&p, pixels);
            m.preview_texture = SDL_CreateTexture(m.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                                  p.width, p.height);
            if (m.preview_texture && SDL_UpdateTexture(m.preview_texture, nullptr, pixels, p.width * 4) != 0)
                host_rewind_preview_release();
            std::free(pixels);
        }
        if (m.preview_texture) {
            SDL_SetTextureScaleMode(m.preview_texture, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
            m.preview_serial = e->serial;
            m.preview_linear = !whole;
        }
    }
    if (!m.preview_texture) {
        host_thumbnail_draw(&e->thumbnail, pw, ph);
        return;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = float(p.width) * scale, h = float(p.height) * scale;
    // Whole output pixels, so that every picture pixel covers the same number of them.
    const ImVec2 from(std::floor(at.x + (pw - w) * 0.5f), std::floor(at.y + (ph - h) * 0.5f));
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + pw, at.y + ph), IM_COL32(0x11, 0x17, 0x22, 0xFF)); // the thumbnails' letterbox
    draw->AddImage(reinterpret_cast<ImTextureID>(m.preview_texture), from, ImVec2(from.x + w, from.y + h));
    ImGui::Dummy(ImVec2(pw, ph));
}

void draw_rewind()
{
    HostStatesModule &m = host_states;
    ImGui::TextWrapped("Left / Right: choose a moment   Enter / A: resume   Escape / B: cancel");
    ImGui::Separator();
    if (m.history_count == 0) {
        ImGui::TextWrapped("%s", m.rewind_enabled ? "Play a little longer to build rewind history."
                                                  : "Rewind is disabled. Enable it in the launcher's settings.");
        return;
    }
    m.selected_entry = std::clamp(m.selected_entry, 0, m.history_count - 1);
    RewindHistoryEntry *selected = host_history_at(m.selected_entry);
    ImGui::Text("%.1f seconds ago", age_seconds(selected));
    if (compact) {
        // The slider beside the age, so that the preview keeps the height.
        ImGui::SameLine();
        const ImGuiStyle &style = ImGui::GetStyle();
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("History").x -
                                             style.ItemInnerSpacing.x,
                                         px(40.0f)));
    }
    ImGui::SliderInt("History", &m.selected_entry, 0, m.history_count - 1, "");
    m.selected_entry = std::clamp(m.selected_entry, 0, m.history_count - 1);
    selected = host_history_at(m.selected_entry);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float sw = std::min(px(160.0f), (avail.x - px(40.0f)) / 5.0f);
    float pw;
    if (compact) {
        // The preview takes what the strip, the buttons and the status line leave.
        const float gap = ImGui::GetStyle().ItemSpacing.y;
        const float strip = sw * HOST_THUMB_H / HOST_THUMB_W + gap + ImGui::GetTextLineHeight() + gap;
        pw = std::min(avail.x, std::max(avail.y - strip - rows_below() - gap, 1.0f) * HOST_THUMB_W / HOST_THUMB_H);
    } else {
        pw = std::min(avail.x, std::max(px(100.0f), (avail.y - px(200.0f)) * HOST_THUMB_W / HOST_THUMB_H));
    }
    if (compact)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((avail.x - pw) * 0.5f));
    draw_preview(selected, pw, pw * HOST_THUMB_H / HOST_THUMB_W);
    const int first = std::max(0, m.selected_entry - 2);
    const int last = std::min(m.history_count, m.selected_entry + 3);
    for (int i = first; i < last; i++) {
        ImGui::PushID(i);
        if (i != first)
            ImGui::SameLine();
        ImGui::BeginGroup();
        RewindHistoryEntry *e = host_history_at(i);
        host_thumbnail_draw(&e->thumbnail, sw, sw * HOST_THUMB_H / HOST_THUMB_W);
        if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            m.selected_entry = i;
        ImGui::Text("%s%.1fs", i == m.selected_entry ? "> " : "", age_seconds(e));
        ImGui::EndGroup();
        ImGui::PopID();
    }
    if (ImGui::Button("Resume here", ImVec2(px(190.0f), button_height())))
        host_rewind_resume();
}

} // namespace

void host_states_init(SDL_Renderer *renderer, const HostMenuContext *context)
{
    HostStatesModule &m = host_states;
    m.renderer = renderer;
    m.frame_counter = context ? context->frame_counter : nullptr;
    m.serialize_state = context ? context->serialize_state : nullptr;
    m.load_state = context ? context->load_state : nullptr;
    m.states_allowed = context ? context->states_allowed : nullptr;
    m.seconds_per_frame = context ? context->seconds_per_frame : 0.0;
    std::snprintf(m.state_path, sizeof m.state_path, "%s", context && context->state_path ? context->state_path : "");
    m.store = host_rewind_create(unsigned(m.rewind_depth));
    m.browser_font = nullptr;
    char path[1200] = "";
    if (char *base = SDL_GetBasePath()) {
        std::snprintf(path, sizeof path, "%s%s", base, k_font_file);
        SDL_free(base);
    }
    // Debian's Lato stands in when the program's own font is not beside it.
    const char *font = path[0] && regular_file(path) ? path : regular_file(k_system_font) ? k_system_font : nullptr;
    if (font && ImGui::GetCurrentContext())
        m.browser_font = ImGui::GetIO().Fonts->AddFontFromFileTTF(font, 20.0f);
}

void host_states_shutdown()
{
    HostStatesModule &m = host_states;
    host_rewind_history_reset();
    host_rewind_destroy(m.store);
    m.store = nullptr;
    for (StateSlot &s : m.slots)
        host_thumbnail_release(&s.thumbnail);
    host_rewind_preview_release();
    std::free(m.capture_picture);
    m.capture_picture = nullptr;
    m.capture_picture_capacity = 0;
    m.capture_picture_w = m.capture_picture_h = 0;
    m.frame_counter = nullptr;
    m.serialize_state = nullptr;
    m.load_state = nullptr;
    m.states_allowed = nullptr;
    m.renderer = nullptr;
    m.browser_font = nullptr;
    m.capture_ready = false;
    m.mode = HOST_BROWSER_CLOSED;
}

void host_rewind_preview_release()
{
    HostStatesModule &m = host_states;
    if (m.preview_texture)
        SDL_DestroyTexture(m.preview_texture);
    m.preview_texture = nullptr;
    m.preview_serial = 0;
}

bool host_browser_open(bool rewind)
{
    HostStatesModule &m = host_states;
    if (!host_states_usable()) {
        host_states_report("Save states and rewind are unavailable during online play");
        return false;
    }
    const StateBrowserMode wanted = rewind ? HOST_BROWSER_REWIND : HOST_BROWSER_SLOTS;
    if (m.mode == wanted) {
        host_browser_close(); // the same command closes it again
        return true;
    }
    m.mode = wanted;
    m.status[0] = '\0';
    m.scroll_to_selection = true;
    if (wanted == HOST_BROWSER_SLOTS) {
        for (int i = 0; i < HOST_SLOT_COUNT; i++)
            host_slot_refresh(i);
        host_states_report("Save-state browser opened");
    } else {
        m.selected_entry = std::max(0, m.history_count - 1);
        host_states_report("Rewind opened");
    }
    return true;
}

void host_browser_close()
{
    host_states.mode = HOST_BROWSER_CLOSED;
    host_states_report("Closed without loading a state");
}

bool host_browser_is_open()
{
    return host_states.mode != HOST_BROWSER_CLOSED;
}

void host_browser_move(int delta)
{
    HostStatesModule &m = host_states;
    if (m.mode == HOST_BROWSER_SLOTS) {
        m.selected_slot = std::clamp(m.selected_slot + delta, 0, HOST_SLOT_COUNT - 1);
        m.scroll_to_selection = true;
    } else if (m.mode == HOST_BROWSER_REWIND && m.history_count > 0) {
        m.selected_entry = std::clamp(m.selected_entry + delta, 0, m.history_count - 1);
    }
}

void host_browser_handle_event(const SDL_Event *e)
{
    HostStatesModule &m = host_states;
    if (!e || m.mode == HOST_BROWSER_CLOSED)
        return;
    const bool slots = m.mode == HOST_BROWSER_SLOTS;
    const int vertical = slots ? m.grid_columns : 1;
    if (e->type == SDL_KEYDOWN) {
        const SDL_Scancode key = e->key.keysym.scancode;
        const bool arrow = key == SDL_SCANCODE_LEFT || key == SDL_SCANCODE_RIGHT || key == SDL_SCANCODE_UP ||
                           key == SDL_SCANCODE_DOWN;
        // A held key repeats only the moves.
        if (e->key.repeat && !arrow)
            return;
        // In the rewind strip a held arrow speeds up, so that seconds of
        // history pass in a moment; the first press still steps one entry.
        int step = 1;
        if (arrow) {
            if (!e->key.repeat || m.held_key != int(key)) {
                m.held_key = int(key);
                m.held_repeats = 0;
            } else {
                m.held_repeats += 1;
            }
            if (!slots)
                step = host_rewind_step(m.held_repeats);
        }
        switch (key) {
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE:
            host_browser_close();
            break;
        case SDL_SCANCODE_LEFT:
            host_browser_move(-step);
            break;
        case SDL_SCANCODE_RIGHT:
            host_browser_move(step);
            break;
        case SDL_SCANCODE_UP:
            host_browser_move(-vertical * step);
            break;
        case SDL_SCANCODE_DOWN:
            host_browser_move(vertical * step);
            break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER:
            if (slots)
                host_slot_load();
            else
                host_rewind_resume();
            break;
        case SDL_SCANCODE_S:
            if (slots)
                host_slot_save();
            break;
        default:
            break;
        }
    } else if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        switch (e->cbutton.button) {
        case SDL_CONTROLLER_BUTTON_B:
            host_browser_close();
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            host_browser_move(-1);
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            host_browser_move(1);
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            host_browser_move(-vertical);
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            host_browser_move(vertical);
            break;
        case SDL_CONTROLLER_BUTTON_A:
            if (slots)
                host_slot_load();
            else
                host_rewind_resume();
            break;
        case SDL_CONTROLLER_BUTTON_X:
            if (slots)
                host_slot_save();
            break;
        default:
            break;
        }
    }
}

void host_browser_draw()
{
    HostStatesModule &m = host_states;
    if (m.mode == HOST_BROWSER_CLOSED)
        return;
    if (m.browser_font)
        ImGui::PushFont(m.browser_font);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    const ImVec2 centre(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const ImVec2 size(std::min(1200.0f, 0.96f * vp->WorkSize.x), 0.94f * vp->WorkSize.y);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    const float full = std::min(size.x / k_room_w, size.y / k_room_h);
    compact = full < k_compact_from;
    ui = std::clamp(compact ? std::min(size.x / k_compact_w, size.y / k_compact_h) : full, 0.1f, 1.0f);
    const ImGuiStyle &style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.WindowPadding.x * ui, style.WindowPadding.y * ui));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x * ui, style.FramePadding.y * ui));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x * ui, style.ItemSpacing.y * ui));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, std::max(4.0f, style.ScrollbarSize * ui));
    // The in-game menu's colours for the controls, so the browser looks like the menu it
    // is opened from, on a window colour of its own.
    const QuiMenu *menu = host_menu_get();
    int colors = qui_menu_push_window_colors(menu && menu->desc.theme_key ? menu->desc.theme_key : "nes", 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, k_window_colour);
    colors += 1;
    bool open = true;
    const bool slots = m.mode == HOST_BROWSER_SLOTS;
    const bool shown = ImGui::Begin(slots ? "Save states" : "Rewind", &open,
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoCollapse);
    if (!open) {
        m.mode = HOST_BROWSER_CLOSED; // the close box closes without a word
    } else if (shown) {
        ImGui::SetWindowFontScale(ui);
        if (slots)
            draw_slots();
        else
            draw_rewind();
        // A load or resume above may have closed the browser; the frame still ends whole.
        ImGui::SameLine();
        if (ImGui::Button("Close", ImVec2(px(110.0f), button_height())))
            host_browser_close();
        ImGui::TextWrapped("%s", m.status);
    }
    ImGui::End();
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(colors);
    if (m.browser_font)
        ImGui::PopFont();
}

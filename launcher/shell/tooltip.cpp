// Tooltips placed beside the row they explain, clear of the frame's status lines.
#include "launcher/shell/tooltip.h"
#include "launcher/shell/text_wrap.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr float k_gap = 8.0f;

bool overlaps(const QuiTipRect &a, const QuiTipRect &b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// The position along the free axis of one side (y beside, x above or below) nearest to
// `want` within lo..hi at which the tooltip covers no status line; false when none.
bool free_position(float want, float lo, float hi, float fixed, bool beside, ImVec2 size, const QuiTipRect *clear,
                   int count, float *out)
{
    if (hi < lo)
        hi = lo;
    std::vector<float> tries = {std::clamp(want, lo, hi)};
    for (int i = 0; i < count; ++i) {
        const float after = (beside ? clear[i].max.y : clear[i].max.x) + k_gap;
        const float before = (beside ? clear[i].min.y - size.y : clear[i].min.x - size.x) - k_gap;
        tries.push_back(std::clamp(after, lo, hi));
        tries.push_back(std::clamp(before, lo, hi));
    }
    bool found = false;
    float best = 0.0f;
    for (float v : tries) {
        const ImVec2 at = beside ? ImVec2(fixed, v) : ImVec2(v, fixed);
        const QuiTipRect r{at, ImVec2(at.x + size.x, at.y + size.y)};
        bool clear_of_all = true;
        for (int i = 0; i < count && clear_of_all; ++i)
            clear_of_all = !overlaps(r, clear[i]);
        if (clear_of_all && (!found || std::fabs(v - want) < std::fabs(best - want))) {
            best = v;
            found = true;
        }
    }
    *out = best;
    return found;
}

} // namespace

ImVec2 qui_tooltip_place(ImVec2 size, QuiTipRect e, const QuiTipRect *clear, int count, QuiTipRect a)
{
    struct Side {
        bool beside; // right or left: x is fixed, y slides
        float fixed;
        bool fits;
        float want;
    };
    const Side sides[] = {
        {true, e.max.x + k_gap, e.max.x + k_gap + size.x <= a.max.x, e.min.y},       // right
        {false, e.max.y + k_gap, e.max.y + k_gap + size.y <= a.max.y, e.min.x},      // below
        {true, e.min.x - k_gap - size.x, e.min.x - k_gap - size.x >= a.min.x, e.min.y}, // left
        {false, e.min.y - k_gap - size.y, e.min.y - k_gap - size.y >= a.min.y, e.min.x}, // above
    };
    auto place = [&](const Side &s, float v) { return s.beside ? ImVec2(s.fixed, v) : ImVec2(v, s.fixed); };
    auto range = [&](const Side &s, float *lo, float *hi) {
        *lo = s.beside ? a.min.y : a.min.x;
        *hi = s.beside ? a.max.y - size.y : a.max.x - size.x;
    };
    for (const Side &s : sides) {
        float lo, hi, v;
        range(s, &lo, &hi);
        if (s.fits && free_position(s.want, lo, hi, s.fixed, s.beside, size, clear, count, &v))
            return place(s, v);
    }
    // No side is clear of every status line: still never over the row itself.
    for (const Side &s : sides) {
        float lo, hi;
        range(s, &lo, &hi);
        if (s.fits)
            return place(s, std::clamp(s.want, lo, std::max(lo, hi)));
    }
    return ImVec2(std::max(a.min.x, a.max.x - size.x), std::max(a.min.y, a.max.y - size.y));
}

namespace {

// The tooltip asked for in this frame (the last one asked wins, as with SetTooltip).
struct Pending {
    int frame = -1;
    std::string text;
    float wrap = 0.0f; // 0: lines as given
    QuiTipRect explained{};
    const void *window = nullptr; // where it was asked for
    int row_depth = 0;            // the rows open when it was asked for
};

struct State {
    Pending pending;
    int row_depth = 0;
    std::vector<const void *> row_windows; // the window of each open row
    int clear_frame = -1;
    std::vector<QuiTipRect> clear;      // this frame's status lines
    std::vector<QuiTipRect> last_clear; // the last frame's
};

State &state()
{
    static State s;
    return s;
}

int frame_now() { return ImGui::GetFrameCount(); }

std::vector<QuiTipRect> &clear_now()
{
    State &s = state();
    if (s.clear_frame != frame_now()) {
        s.last_clear = s.clear_frame == frame_now() - 1 ? s.clear : std::vector<QuiTipRect>();
        s.clear.clear();
        s.clear_frame = frame_now();
    }
    return s.clear;
}

// What the last item explains: the item, or the pointer's spot when the pointer is not on it.
QuiTipRect last_item()
{
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (mouse.x >= lo.x && mouse.x < hi.x && mouse.y >= lo.y && mouse.y < hi.y)
        return {lo, hi};
    // The pointer's own picture stays clear too.
    return {ImVec2(mouse.x - 1.0f, mouse.y - 1.0f), ImVec2(mouse.x + 16.0f, mouse.y + 24.0f)};
}

QuiTipRect display_area()
{
    return {ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize};
}

ImVec2 padded(ImVec2 text)
{
    const ImGuiStyle &style = ImGui::GetStyle();
    return ImVec2(std::ceil(text.x + 2.0f * style.WindowPadding.x), std::ceil(text.y + 2.0f * style.WindowPadding.y));
}

void show_pending(ImGuiContext *, ImGuiContextHook *)
{
    State &s = state();
    if (s.pending.frame != frame_now())
        return;
    const std::vector<QuiTipRect> &clear = clear_now();
    const std::string lines = s.pending.wrap > 0.0f ? qui_wrap_at_blanks(s.pending.text.c_str(), s.pending.wrap)
                                                     : s.pending.text;
    const ImVec2 size = padded(ImGui::CalcTextSize(lines.c_str(), lines.c_str() + lines.size()));
    ImGui::SetNextWindowPos(
        qui_tooltip_place(size, s.pending.explained, clear.data(), int(clear.size()), display_area()));
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(lines.c_str(), lines.c_str() + lines.size());
    ImGui::EndTooltip();
    s.pending.frame = -1;
}

// The tooltips of a frame are shown as it ends: once per ImGui context.
void hook_frame_end()
{
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    static const ImGuiID owner = ImHashStr("qui_tooltip");
    for (const ImGuiContextHook &h : ctx->Hooks)
        if (h.Owner == owner && h.Type == ImGuiContextHookType_EndFramePre)
            return;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_EndFramePre;
    hook.Owner = owner;
    hook.Callback = show_pending;
    ImGui::AddContextHook(ctx, &hook);
}

void ask(std::string text, float wrap)
{
    hook_frame_end();
    State &s = state();
    s.pending.frame = frame_now();
    s.pending.text = std::move(text);
    s.pending.wrap = wrap;
    s.pending.explained = last_item();
    s.pending.window = ImGui::GetCurrentWindow();
    s.pending.row_depth = s.row_depth;
}

} // namespace

void qui_tooltip(const char *format, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ask(text, 0.0f);
}

void qui_tooltip_wrapped(float wrap_width, const char *text) { ask(text ? text : "", wrap_width); }

void qui_begin_tooltip()
{
    // Drawn now, so only the last frame's size and status lines are known; until its
    // size is known the tooltip takes the library's own place by the pointer.
    const ImGuiContext &g = *GImGui;
    char name[32];
    std::snprintf(name, sizeof name, "##Tooltip_%02d", g.TooltipOverrideCount);
    const ImGuiWindow *w = ImGui::FindWindowByName(name);
    clear_now();
    const std::vector<QuiTipRect> &clear = state().last_clear;
    if (w && w->WasActive && w->AutoFitFramesX <= 0 && w->AutoFitFramesY <= 0)
        ImGui::SetNextWindowPos(
            qui_tooltip_place(w->Size, last_item(), clear.data(), int(clear.size()), display_area()));
    ImGui::BeginTooltip();
}

void qui_tooltip_row_begin()
{
    ImGui::BeginGroup();
    State &s = state();
    ++s.row_depth;
    s.row_windows.push_back(ImGui::GetCurrentWindow());
}

void qui_tooltip_row_end()
{
    // A selectable that fills the row takes only its label's room in the group: its own
    // rectangle counts too.
    const ImVec2 last_min = ImGui::GetItemRectMin(), last_max = ImGui::GetItemRectMax();
    ImGui::EndGroup();
    State &s = state();
    const void *window = s.row_windows.empty() ? nullptr : s.row_windows.back();
    // A tooltip asked for inside this row explains the whole row; one of a list the row
    // opened (a combo's) stays with its own item.
    if (s.pending.frame == frame_now() && s.pending.row_depth >= s.row_depth && s.pending.window == window) {
        qui_tooltip_explains(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        qui_tooltip_explains(last_min, last_max);
        s.pending.row_depth = s.row_depth - 1;
    }
    if (!s.row_windows.empty())
        s.row_windows.pop_back();
    if (s.row_depth > 0)
        --s.row_depth;
}

void qui_tooltip_explains(ImVec2 lo, ImVec2 hi)
{
    State &s = state();
    if (s.pending.frame != frame_now())
        return;
    QuiTipRect &e = s.pending.explained;
    e.min = ImVec2(std::min(e.min.x, lo.x), std::min(e.min.y, lo.y));
    e.max = ImVec2(std::max(e.max.x, hi.x), std::max(e.max.y, hi.y));
}

void qui_tooltip_keep_clear(ImVec2 min, ImVec2 max) { clear_now().push_back({min, max}); }

// Tooltips placed beside the hovered item.
#include "launcher/shell/tooltip.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

ImVec2 qui_tooltip_place(ImVec2 size, ImVec2 item_min, ImVec2 item_max, ImVec2 mouse, ImVec2 area_min,
                         ImVec2 area_max)
{
    const bool on_item =
        mouse.x >= item_min.x && mouse.x < item_max.x && mouse.y >= item_min.y && mouse.y < item_max.y;
    if (!on_item) {
        item_min = ImVec2(mouse.x - 1.0f, mouse.y - 1.0f);
        item_max = ImVec2(mouse.x + 1.0f, mouse.y + 1.0f);
    }
    const float gap = 8.0f;
    const float pointer = 24.0f; // the pointer's own picture stays clear
    float x;
    if (item_max.x + gap + size.x <= area_max.x)
        x = item_max.x + gap;
    else if (item_min.x - gap - size.x >= area_min.x)
        x = item_min.x - gap - size.x;
    else
        x = mouse.x + pointer;
    x = std::max(area_min.x, std::min(x, area_max.x - size.x));
    const float y = std::max(area_min.y, std::min(item_min.y, area_max.y - size.y));
    return ImVec2(x, y);
}

namespace {

// The size the tooltip window had in the last frame, once it is known: none before it
// was shown, and none while it is still fitting itself to its content (its first two
// frames), when its size is not yet the one it will take.
ImVec2 last_size()
{
    const ImGuiContext &g = *GImGui;
    char name[32];
    std::snprintf(name, sizeof name, "##Tooltip_%02d", g.TooltipOverrideCount);
    const ImGuiWindow *w = ImGui::FindWindowByName(name);
    if (!w || !w->WasActive || w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0)
        return ImVec2(0.0f, 0.0f);
    return w->Size;
}

void place_next(ImVec2 size)
{
    const ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowPos(qui_tooltip_place(size, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), io.MousePos,
                                              ImVec2(0.0f, 0.0f), io.DisplaySize));
}

} // namespace

void qui_tooltip(const char *format, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 t = ImGui::CalcTextSize(text);
    place_next(ImVec2(t.x + 2.0f * style.WindowPadding.x, t.y + 2.0f * style.WindowPadding.y));
    ImGui::SetTooltip("%s", text);
}

void qui_begin_tooltip()
{
    // Until its size is known the tooltip takes the library's own place by the pointer,
    // which keeps it whole on the screen; beside the item from then on.
    const ImVec2 size = last_size();
    if (size.x > 0.0f && size.y > 0.0f)
        place_next(size);
    ImGui::BeginTooltip();
}

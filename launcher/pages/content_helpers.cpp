// Small drawing helpers the content pages share: wrapped coloured text, the
// file-name part of a path and the "(?)" help marker.
#include "launcher/pages/content_pages.h"

#include "launcher/shell/shell.h"

#include <imgui_internal.h>

#include <cstring>

void qui_content_wrapped(const char *text, const ImVec4 &color, float width)
{
    if (!text || !*text)
        return;
    ImGui::PushTextWrapPos(width > 0 ? ImGui::GetCursorPosX() + width : 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    qui_text_wrapped(qui_text(text));
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

const char *qui_path_file_name(const char *path)
{
    if (!path)
        return "";
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

void qui_help_marker(const char *text)
{
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        qui_tooltip_wrapped(ImGui::GetFontSize() * 32.0f, qui_text(text));
    }
}

// The main window's scrolling body holding the current window, else the window itself.
static ImGuiWindow *scrolling_body()
{
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    for (ImGuiWindow *p = w; p; p = p->ParentWindow)
        if (std::strstr(p->Name, "/body"))
            return p;
    return w;
}

void qui_content_scroll_request(float top, float bottom)
{
    const ImGuiWindow *body = scrolling_body();
    const float origin = body->Pos.y - body->Scroll.y;
    qui_scroll_request.pending = true;
    qui_scroll_request.top = top - origin;
    qui_scroll_request.bottom = bottom - origin;
}

void qui_content_scroll_to_top(float top)
{
    ImGuiWindow *body = scrolling_body();
    ImGui::SetScrollY(body, top - body->Pos.y + body->Scroll.y);
}

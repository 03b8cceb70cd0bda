// Small drawing helpers the content pages share: wrapped coloured text, the
// file-name part of a path and the "(?)" help marker.
#include "launcher/pages/content_pages.h"

#include "launcher/shell/shell.h"

#include <cstring>

void qui_content_wrapped(const char *text, const ImVec4 &color, float width)
{
    if (!text || !*text)
        return;
    ImGui::PushTextWrapPos(width > 0 ? ImGui::GetCursorPosX() + width : 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(qui_text(text));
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
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
        ImGui::TextUnformatted(qui_text(text));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

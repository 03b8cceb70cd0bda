// A Dear ImGui context without a window, for drawing pages in tests: the font atlas
// built, no ini file, the given display size and the "nes" theme active.
#pragma once

#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

namespace qui_test {

inline void imgui_headless_begin(float width, float height, QuiTheme *theme)
{
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.IniFilename = nullptr;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    *theme = qui_theme_resolve("nes");
    qui_active_theme = theme;
}

} // namespace qui_test

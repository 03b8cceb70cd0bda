// Drives launcher drawing code in an ImGui context without a display: frames
// run by the test, windows found by name, items found by their ids and clicked
// with the mouse (so a disabled item stays unclicked).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <string>
#include <vector>

namespace imgui_driver {

inline void create(float width = 1280, float height = 900)
{
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.IniFilename = nullptr;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
}

inline void destroy() { ImGui::DestroyContext(); }

// One frame around `draw`.
inline void frame(const std::function<void()> &draw)
{
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
}

// The window shown in the last frame whose name contains `part` (or, for "/name",
// the child window "name" of any parent), the n-th from the left.
inline ImGuiWindow *window(const std::string &part, int nth = 0)
{
    std::vector<ImGuiWindow *> found;
    for (ImGuiWindow *w : GImGui->Windows) {
        const std::string name = w->Name;
        const size_t slash = name.rfind('/');
        // A child's last part is its id, "_" and eight hex digits.
        const bool match = part[0] == '/' ? slash != std::string::npos && name.size() == slash + part.size() + 9 &&
                                                name.compare(slash + 1, part.size() - 1, part, 1) == 0 &&
                                                name[slash + part.size()] == '_'
                                          : name.find(part) != std::string::npos;
        if (w->Active && match)
            found.push_back(w);
    }
    std::sort(found.begin(), found.end(), [](ImGuiWindow *a, ImGuiWindow *b) { return a->Pos.x < b->Pos.x; });
    return nth < int(found.size()) ? found[size_t(nth)] : nullptr;
}

// The id of `label` drawn in `w`, under PushID(n) for each of `pushed`.
inline ImGuiID id_in(ImGuiWindow *w, const char *label, const std::vector<int> &pushed = {})
{
    ImGuiID seed = w->IDStack.back();
    for (int n : pushed)
        seed = ImHashData(&n, sizeof n, seed);
    return ImHashStr(label, 0, seed);
}

// One id scope of a path: a string (PushID("name")) or a number (PushID(n)).
struct Scope {
    Scope(const char *name) : name(name) {}
    Scope(int number) : number(number), is_number(true) {}
    const char *name = nullptr;
    int number = 0;
    bool is_number = false;
};

// The id of the last scope of `path` drawn in `w` under the ones before it.
inline ImGuiID id_path(ImGuiWindow *w, const std::vector<Scope> &path)
{
    ImGuiID id = w->IDStack.back();
    for (const Scope &s : path)
        id = s.is_number ? ImHashData(&s.number, sizeof s.number, id) : ImHashStr(s.name, 0, id);
    return id;
}

// Where the item `id` of `w` is drawn, in screen units: one or more frames of
// `step` with the focus asked for it. False when it is not drawn.
inline bool item_rect(const std::function<void()> &step, ImGuiWindow *w, ImGuiID id, ImRect *out)
{
    if (!w)
        return false;
    ImGuiContext &g = *GImGui;
    // A window that just appeared may move the focus to its first item: ask again.
    for (int attempt = 0;; ++attempt) {
        ImGui::SetFocusID(id, w);
        step();
        if (g.NavId == id && g.NavIdIsAlive)
            break;
        if (attempt == 3)
            return false;
    }
    const ImRect r = w->NavRectRel[0];
    *out = ImRect(w->DC.CursorStartPos.x + r.Min.x, w->DC.CursorStartPos.y + r.Min.y, w->DC.CursorStartPos.x + r.Max.x,
                  w->DC.CursorStartPos.y + r.Max.y);
    return true;
}

// Clicks the item `id` of `w`: one frame of `step` finds where it is drawn, then the
// mouse moves there, goes down and up, a frame each (the click lands in the last).
// False when the window or the item is not drawn.
inline bool click_id(const std::function<void()> &step, ImGuiWindow *w, ImGuiID id)
{
    ImRect r;
    if (!item_rect(step, w, id, &r))
        return false;
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = r.GetCenter();
    step();
    io.MouseDown[0] = true;
    step();
    io.MouseDown[0] = false;
    step();
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return true;
}

// Clicks `label` in `w`, under PushID(n) for each of `pushed`.
inline bool click(const std::function<void()> &step, ImGuiWindow *w, const char *label,
                  const std::vector<int> &pushed = {})
{
    return w && click_id(step, w, id_in(w, label, pushed));
}

// A frame of `step`, then a click on the item at `path` of the window `where` finds
// (false when either is not drawn), and one frame more.
inline bool click_path(const std::function<void()> &step, const std::function<ImGuiWindow *()> &where,
                       const std::vector<Scope> &path)
{
    step();
    ImGuiWindow *w = where();
    const bool drawn = w && click_id(step, w, id_path(w, path));
    step();
    return drawn;
}

// Whether the item at `path` of the window `where` finds is drawn.
inline bool path_drawn(const std::function<void()> &step, const std::function<ImGuiWindow *()> &where,
                       const std::vector<Scope> &path)
{
    step();
    ImGuiWindow *w = where();
    ImRect r;
    return w && item_rect(step, w, id_path(w, path), &r);
}

// Opens a combo with `open` (a click answering whether the combo is drawn), then clicks
// `label` in its list, under PushID(index) unless index is -1, and one frame more.
inline bool choose(const std::function<void()> &step, const std::function<bool()> &open, int index, const char *label)
{
    if (!open())
        return false;
    ImGuiWindow *list = window("##Combo_00");
    if (!list)
        return false;
    const bool drawn = click(step, list, label, index < 0 ? std::vector<int>{} : std::vector<int>{index});
    step();
    return drawn;
}

} // namespace imgui_driver

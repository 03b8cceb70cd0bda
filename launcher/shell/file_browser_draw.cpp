// Drawing of the built-in file browser: title, folder field, Up and Home, the
// listing, and the bottom row of the pending request's kind.
#include "launcher/shell/file_request.h"

#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

// Draws the pending request and applies what the user does to it within the same frame. The filter
// choice, the folder field and the Up and Home buttons come before the listing, so the rows read
// from disk below them already follow a change made above. Row clicks only edit the shared
// qui_browser state; the buttons at the bottom end the request. The code runs inside a window the
// caller has begun, and in_modal says whether ending the request must also close the popup around
// it. Finishing resets the state that b refers to, so drawing stops there for this frame.
void qui_browser_draw(QuiModel *model, const QuiTheme *theme, bool in_modal)
{
    (void)model;
    QuiBrowserState &b = qui_browser;
    if (!b.open)
        return;
    const ImVec4 accent = theme ? qui_theme_vec4(theme->accent) : ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const ImVec4 muted = theme ? qui_theme_vec4(theme->text_muted) : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    const ImVec4 warn = theme ? qui_theme_vec4(theme->warn) : ImVec4(1.0f, 0.6f, 0.2f, 1.0f);

    ImGui::TextColored(accent, "%s", b.title);
    if (b.kind != QUI_FILE_OPEN_MANY)
        ImGui::TextColored(muted, "%s", qui_text("Built-in browser (no desktop file-picker service required)"));
    if (b.all_files) {
        // The request's own file types, or every file.
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(muted, "%s", qui_text("Showing:"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(500);
        const char *all = qui_text("All files (*.*)");
        if (qui_combo_begin("##builtin_picker_filter", b.all_files_chosen ? all : b.own_filter_text.c_str())) {
            if (ImGui::Selectable(b.own_filter_text.c_str(), !b.all_files_chosen))
                qui_browser_choose_all_files(false);
            if (ImGui::Selectable(all, b.all_files_chosen))
                qui_browser_choose_all_files(true);
            ImGui::EndCombo();
        }
    } else if (!b.filter_text.empty()) {
        ImGui::TextColored(muted, "Showing: %s", b.filter_text.c_str());
    }

    ImGui::Dummy(ImVec2(0, 6));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qui_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    // Return only settles the message; the field writes straight into b.folder, which the listing
    // below reads on every frame.
    if (ImGui::InputText("##builtin_picker_directory", b.folder, sizeof b.folder, ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (qui_browser_is_folder(b.folder))
            b.message[0] = '\0';
        else
            qui_browser_set_message("That folder does not exist or cannot be opened.");
    }
    if (ImGui::Button(qui_text("Up"), ImVec2(82, 30))) {
        const fs::path parent = fs::path(b.folder).parent_path();
        // A root is its own parent and a bare relative name has an empty one; in both cases Up
        // does nothing.
        if (!parent.empty() && parent != fs::path(b.folder))
            qui_browser_enter_folder(parent.string());
    }
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Home"), ImVec2(82, 30))) {
        if (const char *home = std::getenv("HOME"))
            qui_browser_enter_folder(home);
    }

    std::vector<QuiBrowserEntry> entries;
    static const char k_unlisted[] = "Unable to open this folder.";
    static const char k_missing[] = "That folder does not exist or cannot be opened.";
    // A message already shown, such as a refused choice, is kept over the general listing error.
    // Once the folder opens, only the two folder messages are cleared, compared by text, so
    // k_missing must stay the same as the wording set under the folder field.
    if (!qui_browser_list(b.folder, b.kind, b.patterns, &entries)) {
        if (!b.message[0])
            qui_browser_set_message(k_unlisted);
    } else if (std::strcmp(b.message, k_unlisted) == 0 || std::strcmp(b.message, k_missing) == 0) {
        b.message[0] = '\0'; // the folder typed since then opens
    }

    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
    const int enter = ImGui::GetKeyIndex(ImGuiKey_Enter), keypad_enter = ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter);
    for (const QuiBrowserEntry &e : entries) {
        // ImGui shows the part before "##" and takes the whole label as the row's identity, so the
        // path keeps rows apart.
        std::string label = (e.is_folder ? "[Folder] " + e.name : e.name) + "##" + e.path;
        if (e.is_folder) {
            // One click only marks the row, so that the second click of a double
            // click does not land on a row of the folder the first one opened.
            bool open = false;
            if (ImGui::Selectable(label.c_str(), e.path == b.marked_folder, ImGuiSelectableFlags_AllowDoubleClick)) {
                b.marked_folder = e.path;
                b.message[0] = '\0';
                open = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
            }
            // Return on the row that has keyboard focus opens it, with no earlier mark needed.
            if (ImGui::IsItemFocused() && (ImGui::IsKeyPressed(enter, false) || ImGui::IsKeyPressed(keypad_enter, false)))
                open = true;
            if (open && qui_browser_enter_folder(e.path))
                break; // the rows below belong to the folder just left
        } else if (b.kind == QUI_FILE_OPEN_MANY) {
            // Ticks are stored by full path, so they survive a change of folder or filter, and the
            // count below includes files not now listed.
            auto at = std::find(b.selected.begin(), b.selected.end(), e.path);
            bool ticked = at != b.selected.end();
            if (ImGui::Checkbox(label.c_str(), &ticked)) {
                if (ticked)
                    b.selected.push_back(e.path);
                else
                    b.selected.erase(at);
            }
        } else {
            // A path too long for the name field is refused and leaves the earlier choice in
            // place.
            if (ImGui::Selectable(label.c_str(), e.path == b.name) && qui_browser_set_name(e.path))
                b.message[0] = '\0';
        }
    }
    ImGui::EndChild();

    if (b.kind == QUI_FILE_OPEN_MANY) {
        ImGui::Text("%zu selected", b.selected.size());
        if (ImGui::Button(qui_text("Add selected"), ImVec2(160, 34)) && !b.selected.empty()) {
            // Taken out of the state first, because qui_browser_finish_multi resets b before it
            // calls back.
            std::vector<std::string> picked = b.selected;
            if (in_modal)
                ImGui::CloseCurrentPopup();
            qui_browser_finish_multi(std::move(picked));
            return;
        }
        if (b.allow_folder) {
            ImGui::SameLine();
            if (ImGui::Button(qui_text("Use this folder"), ImVec2(160, 34))) {
                // The folder goes out as a list of one path, so the callback has to tell a folder
                // from a file.
                std::vector<std::string> one{b.folder};
                if (in_modal)
                    ImGui::CloseCurrentPopup();
                qui_browser_finish_multi(std::move(one));
                return;
            }
        }
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Cancel"), ImVec2(110, 34))) {
            if (in_modal)
                ImGui::CloseCurrentPopup();
            // An empty list stands for a cancel; "Add selected" cannot send one, because it needs
            // at least one tick.
            qui_browser_finish_multi({});
            return;
        }
        if (b.message[0])
            ImGui::TextColored(warn, "%s", b.message);
        return;
    }

    if (b.kind != QUI_FILE_FOLDER) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(qui_text(b.kind == QUI_FILE_SAVE ? "Save as" : "File"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        // qui_browser_open asks for this focus once; the flag is dropped below after the first
        // frame, or the field would pull the keyboard back every frame.
        if (b.focus_name)
            ImGui::SetKeyboardFocusHere();
        // The armed state was meant for the name as it stood, so typing a different one takes it
        // away.
        if (ImGui::InputText("##builtin_picker_selected", b.name, sizeof b.name))
            b.overwrite_armed = false;
    }
    b.focus_name = false;
    if (b.message[0])
        ImGui::TextColored(warn, "%s", b.message);
    ImGui::Dummy(ImVec2(0, 6));
    const char *action = b.kind == QUI_FILE_FOLDER ? "Use this folder"
                         : b.kind == QUI_FILE_SAVE ? (b.overwrite_armed ? "Overwrite" : "Save here")
                                                   : "Use selected file";
    if (ImGui::Button(qui_text(action), ImVec2(180, 34))) {
        // The press may finish the request; the popup closes only then.
        const bool was_open = b.open;
        qui_browser_accept();
        // Reading qui_browser.open again also covers a callback that opened the next request: the
        // popup then stays for it.
        if (was_open && !qui_browser.open && in_modal)
            ImGui::CloseCurrentPopup();
        return;
    }
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Cancel"), ImVec2(110, 34))) {
        if (in_modal)
            ImGui::CloseCurrentPopup();
        qui_browser_finish(nullptr);
    }
}

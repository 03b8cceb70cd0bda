// The Home page's "save" section: battery saves, card-file panels as tabs or
// as a grid, or the host's own card slots, and the button that opens the
// Memory Card Manager when the host supplies a card service.
#include "launcher/pages/save_section.h"

#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/pages/memcard.h"
#include "launcher/pages/mods_page.h"
#include "launcher/pages/content_pages.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Lays out memory cards and saves according to the console's card_mode. Mode 3 goes to the host's
// slots, mode 2 shows tabs if the model reports cards and a grid if not, and other modes show the
// battery section. Card contents arrive as a bit mask or as block counts, from which the labels,
// titles and bars are made. Inserted flags, paths and the current tab live in the model, so the
// panels read them anew every frame and change them through model calls, some made later from file
// callbacks.
static ImVec4 col(const QuiColor &c) { return qui_theme_vec4(c); }

// Form 1 is the one form this page accepts; a host without a card service has a null pointer here.
static bool has_card_service(const QuiModel *m) { return m->card_service && m->card_service->form == 1; }

// The index is reduced to 0 or 1, so a card number of 2 would read entry 0.
static bool card_enabled(const QuiModel *m, int card) { return m->settings.card_inserted[card & 1] != 0; }

// Counts the set bits among the lowest 15 and ignores higher ones. A mask of 0x13 has bits 0, 1
// and 4 set and gives 3.
int qui_card_used_blocks(int mask)
{
    int n = 0;
    for (int b = 0; b < 15; ++b)
        n += (mask >> b) & 1;
    return n;
}

// Card numbers start at 0 in code and at 1 on screen: card 0 with three blocks used gives "Card 1
// · 3/15". The two escaped bytes are the middle dot in UTF-8.
void qui_card_tab_label(int card, int mask, char *out, size_t size)
{
    std::snprintf(out, size, "%s %d \xC2\xB7 %d/15", "Card", card + 1, qui_card_used_blocks(mask));
}

// Takes what follows the last slash of either kind, cut to 39 bytes, so "saves/a.mcd" gives
// "a.mcd". A null or empty path, or one that ends in a slash, gives "Memory Card 1" for card 0.
void qui_card_title(const char *path, int card, char *out, size_t size)
{
    const char *name = path ? path : "";
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    if (*name)
        std::snprintf(out, size, "%.39s", name);
    else
        std::snprintf(out, size, "Memory Card %d", card + 1);
}

void qui_card_block_bar(const QuiTheme *t, int mask)
{
    // 56 is the 14 gaps of 4 between 15 squares. A width of 206 gives squares of 10, and from 326
    // up they stay at 18. Below 56 the side is negative, so the loop draws nothing and the Dummy
    // clamps it to 0.
    const float b = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Draw list shapes do not take on the style's alpha by themselves, so it is worked into the
    // colours here. That lets a caller fade the bar with PushStyleVar.
    const float alpha = ImGui::GetStyle().Alpha;
    const ImU32 used = qui_color_scale_alpha(col(t->accent), alpha), free = qui_color_scale_alpha(col(t->control), alpha);
    const ImU32 border = qui_color_scale_alpha(col(t->border), alpha);
    for (int i = 0; b > 0 && i < 15; ++i) {
        const ImVec2 min(at.x + i * (b + 4), at.y), max(min.x + b, min.y + b);
        dl->AddRectFilled(min, max, (mask >> i) & 1 ? used : free, 3);
        dl->AddRect(min, max, border, 3, 0, 1);
    }
    // Drawing through the draw list does not move the cursor; this reserves the space so that the
    // next item lands below the bar.
    ImGui::Dummy(ImVec2(15 * std::max(b, 0.0f) + 56, std::max(b, 0.0f)));
}

static const std::vector<std::string> kCardPatterns = {"*.mcd", "*.mcr", "*.mc"};

// Browse assigns an existing image to the card, New has the model create one at the chosen path.
// Both callbacks run after a choice and capture the card by value; a null path leaves the card as
// it was.
void qui_card_file_buttons(QuiModel *m, const QuiTheme *t, int card, float w, float h)
{
    if (ImGui::Button("Browse", ImVec2(w, h))) {
        qui_file_request_open(m, "Select memory card image", kCardPatterns, "PS1 memory card (.mcd .mcr .mc)",
                              [m, card](const char *path) {
                                  if (path)
                                      qui_model_set_memory_card(m, card, path);
                              });
    }
    ImGui::SameLine(0, t->spacing_small);
    if (ImGui::Button("New", ImVec2(w, h))) {
        qui_file_request_save(m, "Create new memory card", kCardPatterns, "PS1 memory card (.mcd)",
                              [m, card](const char *path) {
                                  if (path)
                                      qui_model_create_memory_card(m, card, path);
                              });
    }
}

// The card picture 108 high at the cursor (a blank of that size without one).
static ImVec2 card_picture()
{
    const QuiTexture &tex = qui_memcard_texture;
    const float h = 108;
    // The width follows the texture's proportions: 200 by 100 gives 216 by 108. The height test
    // keeps the division away from 0.
    const float w = tex.id && tex.height > 0 ? h * float(tex.width) / float(tex.height) : 97.46f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (tex.id)
        ImGui::Image(ImTextureID(uintptr_t(tex.id)), ImVec2(w, h));
    else
        ImGui::Dummy(ImVec2(w, h));
    (void)at;
    return ImVec2(w, h);
}

static void enabled_checkbox(QuiModel *m, int card)
{
    // The checkbox changes a local copy; the model flips its own flag, which is read again on the
    // next frame.
    bool on = card_enabled(m, card);
    if (ImGui::Checkbox("Enabled", &on))
        qui_model_toggle_card_inserted(m, card);
}

// Draws the tall layout by setting cursor positions: the picture first, then back up to its right
// for the text, then below it for the bar and buttons. The pushed id keeps the identical button
// labels of two cards apart in the grid.
void qui_page_save_card(QuiModel *m, const QuiTheme *t, int card)
{
    ImGui::PushID(card);
    const bool on = card_enabled(m, card);
    const int used = qui_card_used_blocks(qui_model_card_block_mask(m, card));
    char title[48];
    qui_card_title(m->settings.card_path[card], card, title, sizeof title);
    const ImVec2 origin = ImGui::GetCursorPos();
    const ImVec2 pic = card_picture();
    const float text_x = origin.x + pic.x + 14;
    ImGui::SetCursorPos(ImVec2(text_x, origin.y));
    enabled_checkbox(m, card);
    const float title_y = origin.y + ImGui::GetFrameHeight() + 10;
    ImGui::SetCursorPos(ImVec2(text_x, title_y));
    ImGui::TextColored(on ? col(t->accent) : col(t->text_muted), "%s", title);
    ImGui::SetCursorPos(ImVec2(text_x, title_y + ImGui::GetFontSize() + 6));
    ImGui::TextColored(col(t->text_muted), "%d / 15", used);
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + pic.y + 14));
    // Fades the bar and the file buttons of a card that is not enabled. They still take clicks, so
    // a file can be chosen before the card is switched on.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, on ? ImGui::GetStyle().Alpha : ImGui::GetStyle().Alpha * 0.4f);
    qui_card_block_bar(t, qui_model_card_block_mask(m, card));
    ImGui::Dummy(ImVec2(0, 16));
    // Two buttons and one gap fill the width: 308 with a gap of 8 gives 150 each.
    qui_card_file_buttons(m, t, card, (ImGui::GetContentRegionAvail().x - t->spacing_small) / 2, 32);
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// The wide layout, which qui_page_save picks from a content width of 480: the picture on the left
// and the rest in one group beside it.
void qui_page_save_card_compact(QuiModel *m, const QuiTheme *t, int card)
{
    ImGui::PushID(card);
    const bool on = card_enabled(m, card);
    const int mask = qui_model_card_block_mask(m, card);
    char title[48];
    qui_card_title(m->settings.card_path[card], card, title, sizeof title);
    const ImVec2 origin = ImGui::GetCursorPos();
    const ImVec2 pic = card_picture();
    ImGui::SetCursorPos(ImVec2(origin.x + pic.x + 18, origin.y));
    // Inside a group a new line starts at the group's left edge. Without it the bar and buttons
    // would return to the window margin and run over the picture.
    ImGui::BeginGroup();
    enabled_checkbox(m, card);
    ImGui::SameLine(0, 16);
    ImGui::TextColored(on ? col(t->accent) : col(t->text_muted), "%s", title);
    ImGui::SameLine(0, 12);
    ImGui::TextColored(col(t->text_muted), "%d / 15", qui_card_used_blocks(mask));
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, on ? ImGui::GetStyle().Alpha : ImGui::GetStyle().Alpha * 0.4f);
    qui_card_block_bar(t, mask);
    ImGui::Dummy(ImVec2(0, 6));
    qui_card_file_buttons(m, t, card, 150, 32);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    const float bottom = origin.y + pic.y;
    // The group may be shorter than the picture, so the cursor is moved down to keep what follows
    // from overlapping it.
    if (ImGui::GetCursorPosY() < bottom)
        ImGui::SetCursorPosY(bottom);
    ImGui::PopID();
}

// Uses the host's name for the slot, or "Card 1" for slot 0 when the name is null or empty.
static void slot_label(const QuiModel *m, int slot, char *out, size_t size)
{
    const QuiMemoryCardOps *ops = m->host_card_ops;
    const char *name = ops && ops->slots ? ops->slots[slot].name : nullptr;
    if (name && *name)
        std::snprintf(out, size, "%s", name);
    else
        std::snprintf(out, size, "Card %d", slot + 1);
}

// The block counts and status text mean something when the model marks the status valid and the
// status itself says known; both are needed.
static bool info_known(const QuiModel *m, int slot)
{
    return m->host_card_status_valid[slot] && m->host_card_status[slot].known;
}

// Draws one host slot, which must be 0 or 1. A host whose cards are ejectable gets an Enabled
// checkbox at the top; for other hosts an Eject button at the end empties the slot.
void qui_page_save_host_card(QuiModel *m, const QuiTheme *t, int slot)
{
    const QuiMemoryCardOps *ops = m->host_card_ops;
    if (!ops || !ops->slots || slot < 0 || slot > 1)
        return;
    const QuiMemoryCardSlotInfo &info = ops->slots[slot];
    const QuiHostCardState &st = m->host_card_status[slot];
    const bool ejectable = qui_model_host_cards_ejectable(m);
    const bool inserted = qui_model_card_inserted(m, slot);
    char label[160];
    slot_label(m, slot, label, sizeof label);
    ImGui::PushID(slot);
    if (ejectable) {
        qui_section_header(label);
        bool on = inserted;
        ImGui::BeginDisabled(m->game_running);
        if (ImGui::Checkbox("Enabled", &on))
            qui_model_toggle_host_card(m, slot);
        ImGui::EndDisabled();
    } else {
        ImGui::TextUnformatted(label);
    }
    const bool known = info_known(m, slot);
    if (known && st.total_blocks > 0) {
        ImGui::SameLine(0, 12);
        ImGui::TextColored(col(t->text_muted), "%d / %d", st.used_blocks, st.total_blocks);
    }
    // An ejectable card that is not inserted is faded to 40 percent of the current alpha; the
    // factor 1 leaves the rest unchanged, so the push and pop stay paired in both cases.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (ejectable && !inserted ? 0.4f : 1.0f));
    const char *path = m->settings.card_path[slot];
    if (path[0]) {
        char title[48];
        qui_card_title(path, slot, title, sizeof title);
        qui_text_wrapped(title);
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", path);
    } else {
        qui_text_wrapped(info.empty_text && *info.empty_text ? info.empty_text : "No card");
    }
    if (known) {
        // The test on total_blocks prevents a division by 0 and gives an empty bar; 6 of 15 blocks
        // gives 0.4. A width of -1 stretches the bar to the right edge.
        const float frac = st.total_blocks > 0 ? float(st.used_blocks) / float(st.total_blocks) : 0.0f;
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, col(t->accent));
        ImGui::ProgressBar(st.total_blocks > 0 ? frac : 0.0f, ImVec2(-1, 18), "");
        ImGui::PopStyleColor();
        if (st.status[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, st.check_ok ? col(t->text_muted) : col(t->warn));
            qui_text_wrapped(st.status);
            ImGui::PopStyleColor();
        }
    }
    // Null entries are skipped, and a null array gives an empty list. Browse and New share the
    // result.
    std::vector<std::string> patterns;
    for (int i = 0; info.patterns && i < info.pattern_count; ++i)
        if (info.patterns[i])
            patterns.push_back(info.patterns[i]);
    const char *filter = info.filter_label ? info.filter_label : "";
    // Covers the file buttons while the game runs; the text after the block tells the user why.
    // The disabled range around Eject nests inside this one and needs its own End.
    ImGui::BeginDisabled(m->game_running);
    if (ImGui::Button("Browse")) {
        qui_file_request_open(m, label, patterns, filter, [m, slot](const char *p) {
            if (p)
                qui_model_import_host_card(m, slot, p);
        });
    }
    if (ops->create) {
        ImGui::SameLine(0, t->spacing_small);
        if (ImGui::Button("New")) {
            // New and Eject use the same model call: New passes the chosen path with CREATE, Eject
            // an empty path with USE.
            qui_file_request_save(m, label, patterns, filter, [m, slot](const char *p) {
                if (p)
                    qui_model_set_host_card(m, slot, p, QUI_HOST_CARD_CREATE);
            });
        }
    }
    if (!ejectable) {
        ImGui::SameLine(0, t->spacing_small);
        ImGui::BeginDisabled(!path[0]);
        if (ImGui::Button("Eject"))
            qui_model_set_host_card(m, slot, "", QUI_HOST_CARD_USE);
        ImGui::EndDisabled();
    }
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    if (m->game_running)
        qui_text_wrapped("Close the game before changing memory cards.");
    if (m->card_status[slot][0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t->warn));
        qui_text_wrapped(m->card_status[slot]);
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
}

// The outer child is transparent and the inner one has the border. The colour is popped in both
// branches, and before the inner child begins so that it gets its normal background. ImGui needs
// EndChild even when BeginChild returns false.
static void host_card_child(QuiModel *m, const QuiTheme *t, const char *outer, int slot)
{
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild(outer, ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::PopStyleColor();
        if (ImGui::BeginChild("host_mc", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysAutoResize))
            qui_page_save_host_card(m, t, slot);
        ImGui::EndChild();
    } else {
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

void qui_page_save_host_cards(QuiModel *m, const QuiTheme *t)
{
    const int slots = qui_model_host_card_count(m);
    // When the model counts no cards of its own, the host's slots are stacked one below another
    // and no tabs are drawn.
    if (qui_model_card_count(m) == 0) {
        for (int i = 0; i < slots; ++i) {
            ImGui::PushID(i);
            if (i > 0)
                ImGui::Dummy(ImVec2(0, t->spacing_small));
            host_card_child(m, t, "host_mc_slot", i);
            ImGui::PopID();
        }
        return;
    }
    char labels[2][192];
    const char *label_ptrs[2] = {labels[0], labels[1]};
    bool flags[2] = {true, true};
    // The label and flag arrays hold two entries, so a slot beyond the second gets no tab.
    const int n = std::min(slots, 2);
    for (int i = 0; i < n; ++i) {
        char name[160];
        slot_label(m, i, name, sizeof name);
        const QuiHostCardState &st = m->host_card_status[i];
        if (info_known(m, i) && st.total_blocks > 0)
            std::snprintf(labels[i], sizeof labels[i], "%s \xC2\xB7 %d/%d", name, st.used_blocks, st.total_blocks);
        else
            std::snprintf(labels[i], sizeof labels[i], "%s", name);
        // The flags stay true for hosts without ejectable cards, and the strip is then given null
        // in their place.
        if (qui_model_host_cards_ejectable(m))
            flags[i] = qui_model_card_inserted(m, i);
    }
    if (n <= 0)
        return;
    QuiTabColors colors;
    qui_theme_pack_colors(&colors, t);
    const int tab = qui_tab_strip("host_card_tabs", n, qui_model_card_tab(m), label_ptrs,
                                  qui_model_host_cards_ejectable(m) ? flags : nullptr,
                                  ImGui::GetContentRegionAvail().x, &colors, n, 0, nullptr, nullptr);
    qui_model_set_card_tab(m, tab);
    // The tab is read back from the model and held to the last one, so with a single slot a stored
    // tab of 1 still shows slot 0.
    host_card_child(m, t, "host_mc_tab", std::min(qui_model_card_tab(m), n - 1));
}

// A child with a transparent background holding a bordered child of automatic height.
template <class F> static void card_cell(const char *outer, const char *inner, float width, float height, F &&draw)
{
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // A height above 0 fixes the outer size and the inner child fills it; with 0 both grow with
    // their content. The colour is popped right after, so the inner child keeps its own
    // background.
    const bool shown = ImGui::BeginChild(outer, ImVec2(width, height), false,
                                         height > 0 ? 0 : ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleColor();
    if (shown) {
        if (ImGui::BeginChild(inner, ImVec2(0, height > 0 ? 0 : 0), true,
                              height > 0 ? 0 : ImGuiWindowFlags_AlwaysAutoResize))
            draw();
        ImGui::EndChild();
    }
    ImGui::EndChild();
}

// Returns how many cells go on a row, at least 1 and no more than there are slots, and stores the
// cell width through the pointer, which must not be null.
int qui_card_grid_columns(int slots, float avail, float gap, float *cell_width)
{
    // A single column narrower than a cell takes the width there is.
    const float cell = avail < 300 ? std::max(avail, 1.0f) : 300.0f;
    // A row of k cells has k - 1 gaps, so one gap is added to the width before dividing. With a
    // gap of 8, 620 gives 628 / 308, so 2 columns, while 600 gives 608 / 308, so 1.
    const int fit = std::max(1, int((avail + gap) / (cell + gap)));
    *cell_width = cell;
    return std::max(1, std::min(slots, fit));
}

void qui_page_save(QuiModel *m, const QuiTheme *t)
{
    if (!m || !m->console || !t)
        return;
    // Tested before the card service, so the manager button does not appear in this mode.
    if (m->console->card_mode == 3) {
        qui_page_save_host_cards(m, t);
        return;
    }
    if (has_card_service(m)) {
        ImGui::BeginDisabled(m->game_running);
        // A click while the manager is already open is ignored.
        if (ImGui::Button("Open Memory Card Manager") && !qui_memcard.open)
            qui_memcard_open(m);
        ImGui::EndDisabled();
        // A disabled item does not normally count as hovered, so the flag is needed for the
        // tooltip that explains the disabled button.
        if (m->game_running && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            qui_tooltip("%s", "Close the game before editing memory cards.");
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (m->console->card_mode == 2) {
        const int cards = qui_model_card_count(m);
        if (cards > 0) {
            char labels[2][48];
            const char *label_ptrs[2] = {labels[0], labels[1]};
            bool flags[2] = {};
            const int n = std::min(cards, 2);
            for (int i = 0; i < n; ++i) {
                qui_card_tab_label(i, qui_model_card_block_mask(m, i), labels[i], sizeof labels[i]);
                flags[i] = card_enabled(m, i);
            }
            QuiTabColors colors;
            qui_theme_pack_colors(&colors, t);
            const int current = qui_model_card_tab(m);
            const int tab = qui_tab_strip("card_tabs", n, current, label_ptrs, flags, ImGui::GetContentRegionAvail().x,
                                          &colors, n, 0, nullptr, nullptr);
            // The model is told just when the tab changes. The tab is then read back and held to
            // the last one, as the stored value may exceed the number of tabs.
            if (tab != current)
                qui_model_set_card_tab(m, tab);
            const int shown = std::min(qui_model_card_tab(m), n - 1);
            card_cell("mc_tab", "mcp", 0, 0, [&] {
                if (ImGui::GetContentRegionAvail().x >= 480)
                    qui_page_save_card_compact(m, t, shown);
                else
                    qui_page_save_card(m, t, shown);
            });
            if (m->quick_mods_beside_cards) {
                ImGui::Dummy(ImVec2(0, t->spacing_small));
                card_cell("mc_quick", "mcq", 0, 250, [&] { qui_page_quick_mods(m, t); });
            }
            return;
        }
        // The grid: one cell per card, and one for the Quick Mods list.
        int n = qui_model_card_slot_limit(m, m->console->card_slots == 1 ? 1 : 2);
        // Quick Mods takes one more cell after the cards, at index n. With two cards there are
        // three cells, and on two columns cell 2 starts a second row because 2 % 2 is 0.
        const int slots = n + (m->quick_mods_beside_cards ? 1 : 0);
        const float gap = t->spacing_small;
        float cell = 300;
        const int columns = qui_card_grid_columns(slots, ImGui::GetContentRegionAvail().x, gap, &cell);
        for (int i = 0; i < slots; ++i) {
            if (i > 0) {
                if (i % columns == 0)
                    ImGui::Dummy(ImVec2(0, gap));
                else
                    ImGui::SameLine(0, gap);
            }
            char outer[16], inner[16];
            // The cell number goes into both names because the cells are siblings in one window,
            // and equal child names would share one child.
            std::snprintf(outer, sizeof outer, "mcc%d", i);
            std::snprintf(inner, sizeof inner, "mcp%d", i);
            const bool quick = i >= n;
            // Card cells pass 0 to grow with their content, while the Quick Mods cell is fixed at
            // 250 high. card_cell calls the lambda before it returns, so capturing by reference
            // works.
            card_cell(outer, inner, cell, quick ? 250 : 0, [&] {
                if (quick)
                    qui_page_quick_mods(m, t);
                else
                    qui_page_save_card(m, t, i);
            });
        }
        return;
    }
    // Reached when card_mode is neither 2 nor 3. EndChild stays outside the test, as it must run
    // even if the child is not visible.
    if (ImGui::BeginChild("save", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysAutoResize)) {
        qui_section_header("SAVES");
        qui_page_save_battery(m, t);
    }
    ImGui::EndChild();
}

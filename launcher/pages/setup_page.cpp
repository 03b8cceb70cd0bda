// First-run setup: a modal that keeps the user in front of the launcher until
// the BIOS (when needed), the game image or every disc of a set, and the host's
// preparation step are in place; and the progress modal of the setup jobs.
// The page keeps no state: it reads the model and calls its operations.
#include "launcher/pages/content_pages.h"
#include "launcher/model/image_preparation.h"

#include "launcher/pages/game_section.h"
#include "launcher/services/jobs.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The dump tool's page behind "Open redumper".
constexpr const char *kRedumperUrl = "https://github.com/superg/redumper";

// Shown as it is in the single-image step; for a set of discs image_step appends a sentence and
// passes it on as the tooltip help.
const char *kPsxDumpNote =
    "Use a .cue + .bin dump of your disc, a .chd compressed dump, or an official re-release image (.car). "
    "The game needs every track of the disc. Redump-style dumps are the usual source; redumper makes one from "
    "your own disc. A single-track .bin or .iso cannot be converted into a multitrack dump.";

// Null and empty are treated alike, so the result can go straight into a "%s" argument; game_name
// keeps the same rule.
const char *noun(const QuiModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }
const char *game_name(const QuiModel *m) { return m->title && *m->title ? m->title : "this game"; }
// Either flag is enough. The answer decides whether the BIOS row is drawn, and with it the numbers
// of the steps that follow.
bool bios_needed(const QuiModel *m) { return m->needs_bios || m->bios_needed; }
bool disc_console(const QuiModel *m) { return m->console && m->console->is_disc; }
// Says that the wizard may appear, not that it should: qui_page_setup also requires setup_open.
bool wizard_offered(const QuiModel *m) { return m->build_available || m->first_run_setup_offered; }
// One of the four hooks is enough to offer the step. setup_window still hides it while the model
// reports that a rebuild is available.
bool prepare_offered(const QuiModel *m)
{
    return m->prepare_available || m->prepare_fn || m->prepare_progress_fn || m->prepare_cancellable_fn;
}
// Steers bottom_row: when this holds, setup usually finishes by itself instead of waiting for a
// Continue button.
bool prepared_required(const QuiModel *m) { return m->build_required || m->prepared_image_required; }
bool prepared_ready(const QuiModel *m) { return m->build_done || m->prepared_image_ready; }
int disc_state(const QuiModel *m) { return m->disc_identity.disc_state; }
bool layout_accepted(const QuiModel *m) { return m->disc_layout_accepted || m->disc_identity.netplay_toc_ok; }
// The size text doubles as the sign that the file could be read: with an image selected, an empty
// text or "--" gives false and any other text gives true.
bool image_readable(const QuiModel *m)
{
    return m->image_selected && m->image_size_text[0] && std::strcmp(m->image_size_text, "--") != 0;
}
// The ids are compared exactly, in lower case; a missing console or id gives false.
bool is_wii_or_gamecube(const QuiModel *m)
{
    const char *id = m->console ? m->console->id : nullptr;
    return id && (std::strcmp(id, "wii") == 0 || std::strcmp(id, "gamecube") == 0);
}

ImVec4 col(const QuiColor &c) { return qui_theme_vec4(c); }

// The space is an item of its own, so ImGui's normal item spacing is added to h.
void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// A plain substring search, not a whole-word match, and case-sensitive: the caller must pass text
// already in upper case.
bool has_word(const std::string &upper, const char *word) { return upper.find(word) != std::string::npos; }

// Tests the item submitted last, so call it directly after that widget. AllowWhenDisabled lets a
// greyed-out button still explain why it is greyed out.
void tooltip_when_hovered(const char *text)
{
    if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        qui_tooltip("%s", qui_text(text));
}

// The image patterns: the config's, else the descriptor's.
void image_patterns(const QuiModel *m, const char *const **patterns, int *count, const char **label)
{
    *patterns = nullptr;
    *count = 0;
    *label = nullptr;
    // A list counts only with both a pointer and a count of at least 1. The label comes from the
    // same source as the list, so the two are not mixed; with no usable source the outputs stay
    // null, 0 and null.
    if (m->image_patterns && m->image_pattern_count >= 1) {
        *patterns = m->image_patterns;
        *count = m->image_pattern_count;
        *label = m->image_filter_text;
    } else if (m->console && m->console->file_patterns && m->console->file_pattern_count >= 1) {
        *patterns = m->console->file_patterns;
        *count = m->console->file_pattern_count;
        *label = m->console->file_filter_text;
    }
}

// Picks one of three messages, in order of priority: a BIOS that still needs preparing, an
// existing build whose files must be confirmed, or plain first-time setup. The first wins even
// when a rebuild is also available.
void header(QuiModel *m, const QuiTheme *t, int family, float W)
{
    char title[256], text[1024];
    const bool bios = bios_needed(m);
    if (qui_model_bios_needs_prepare(m)) {
        if (qui_model_can_prepare_bios(m)) {
            std::snprintf(title, sizeof title, "%s", qui_model_prepare_bios_title(m));
            std::snprintf(text, sizeof text, "%s", qui_model_prepare_bios_text(m));
        } else {
            std::snprintf(title, sizeof title, "%s", "Rebuild required for this BIOS");
            // Both wordings take exactly one "%s", the game name, which is why one argument list
            // serves either choice. Keep that when editing them.
            std::snprintf(text, sizeof text,
                          qui_model_has_openbios(m)
                              ? "%s was built against a different BIOS. Keep your selection below and choose Generate "
                                "& rebuild to compile this one in (you need a disc image for that), or switch back to "
                                "OpenBIOS to play now."
                              : "%s was built against a different BIOS. Keep your selection below and choose Generate "
                                "& rebuild to compile this one in (you need a disc image for that).",
                          game_name(m));
        }
    } else if (qui_model_rebuild_available(m)) {
        // Title and text depend on the BIOS separately: with a noun of "ROM" the title is "Confirm
        // BIOS and ROM" when a BIOS is needed and "Confirm ROM" otherwise.
        if (bios)
            std::snprintf(title, sizeof title, "Confirm BIOS and %s", noun(m));
        else
            std::snprintf(title, sizeof title, "Confirm %s", noun(m));
        if (family == 1 && bios)
            std::snprintf(text, sizeof text,
                          qui_model_has_openbios(m)
                              ? "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                                "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                                "picks were cleared from settings."
                              : "This build is already generated. Select a PlayStation BIOS and a Redump-style .cue "
                                "with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared "
                                "from settings.",
                          game_name(m));
        else if (bios)
            std::snprintf(text, sizeof text,
                          "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                          "previous picks were cleared from settings.",
                          noun(m));
        else
            std::snprintf(text, sizeof text,
                          "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick "
                          "was cleared from settings.",
                          noun(m));
    } else {
        std::snprintf(title, sizeof title, "%s", "Setup required");
        const char *format;
        // Each format chosen here must consume two strings, the game name and then the noun,
        // because a single snprintf below serves them all. Family 1 handles both BIOS cases
        // itself, while family 2 without a BIOS falls through to the last, general text.
        if (family == 1)
            format = bios ? "%s needs a %s to launch. You must legally own the dumps."
                          : "%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                            "this dump).";
        else if (family == 2 && bios)
            format = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                     "(you must legally own these dumps).";
        else if (family == 3)
            format = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                     "legally own this dump).";
        else if (bios)
            format = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                     "legally own these dumps).";
        else
            format = "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                     "dump).";
        std::snprintf(text, sizeof text, format, game_name(m), noun(m));
    }
    ImGui::TextColored(col(t->accent), "%s", qui_text(title));
    qui_content_wrapped(text, col(t->text_muted), W);
    gap(10);
}

// Draws the BIOS step. Browse and "Use OpenBIOS" both end in qui_model_select_bios, the first with
// the picked path and the second with an empty string, which stands for OpenBIOS.
void bios_row(QuiModel *m, const QuiTheme *t, int family, float W)
{
    // Tested before the families below, since it is the variant of family 1 in which the BIOS is
    // optional.
    const bool openbios = family == 1 && qui_model_has_openbios(m);
    const char *heading, *help, *placeholder, *picker;
    if (openbios) {
        heading = "1. PlayStation BIOS (optional)";
        help = "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
        placeholder = "OpenBIOS";
        picker = "Select PlayStation BIOS";
    } else if (family == 2) {
        heading = "1. GBA BIOS (required)";
        help = "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game "
               "Boy Advance). Setup packages do not ship a redistributable GBA BIOS.";
        placeholder = "(none selected)";
        picker = "Select GBA BIOS (gba_bios.bin)";
    } else if (family == 1) {
        heading = "1. PlayStation BIOS";
        help = "This build needs a PlayStation BIOS image (exactly 512 KB). Select your own dump.";
        placeholder = "(none selected)";
        picker = "Select PlayStation BIOS";
    } else {
        heading = "1. BIOS";
        help = "Browse for a BIOS image required by this console.";
        placeholder = "(none selected)";
        picker = "Select BIOS file";
    }
    ImGui::TextUnformatted(qui_text(heading));
    qui_content_wrapped(help, col(t->text_muted), W);
    // The mark follows the model's verdict and not the presence of a path, so a chosen file can
    // still stand beside "Needed".
    if (m->bios_ready)
        ImGui::TextColored(col(t->good), "%s", qui_text("OK"));
    else
        ImGui::TextColored(col(t->warn), "%s", qui_text("Needed"));
    ImGui::SameLine();
    const char *path = m->settings.bios_path;
    char shown[1024];
    // An empty path selects the placeholder here and the muted colour below, so a default does not
    // look like a user's pick.
    qui_fit_text_start(path[0] ? path : placeholder, 300, shown, sizeof shown);
    ImGui::TextColored(col(path[0] ? t->text : t->text_muted), "%s", shown);
    ImGui::SameLine();
    // Covers both buttons of the row; the matching pop comes after the optional OpenBIOS button
    // and must be reached on each path.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button(qui_text("Browse BIOS##setup"), ImVec2(120, 32))) {
        QuiFileRequest r;
        r.kind = QUI_FILE_OPEN;
        r.title = picker;
        // A null list leaves the request without patterns, and null entries inside a list are
        // skipped.
        for (int i = 0; m->bios_patterns && i < m->bios_pattern_count; ++i)
            if (m->bios_patterns[i])
                r.patterns.push_back(m->bios_patterns[i]);
        r.filter_label = m->bios_filter_text ? m->bios_filter_text : "";
        r.start_path = path;
        r.show_inline = true;
        // The callback holds the bare model pointer, so the model must outlive the request. A null
        // path leaves the current selection untouched.
        r.on_path = [m](const char *p) {
            if (p)
                qui_model_select_bios(m, p);
        };
        qui_file_request_run(m, std::move(r));
    }
    if (openbios) {
        ImGui::SameLine();
        // Kept in a local because the click below may change the path; BeginDisabled and
        // EndDisabled must see the same answer to stay paired.
        const bool chosen = path[0] != '\0';
        if (!chosen)
            ImGui::BeginDisabled();
        if (ImGui::Button(qui_text("Use OpenBIOS##setup"), ImVec2(128, 32)))
            qui_model_select_bios(m, "");
        if (!chosen)
            ImGui::EndDisabled();
        tooltip_when_hovered(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
    }
    ImGui::PopStyleVar();
    // A pending build is coloured as a warning too, even when there is no error text.
    if (m->bios_status[0])
        qui_content_wrapped(m->bios_status, col(m->bios_error[0] || m->bios_needs_build ? t->warn : t->text_muted), W);
    gap(12);
}

// Decides the "Needed" mark of the single-image step. A missing or unreadable file is needed on
// any console; disc states 0 and 3 matter on disc consoles alone, so a readable cartridge image
// passes whatever disc_state holds.
bool image_needed(const QuiModel *m)
{
    if (!m->image_selected || !m->image_path[0] || !image_readable(m))
        return true;
    return disc_console(m) && (disc_state(m) == 0 || disc_state(m) == 3);
}

// Draws the image step in one of two forms: two or more discs go to the shared list of
// qui_setup_disc_list and end the step there, while anything less gets a single row with its
// verdict and advice.
void image_step(QuiModel *m, const QuiTheme *t, int family, int step, float W)
{
    char heading[160];
    const int discs = qui_model_disc_count(m);
    if (discs >= 2) {
        std::snprintf(heading, sizeof heading, "%d. Disc images (%d)", step, discs);
        ImGui::TextUnformatted(heading);
        // The count passed to qui_setup_disc_list below is the literal 6, so it has to change
        // together with this array.
        static const char *const patterns[6] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
        const std::string help = std::string(kPsxDumpNote) + " Always point Generate at the .cue.";
        qui_setup_disc_list(m, t, patterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", help.c_str());
        return;
    }
    std::snprintf(heading, sizeof heading, "%d. %s image", step, noun(m));
    ImGui::TextUnformatted(heading);
    if (family == 1) {
        qui_content_wrapped(kPsxDumpNote, col(t->text_muted), W);
        ImGui::PushStyleColor(ImGuiCol_Text, col(t->accent));
        // The explicit size keeps the clickable and hoverable area to about the words themselves;
        // a Selectable would otherwise stretch across the row.
        if (ImGui::Selectable(qui_text("Open redumper"), false, 0, ImGui::CalcTextSize("Open redumper")))
            SDL_OpenURL(kRedumperUrl);
        ImGui::PopStyleColor();
        tooltip_when_hovered(kRedumperUrl);
    } else {
        const char *text = family == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                           : family == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                         : "Select your game ROM file.";
        qui_content_wrapped(text, col(t->text_muted), W);
    }
    // Stricter than the path shown beside it: a file that was picked but could not be read appears
    // by name and still counts as needed.
    if (image_needed(m))
        ImGui::TextColored(col(t->warn), "%s", qui_text("Needed"));
    else
        ImGui::TextColored(col(t->good), "%s", qui_text("OK"));
    ImGui::SameLine();
    char shown[1024];
    qui_fit_text_start(m->image_selected && m->image_path[0] ? m->image_path : "(none selected)", 360, shown,
                       sizeof shown);
    ImGui::TextColored(col(t->text), "%s", shown);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    char label[96];
    // Text after "##" is not displayed but is part of the widget's ImGui id, which keeps this
    // button apart from others with the same caption.
    std::snprintf(label, sizeof label, "Browse %s##setup", noun(m));
    if (ImGui::Button(label, ImVec2(128, 32))) {
        char title[128];
        if (family == 1)
            std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", noun(m));
        else
            std::snprintf(title, sizeof title, "Select %s", noun(m));
        const char *const *patterns;
        int count;
        const char *filter;
        // Fills all three outputs, including the case with no patterns, so none of the
        // uninitialized locals above is read unset.
        image_patterns(m, &patterns, &count, &filter);
        qui_pick_game_file(m, title, patterns, count, filter, true);
    }
    ImGui::PopStyleVar();
    if (disc_console(m))
        qui_disc_verdict(m, t, W, false, false);
    if (family == 1 && m->image_selected && m->image_path[0]) {
        // Takes the text from the last dot and ignores case: "Game (Track 1).BIN" gives ".BIN" and
        // brings up the advice, while "/a.b/disc" gives ".b/disc" and does not. The advice blocks
        // nothing; the picked file stays selected.
        const char *dot = std::strrchr(m->image_path, '.');
        if (dot && (strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0)) {
            char advice[256];
            std::snprintf(advice, sizeof advice,
                          "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                          "discs are handled correctly.",
                          dot);
            qui_content_wrapped(advice, col(t->warn), W);
        }
    }
}

// Answers true when a job started in this frame (the caller then switches to
// the progress modal).
bool prepare_step(QuiModel *m, const QuiTheme *t, int family, int step, float W)
{
    gap(12);
    char heading[192];
    // The host's own title wins over the built-in ones, and the step number is put in front either
    // way.
    if (m->prepare_step_title && *m->prepare_step_title)
        std::snprintf(heading, sizeof heading, "%d. %s", step, m->prepare_step_title);
    else if (family == 1)
        std::snprintf(heading, sizeof heading, "%d. Generate from disc", step);
    else
        std::snprintf(heading, sizeof heading, "%d. Convert raw dump (optional)", step);
    ImGui::TextUnformatted(heading);
    // Falls back in order: the step's own help, the build button's help, then a built-in text for
    // the family. The button label below follows the same pattern.
    const char *help = m->prepare_step_help && *m->prepare_step_help ? m->prepare_step_help
                       : m->build_button_help && *m->build_button_help ? m->build_button_help
                       : family == 1
                           ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with "
                             "the local SDK, then verifies digests against the game identity. Always point Generate at "
                             "the .cue when one exists."
                           : "If your disc image is a raw dump that this game cannot boot directly, convert it here. "
                             "Output is written next to the game.";
    qui_content_wrapped(help, col(t->text_muted), W);
    // Affects the default caption alone; the action behind the button is the same.
    const bool rebuild = m->prepare_is_rebuild || m->rebuild_fn;
    const char *label = m->prepare_button_label && *m->prepare_button_label ? m->prepare_button_label
                        : m->build_button_label && *m->build_button_label   ? m->build_button_label
                        : rebuild                                          ? "Generate & rebuild\xE2\x80\xA6"
                        : family == 1                                      ? "Prepare disc\xE2\x80\xA6"
                                                                           : "Convert raw dump\xE2\x80\xA6";
    // Taken before the buttons are drawn, so that the return value can tell a job started by this
    // click from one that was already running.
    const bool was_running = m->job_running;
    // In image mode the button works on the image chosen in the previous step and is greyed out
    // until that is usable. Otherwise it asks for a file of its own and needs no earlier
    // selection.
    if (m->prepare_uses_image || m->prepare_image_mode) {
        const bool bios_missing = qui_model_bios_missing(m);
        // Held in a local so that the disabled block is closed under the same condition that
        // opened it, even if the click changes the model.
        const bool enabled = m->image_selected && m->image_path[0] && image_readable(m) && !bios_missing;
        if (!enabled)
            ImGui::BeginDisabled();
        if (ImGui::Button(qui_text(label), ImVec2(240, 32)))
            qui_model_prepare_image(m, m->image_path);
        if (!enabled) {
            ImGui::EndDisabled();
            char why[128];
            // A missing BIOS is reported first, even when the image is missing as well.
            if (bios_missing)
                std::snprintf(why, sizeof why, "%s", "Select a PlayStation BIOS first");
            else
                std::snprintf(why, sizeof why, "Select a verified %s first", noun(m));
            tooltip_when_hovered(why);
        }
    } else if (ImGui::Button(qui_text(label), ImVec2(240, 32))) {
        QuiFileRequest r;
        r.kind = QUI_FILE_OPEN;
        if (family == 1) {
            r.title = "Select disc (.cue/.bin/.car)";
            r.patterns = {"*.cue", "*.bin", "*.car"};
            r.filter_label = "PlayStation disc (.cue/.bin/.car)";
        } else {
            r.title = "Select raw disc dump to convert";
            r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
            r.filter_label = "Disc dump";
        }
        r.show_inline = true;
        // The job starts when the path arrives. If that is in a later frame, prepare_step returns
        // false now and qui_page_setup switches to the progress modal once it sees job_running.
        r.on_path = [m](const char *p) {
            if (p)
                qui_model_prepare_image(m, p);
        };
        qui_file_request_run(m, std::move(r));
    }
    // True just for the change from idle to running: idle before and running after gives true,
    // running before and after gives false.
    return !was_running && m->job_running;
}

// Draws the way out of the wizard, depending on state: generate for a BIOS that needs preparing, a
// button that confirms and continues, or no button at all because setup completes itself. Quit is
// drawn after each of them.
void bottom_row(QuiModel *m, const QuiTheme *t, bool prepare_shown)
{
    // With the prepare step on screen its own button already starts the work, so this branch is
    // skipped and the later ones decide.
    if (qui_model_bios_needs_prepare(m) && !prepare_shown) {
        const char *label = qui_model_can_prepare_bios(m) ? qui_model_prepare_bios_label(m) : "Generate & rebuild";
        // One value does two jobs: a null reason enables the button, and any other text both
        // disables it and becomes its tooltip.
        const char *reason = qui_model_generate_block_reason(m);
        if (reason)
            ImGui::BeginDisabled();
        if (ImGui::Button(qui_text(label), ImVec2(220, 34)))
            qui_model_generate_and_rebuild(m);
        if (reason) {
            ImGui::EndDisabled();
            tooltip_when_hovered(reason);
        }
        // Offers a way to go on without the rebuild, if the model has OpenBIOS.
        if (qui_model_has_openbios(m)) {
            ImGui::SameLine();
            if (ImGui::Button(qui_text("Use OpenBIOS"), ImVec2(130, 34)))
                qui_model_select_bios(m, "");
            tooltip_when_hovered("Play now with the bundled OpenBIOS (no rebuild).");
        }
    } else if (!prepared_required(m) || (prepared_ready(m) && is_wii_or_gamecube(m))) {
        // Reached when no prepared image is required, or when one is ready on a Wii or GameCube
        // console; there the user still confirms with a click instead of being moved on
        // automatically.
        char label[160];
        if (qui_model_rebuild_available(m)) {
            if (bios_needed(m))
                std::snprintf(label, sizeof label, "Confirm BIOS and %s", noun(m));
            else
                std::snprintf(label, sizeof label, "Confirm %s", noun(m));
        } else {
            std::snprintf(label, sizeof label, "%s", "Continue to launcher");
        }
        // Read once, before the button: finishing setup may change the model, and the EndDisabled
        // below must match the BeginDisabled here.
        const bool ready = qui_model_setup_ready(m);
        if (!ready)
            ImGui::BeginDisabled();
        if (ImGui::Button(qui_text(label), ImVec2(220, 34))) {
            qui_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
        if (!ready) {
            ImGui::EndDisabled();
            char why[192];
            // The reason can be null although setup is not ready, since the two checks are
            // separate; the tooltip helper then draws nothing.
            tooltip_when_hovered(qui_setup_continue_reason(m, why, sizeof why));
        }
    } else if (qui_model_setup_ready(m) && m->run_result != 3) {
        // With a prepared image required and setup ready, the wizard closes without a click,
        // unless run_result is already 3.
        qui_model_finish_setup(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Just records the result in the model; the popup is not closed here.
    if (ImGui::Button(qui_text("Quit"), ImVec2(100, 34)))
        m->run_result = 2;
}

// Draws one frame of the wizard: header, optional BIOS row, image step, optional prepare step, job
// messages and the bottom row. While the inline file browser is open, that takes over the whole
// popup instead.
void setup_window(QuiModel *m, const QuiTheme *t)
{
    const char *name = "First-run setup";
    // Asked again in each frame, so a closed popup comes back for as long as qui_page_setup keeps
    // calling this function.
    if (!ImGui::IsPopupOpen(name))
        ImGui::OpenPopup(name);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    const bool inline_browser = qui_browser.open && qui_browser.show_inline;
    const float width = inline_browser ? 720.0f : 640.0f;
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Both possible widths exceed the 520 floor, so the minimum is 640, or 720 with the browser.
    // Height may grow to 92% of the viewport: 920 pixels on one that is 1000 high.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(520.0f, width), 0), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
    // EndPopup may be called only after this returned true, hence the bare return here and an
    // EndPopup on each later way out.
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // The wrap width is the window width less the padding on both sides: 640 with a padding of 8
    // leaves 624.
    const float W = width - 2 * ImGui::GetStyle().WindowPadding.x;
    if (inline_browser) {
        qui_browser_draw(m, t, false);
        ImGui::EndPopup();
        return;
    }
    const int family = qui_platform_family(m->system_name);
    header(m, t, family, W);
    // Numbers are handed out as steps appear: with a BIOS row the image is step 2 and preparation
    // step 3, without it they are 1 and 2.
    int step = 1;
    if (bios_needed(m)) {
        bios_row(m, t, family, W);
        ++step;
    }
    image_step(m, t, family, step++, W);
    // An existing build needs its files confirmed rather than another preparation, so the step is
    // left out when a rebuild is available.
    const bool prepare_shown = !qui_model_rebuild_available(m) && prepare_offered(m);
    if (prepare_shown && prepare_step(m, t, family, step, W)) {
        // The wizard must be closed and ended before the progress modal is drawn; opened before
        // EndPopup, the modal would be nested inside this popup.
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        qui_setup_progress_modal(m, t);
        return;
    }
    // Status and error left in the model stay visible here once the progress modal is gone. "Find
    // other discs" reports its result through job_status as well.
    if (m->job_status[0]) {
        gap(8);
        qui_content_wrapped(m->job_status, col(t->good), W);
    }
    if (m->job_error[0]) {
        gap(6);
        qui_content_wrapped(m->job_error, col(t->warn), W);
    }
    gap(14);
    bottom_row(m, t, prepare_shown);
    // Scrolls down just in a frame where the model hands over a new error. Doing so in each frame
    // would hold the view at the bottom and stop the user from scrolling back up.
    if (qui_model_take_new_error(m))
        ImGui::SetScrollHereY(1.0f);
    ImGui::EndPopup();
}

} // namespace

// Maps a free-form system name to a family: 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0
// for null, empty or unmatched names. The match is by substring and the first hit wins, so "Sony
// PlayStation" gives 1 and "snes" gives 3.
int qui_platform_family(const char *system_name)
{
    if (!system_name || !*system_name)
        return 0;
    std::string upper(system_name);
    // The cast matters: std::toupper has undefined behaviour for negative values, which a plain
    // char can hold for non-ASCII bytes.
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (has_word(upper, "PLAYSTATION") || has_word(upper, "PSX") || has_word(upper, "PS1"))
        return 1;
    if (has_word(upper, "GAME BOY ADVANCE") || has_word(upper, "GBA"))
        return 2;
    if (has_word(upper, "SUPER NINTENDO") || has_word(upper, "SNES"))
        return 3;
    return 0;
}

// Writes into the caller's buffer the first reason why setup cannot continue and returns that
// buffer, or null if no reason applies. The result lives as long as the buffer, and a null or
// zero-sized buffer gives null.
const char *qui_setup_continue_reason(const QuiModel *m, char *out, size_t size)
{
    if (!out || size == 0)
        return nullptr;
    // The empty string marks "no reason found"; the return at the end tests for it.
    out[0] = '\0';
    const bool bios = bios_needed(m);
    const bool prepare = qui_model_can_prepare_bios(m);
    // The order is the priority: missing image, running job, BIOS that needs a build, BIOS not
    // ready, then disc layout. A BIOS that is both unready and in need of a build therefore gets
    // the more precise build message.
    if (!m->image_selected || !m->image_path[0])
        std::snprintf(out, size, "Select a %s first", noun(m));
    else if (m->job_running)
        std::snprintf(out, size, "%s", "Wait for the current job to finish");
    else if (bios && m->bios_needs_build && qui_model_has_openbios(m))
        std::snprintf(out, size, "%s",
                      prepare ? "Prepare this BIOS first, or switch to OpenBIOS"
                              : "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
    else if (bios && m->bios_needs_build)
        std::snprintf(out, size, "%s", prepare ? "Prepare this BIOS first" : "Generate & rebuild with this BIOS first");
    else if (bios && !m->bios_ready)
        std::snprintf(out, size, "%s", "BIOS check required");
    else if (m->netplay_enabled && disc_console(m) && !layout_accepted(m))
        std::snprintf(out, size, "%s", "Disc mount / track layout not accepted");
    return out[0] ? out : nullptr;
}

// "WARNING" counts only at the start, the other two phrases anywhere, and case matters: "WARNING:
// low space" is a warning, "Last WARNING" is not. Null is not a warning.
bool qui_setup_status_is_warning(const char *text)
{
    if (!text)
        return false;
    return std::strncmp(text, "WARNING", 7) == 0 || std::strstr(text, "Do not close") || std::strstr(text, "DO NOT");
}

// Returns the text unchanged if it fits, else a shortened prefix with an ellipsis, found by binary
// search. That relies on fits being monotonic: once a prefix is too long, longer ones must fail
// too. Null text is treated as empty, and user is handed to fits untouched.
std::string qui_setup_fit_status(const char *text, bool (*fits)(const char *, void *), void *user)
{
    std::string whole = text ? text : "";
    if (fits(whole.c_str(), user))
        return whole;
    // The longest prefix ending on a character boundary that fits with the ellipsis.
    auto boundary = [&](size_t n) {
        while (n > 0 && n < whole.size() && (static_cast<unsigned char>(whole[n]) & 0xC0) == 0x80)
            --n;
        return n;
    };
    size_t lo = 0, hi = whole.size();
    while (lo < hi) {
        // Rounding up is what ends the loop: with lo 4 and hi 5 it tries 5, whereas rounding down
        // would try 4 again and lo = mid would make no progress.
        const size_t mid = (lo + hi + 1) / 2;
        const std::string candidate = whole.substr(0, boundary(mid)) + "\xE2\x80\xA6";
        if (fits(candidate.c_str(), user))
            lo = mid;
        else
            hi = mid - 1;
    }
    // If not even the shortest candidate fits, lo is still 0 and the bare ellipsis is returned
    // without having been accepted by fits.
    return whole.substr(0, boundary(lo)) + "\xE2\x80\xA6";
}

// Draws the modal of a running job from the job fields of the model. It is reached from
// qui_page_setup on later frames and from setup_window in the frame in which a job starts.
void qui_setup_progress_modal(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t)
        return;
    // One identity for both titles.
    const char *name =
        m->preparing_from_source ? "Preparing game image###Setup progress" : "Setup progress###Setup progress";
    if (!ImGui::IsPopupOpen(name))
        ImGui::OpenPopup(name);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Equal minimum and maximum fix the width at 480, while the height follows the content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 0), ImVec2(480, FLT_MAX));
    if (!ImGui::BeginPopupModal(name, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const float W = 480 - 2 * ImGui::GetStyle().WindowPadding.x;
    // The job's own title comes first, then the host's button label, then a general word.
    const char *heading = m->job_title[0] ? m->job_title
                          : m->prepare_button_label && *m->prepare_button_label ? m->prepare_button_label
                                                                                : "Setup";
    ImGui::TextColored(col(t->accent), "%s", qui_text(heading));
    // Asked once, so that the note above and the Cancel button below agree within a frame.
    const bool cancellable = qui_job_can_cancel(m);
    char note[256];
    if (cancellable)
        std::snprintf(note, sizeof note, "%s", "Preparing your original game image.");
    else
        std::snprintf(note, sizeof note, "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                      game_name(m));
    qui_content_wrapped(note, col(t->text_muted), W);
    gap(14);

    char status[260];
    // The precision of 259 bytes plus the terminator exactly fills the buffer; a longer job status
    // is cut there.
    std::snprintf(status, sizeof status, "%.259s", m->job_status[0] ? m->job_status : "Working\xE2\x80\xA6");
    // Judged before the text is shortened to fit, since the ellipsis could swallow the phrase that
    // makes it a warning.
    const bool warning = qui_setup_status_is_warning(status);
    // Two lines of text plus one pixel of slack for the height comparison: a line height of 16
    // gives 33.
    const float room = 2 * ImGui::GetTextLineHeight() + 1;
    struct Fit {
        float width, room;
    } fit{W, room};
    const std::string shown = qui_setup_fit_status(
        status,
        [](const char *s, void *u) {
            // The callback is a plain function pointer, so the lambda cannot capture anything; the
            // width and height limits come in through the user pointer.
            const Fit *f = static_cast<const Fit *>(u);
            return ImGui::CalcTextSize(s, nullptr, false, f->width).y <= f->room;
        },
        &fit);
    const float top = ImGui::GetCursorPosY();
    qui_content_wrapped(shown.c_str(), col(warning ? t->warn : t->accent), W);
    // Puts the cursor at the end of the reserved space whatever the text used, so the bar does not
    // jump when the status changes between one line and two.
    ImGui::SetCursorPosY(top + room);
    gap(8);
    // A negative progress means that no fraction is known; the spinner value then moves the bar
    // instead.
    const float fraction = m->job_progress >= 0 ? m->job_progress : m->job_spinner;
    // A width of -FLT_MIN stretches the bar to the right edge, and the empty overlay text replaces
    // ImGui's default percentage.
    ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 14), "");
    if (cancellable) {
        // Once cancelling was requested the text takes the button's place, so the request cannot
        // be repeated while the job winds down.
        if (qui_job_cancel_requested(m))
            ImGui::TextColored(col(t->text_muted), "%s", qui_text("Canceling preparation..."));
        else if (ImGui::Button(qui_text("Cancel")))
            qui_job_cancel(m);
    }
    if (m->job_error[0]) {
        gap(8);
        qui_content_wrapped(m->job_error, col(t->warn), W);
    }
    ImGui::EndPopup();
}

// Lists the discs of a set, one row each with its path or expected name and a Browse button,
// followed by a button that searches for the rest. Nothing is kept here: picks go to the model and
// the list is read from it again in the next frame.
void qui_setup_disc_list(QuiModel *m, const QuiTheme *t, const char *const *patterns, int pattern_count,
                         const char *filter_label, const char *help)
{
    const int n = qui_model_disc_count(m);
    // Counted once at the top, so both the summary line and the search button use the number from
    // before any click in this frame.
    const int located = qui_model_discs_located(m);
    char line[64];
    std::snprintf(line, sizeof line, "%d of %d located", located, n);
    ImGui::TextColored(col(located == n ? t->good : t->warn), "%s", line);
    ImGui::SameLine();
    ImGui::TextColored(col(t->text_muted), "%s", qui_text("- all discs are required."));
    ImGui::SameLine();
    ImGui::TextColored(col(t->text_muted), "(?)");
    if (help && *help && ImGui::IsItemHovered()) {
        qui_tooltip_wrapped(ImGui::GetFontSize() * 32.0f, qui_text(help));
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    // Room for n rows plus the padding above and below: 3 discs with rows of 24 and a padding of 8
    // give 88. Without a scrollbar the child has to be tall enough for all of them.
    const float h = ImGui::GetFrameHeightWithSpacing() * float(n) + 2 * style.WindowPadding.y;
    if (ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < n; ++i) {
            // Each row has a button captioned "Browse"; the row index in the id stack keeps them
            // apart.
            ImGui::PushID(i);
            const char *label = qui_model_disc_label(m, i);
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(col(t->text), "%s", label);
            ImGui::SameLine(72);
            const char *path = qui_model_disc_path(m, i);
            // Leaves 100 pixels on the right: 88 for the Browse button and 12 of space before it.
            const float room = ImGui::GetContentRegionAvail().x - 100;
            // Three cases in order: a located disc shows its path, a missing one with a known
            // default name shows that name as a hint, and any other shows "(not selected)".
            if (qui_model_disc_present(m, i)) {
                char shown[1024];
                qui_fit_text_start(path, room, shown, sizeof shown);
                ImGui::TextColored(col(t->text), "%s", shown);
                if (ImGui::IsItemHovered())
                    qui_tooltip("%s", path);
            } else if (const char *expected = qui_model_disc_default_name(m, i); expected && *expected) {
                ImGui::TextColored(col(t->text_muted), "%s", expected);
                if (ImGui::IsItemHovered())
                    qui_tooltip("Look for a file named:\n%s", expected);
            } else {
                ImGui::TextColored(col(t->text_muted), "%s", qui_text("(not selected)"));
            }
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
            if (ImGui::Button(qui_text("Browse"), ImVec2(88, 0))) {
                char title[160];
                // The label is capped at 95 bytes so that the extension list at the end survives:
                // 7 + 95 + 22 is 124, well within the 160-byte buffer.
                std::snprintf(title, sizeof title, "Select %.95s (.cue/.bin/.car/.chd)", label);
                QuiFileRequest r;
                qui_game_file_request(&r, m, title, patterns, pattern_count, filter_label, true);
                // Set after qui_game_file_request has filled the request, so that the path goes to
                // this disc's slot. The index is captured by value because the loop moves on
                // before a path may arrive.
                r.on_path = [m, i](const char *p) {
                    if (p)
                        qui_model_set_disc_path(m, i, p);
                };
                qui_file_request_run(m, std::move(r));
            }
            ImGui::PopID();
        }
    }
    // Called whatever BeginChild returned, as ImGui requires for child windows, unlike the popups
    // above.
    ImGui::EndChild();
    // A search needs one disc to start from and at least one still missing: with 3 discs it is
    // enabled for 1 or 2 located and disabled for 0 or 3.
    const bool some = located > 0 && located < n;
    if (!some)
        ImGui::BeginDisabled();
    if (ImGui::Button(qui_text("Find other discs"), ImVec2(150, 28))) {
        const int found = qui_model_find_sibling_discs(m);
        if (found > 0)
            std::snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", found);
        else
            std::snprintf(m->job_status, sizeof m->job_status, "%s",
                          "No sibling disc images found next to the one you picked -- browse for them.");
    }
    if (!some) {
        ImGui::EndDisabled();
        // The hint covers the empty case alone; with all discs located the button is just greyed
        // out.
        if (located == 0)
            tooltip_when_hovered("Pick one disc first, then this looks for the rest.");
    }
}

// Entry point, called once per frame. A running job takes precedence and shows its progress even
// if no wizard is offered; otherwise the wizard appears while it is offered and open.
void qui_page_setup(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t)
        return;
    if (!m->job_running && !(wizard_offered(m) && m->setup_open))
        return;
    // Polled before job_running is read again, because polling may end the job; the wizard can
    // then return in the same frame.
    qui_job_poll(m);
    if (m->job_running) {
        qui_setup_progress_modal(m, t);
        return;
    }
    // Has to be tested again: the first check also lets a running job through, and if that job has
    // just ended the wizard may be neither offered nor open.
    if (wizard_offered(m) && m->setup_open)
        setup_window(m, t);
}

// The Memory Card Manager's state and operations: requests to the host's card
// service, the drafts copied back after each one, the pending open, reread,
// close and quit actions, and the save, delete and unsaved-changes prompts.
#include "launcher/pages/memcard.h"

#include "launcher/model/model.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

// Keeps the state of the two-card manager and runs its operations against the card service. An
// action goes through qui_memcard_call, and when it succeeds the service's view of both cards is
// copied back into the drafts, which the window draws. Requests that would lose unsaved edits wait
// in pending, and qui_memcard_run_pending carries them out once the drafts in the way are saved or
// discarded. Prompts are armed by flags and opened while the manager window is being drawn, so
// what they ask about is kept here between frames. qui_memcard_open has to set up the service
// first.
QuiMemcardState qui_memcard;

// Cards are numbered 0 and 1 in the code and shown as 1 and 2. The check guards the indexing of
// drafts, which has two entries.
static bool card_ok(int32_t card) { return card == 0 || card == 1; }

// The service may hand over null strings, and building a std::string from null is undefined
// behaviour.
static std::string text_or_empty(const char *s) { return s ? s : ""; }

// Runs an operation started from the user interface; its error ends in the status line.
template <class F> static bool guarded(F &&f)
{
    try {
        f();
        // Callers write their success text only on true; writing it regardless would cover the
        // error stored below.
        return true;
    } catch (const std::exception &e) {
        qui_memcard.status = e.what();
        return false;
    }
}

// Sends one operation to the service and throws on failure, with the service's own message when it
// gives one. The save argument is a row number in the card's list. For a copy, card is the source
// and slot is the target card. Callers that must not throw wrap the call in guarded or their own
// try block.
void qui_memcard_call(int32_t op, int32_t card, uint64_t save, int32_t slot, const std::string &path,
                      bool confirmed, int64_t card_id)
{
    QuiMemcardState &s = qui_memcard;
    // These checks come first because the code below reads drafts[card] and calls through the
    // service table.
    if (!s.service || !s.handle || !s.service->run)
        throw QuiCardError("No card service");
    if (!card_ok(card) || (op == QUI_CARD_COPY && !card_ok(slot)))
        throw QuiCardError("No such memory card");
    char error[1024];
    std::memset(error, 0, sizeof error);
    QuiCardRequest r{};
    r.op = op;
    r.card = card;
    r.slot = slot;
    r.confirmed = confirmed ? 1 : 0;
    r.save = save;
    // Passing -1 means the draft as it stands now. An action prepared earlier passes the card_id
    // it recorded then, so the request names the draft the user was looking at.
    r.card_id = card_id == -1 ? s.drafts[card].card_id : uint64_t(card_id);
    r.path = path.c_str();
    if (!s.service->run(s.handle, &r, error, sizeof error)) {
        // The last byte is forced to zero in case the service filled the whole buffer. An
        // untouched buffer is still all zeros and falls through to the general text.
        error[sizeof error - 1] = '\0';
        throw QuiCardError(error[0] ? error : "The card service refused the operation.");
    }
    // Reached only after success, so a refused operation leaves the drafts as they were.
    qui_memcard_refresh();
}

// Rebuilds both drafts from the service, even when one card was the subject, because a copy reads
// one card and changes the other. Strings and icon pixels are copied, so the drafts hold no
// pointers into the service's data. The references into d.saves that a caller holds are invalid
// afterwards.
void qui_memcard_refresh()
{
    QuiMemcardState &s = qui_memcard;
    if (!s.service || !s.handle || !s.service->card_info)
        return;
    for (int card = 0; card < 2; ++card) {
        const QuiCardInfo *info = s.service->card_info(s.handle, card);
        // Without information the previous contents of this draft stay in place.
        if (!info)
            continue;
        QuiCardDraft &d = s.drafts[card];
        d.path = text_or_empty(info->path);
        d.read_only = !info->writable;
        d.unavailable = text_or_empty(info->unavailable);
        d.present = info->present != 0;
        d.valid = info->valid != 0;
        d.structure_valid = info->structure_valid != 0;
        d.writable = info->writable != 0;
        d.modified = info->modified != 0;
        d.free_blocks = info->free_blocks;
        d.card_id = info->card_id;
        // Bit b of the mask stands for block b, counted from 0. A mask of 5 (binary 101) marks
        // entries 0 and 2, which the block bar shows as blocks 1 and 3.
        for (int b = 0; b < 15; ++b)
            d.blocks_used[b] = (info->used_mask >> b) & 1;
        d.notes.clear();
        if (info->note && *info->note)
            d.notes.push_back(info->note);
        d.saves.clear();
        // The loop also stops at once when the list pointer is null, whatever the count says.
        for (size_t i = 0; info->saves && i < info->save_count; ++i) {
            const QuiCardSaveInfo &src = info->saves[i];
            QuiCardDraftSave out;
            out.file_name = text_or_empty(src.file_name);
            out.title = text_or_empty(src.title);
            out.region = text_or_empty(src.region);
            out.game_id = text_or_empty(src.game_id);
            out.raw_title = text_or_empty(src.raw_title);
            out.size_bytes = src.size_bytes;
            out.block_count = src.block_count;
            // At most three frames are taken even if the service reports more. Each becomes a
            // vector of 256 pixels, the 16 by 16 image that the pane draws.
            const uint32_t frames = std::min<uint32_t>(src.icon_frame_count, 3);
            for (uint32_t f = 0; f < frames; ++f)
                out.icon_frames.emplace_back(src.icon[f], src.icon[f] + 256);
            d.saves.push_back(std::move(out));
        }
        // The selection is a row number and survives a refresh while it is in range. With row 4 of
        // five saves selected, a list that shrinks to four gives 4 >= 4 and the selection becomes
        // -1, meaning none.
        if (d.selected >= int32_t(d.saves.size()))
            d.selected = -1;
    }
}

// Ends the session with the service and returns the state to its defaults, including drafts,
// pending requests and armed prompts. The handle has to be destroyed before the assignment, which
// forgets it.
void qui_memcard_reset()
{
    QuiMemcardState &s = qui_memcard;
    if (s.service && s.handle && s.service->destroy)
        s.service->destroy(s.handle);
    s = QuiMemcardState();
}

// Starts a fresh session and loads the card files named in the settings. Nothing happens while a
// game runs or when the manager is already open; a second open would otherwise reset the state and
// drop unsaved drafts.
void qui_memcard_open(QuiModel *m)
{
    QuiMemcardState &s = qui_memcard;
    if (!m || s.open || m->game_running || !m->card_service || m->card_service->form != 1)
        return;
    s.status.clear();
    s.details_open = false;
    s.quit_requested = false;
    // The reset has to precede the assignments below, since it clears service, handle and model.
    qui_memcard_reset();
    s.service = m->card_service;
    s.handle = s.service->create ? s.service->create() : nullptr;
    s.model = m;
    // The service pointer is dropped as well, so later calls fail with "No card service" instead
    // of using a null handle.
    if (!s.handle) {
        s.service = nullptr;
        s.status = "Cannot create card service";
        // The manager's own line is drawn only while it is open: the page's line says it too.
        qui_model_set_status(m, s.status.c_str(), QUI_STATUS_ERROR);
        return;
    }
    // A card that fails to open does not stop the other one or the manager. Its path and error
    // stay in the draft, and its pane shows them.
    for (int card = 0; card < 2; ++card) {
        // A slot without a card file stays empty ("No card selected").
        if (m->settings.card_path[card][0])
            qui_memcard_open_card(card, m->settings.card_path[card]);
    }
    s.open = true;
}

// Opens a file as the given card and reports failure by its result, with the reason in the status
// line. It does not ask about unsaved changes; qui_memcard_request_file does that before coming
// here.
bool qui_memcard_open_card(int32_t card, const std::string &path)
{
    QuiMemcardState &s = qui_memcard;
    try {
        qui_memcard_call(QUI_CARD_OPEN, card, 0, 0, path, false, -1);
        // The refresh keeps a row number that is still in range, but here it would point into a
        // different card's list.
        s.drafts[card].selected = -1;
        return true;
    } catch (const std::exception &e) {
        s.status = e.what();
        // When a draft is still loaded, a failed open leaves it on screen. Marking it unavailable
        // would hide it, because the pane shows that text in place of the card.
        if (card_ok(card) && !s.drafts[card].present) {
            s.drafts[card].unavailable = e.what();
            s.drafts[card].path = path;
        }
        return false;
    }
}

// An empty path saves to the card's own file, and any other path is a Save As target. The request
// goes out as confirmed, so callers must have asked the user first. The result lets the
// unsaved-changes prompt continue only after a successful save.
bool qui_memcard_save_card(int32_t card, const std::string &path)
{
    QuiMemcardState &s = qui_memcard;
    try {
        qui_memcard_call(path.empty() ? QUI_CARD_SAVE : QUI_CARD_SAVE_AS, card, 0, 0, path, true, -1);
        char text[96];
        std::snprintf(text, sizeof text, "Memory Card %d saved. Backups verified.", card + 1);
        s.status = text;
        return true;
    } catch (const std::exception &e) {
        s.status = e.what();
        return false;
    }
}

// Here save and source_card_id may come from a drag or from a file dialog answered frames later,
// so the recorded id is passed instead of -1. The change stays in the target's draft until that
// card is saved.
void qui_memcard_copy_save(int32_t source, uint64_t save, uint64_t source_card_id, int32_t target)
{
    if (guarded([&] { qui_memcard_call(QUI_CARD_COPY, source, save, target, "", false, int64_t(source_card_id)); }))
        qui_memcard.status = "Save copied to the other card draft. Use Save Card to write it.";
}

// Carries out the deletion recorded in delete_confirm. The row number means something only for the
// draft it was taken from, so the recorded card_id must still match; otherwise another save could
// be removed.
void qui_memcard_remove_confirmed()
{
    QuiMemcardState &s = qui_memcard;
    auto &c = s.delete_confirm;
    if (card_ok(c.card) && c.card_id == s.drafts[c.card].card_id) {
        if (guarded([&] { qui_memcard_call(QUI_CARD_REMOVE, c.card, c.save, 0, "", true, int64_t(c.card_id)); }))
            s.status = "Save removed from the draft. Use Save Card to write changes.";
    } else {
        s.status = "Save selection changed; select it again";
    }
    // Disarmed on every outcome, so the prompt closes even after an error and the status line
    // tells what happened.
    c.armed = false;
}

void qui_memcard_import_save(int32_t card, const std::string &path)
{
    if (guarded([&] { qui_memcard_call(QUI_CARD_IMPORT, card, 0, 0, path, false, -1); }))
        qui_memcard.status = "Save imported into the draft. Use Save Card to write changes.";
}

void qui_memcard_export_save(int32_t card, uint64_t save, uint64_t card_id, const std::string &path)
{
    if (guarded([&] { qui_memcard_call(QUI_CARD_EXPORT, card, save, 0, path, false, int64_t(card_id)); }))
        qui_memcard.status = "MCS exported. No card changed and no backup created.";
}

void qui_memcard_set_backup_folder(int32_t which, const std::string &folder)
{
    if (folder.empty())
        return;
    guarded([&] {
        // Backup folders belong to the service, not to a card. Card 0 is passed just to satisfy
        // the card check.
        qui_memcard_call(which == 0 ? QUI_CARD_BACKUP_PRIMARY : QUI_CARD_BACKUP_SECONDARY, 0, 0, 0, folder, false, -1);
    });
}

// Throws away the edits of the card being asked about, then tries the waiting request again. The
// refresh inside the call updates the modified flag that qui_memcard_run_pending looks at. If the
// close is refused, the request keeps waiting and the prompt stays up.
void qui_memcard_discard_pending()
{
    QuiMemcardState &s = qui_memcard;
    const int32_t card = s.pending.card;
    // The draft is gone once this succeeds: if the file opened next cannot be read, the discarded
    // edits do not come back.
    if (guarded([&] { qui_memcard_call(QUI_CARD_CLOSE, card, 0, 0, "", true, -1); })) {
        s.drafts[card].selected = -1;
        qui_memcard_run_pending();
    }
}

// Opens or rereads a card, at once if its draft has no unsaved changes, otherwise after the
// unsaved-changes prompt. A new request replaces one still waiting. The done callback runs only if
// the card opens.
void qui_memcard_request_file(int32_t card, int32_t kind, const std::string &path, QuiCardCallback done)
{
    QuiMemcardState &s = qui_memcard;
    if (!card_ok(card))
        return;
    s.pending.kind = kind;
    s.pending.card = card;
    s.pending.path = path;
    s.pending.done = std::move(done);
    // clear_pending leaves this flag alone, so a new request has to lower it, or its prompt would
    // not open.
    s.pending.prompt_opened = false;
    if (!s.drafts[card].modified)
        qui_memcard_run_pending();
}

// Asks to close the manager, and with quit set also the launcher. Card 0 is just a start value;
// qui_memcard_run_pending picks the card to ask about.
void qui_memcard_request_close(bool quit)
{
    QuiMemcardState &s = qui_memcard;
    s.pending.kind = quit ? QUI_CARD_PENDING_QUIT : QUI_CARD_PENDING_CLOSE;
    s.pending.card = 0;
    s.pending.path.clear();
    s.pending.done = nullptr;
    s.pending.prompt_opened = false;
    // The unsaved-changes prompt is drawn inside the manager, so the window must be open to show
    // it. With nothing unsaved, the call below closes it again before a frame is drawn.
    s.open = true;
    qui_memcard_run_pending();
}

static void clear_pending()
{
    qui_memcard.pending.kind = QUI_CARD_PENDING_NONE;
    qui_memcard.pending.path.clear();
    qui_memcard.pending.done = nullptr;
}

// Carries out the waiting request as far as it can. Closing with both cards modified takes three
// calls: the first stops at card 0, the second, after card 0 is saved or discarded, stops at card
// 1, and the third closes. File requests do not check for unsaved changes here, so callers must
// have settled them first.
void qui_memcard_run_pending()
{
    QuiMemcardState &s = qui_memcard;
    auto &p = s.pending;
    switch (p.kind) {
    case QUI_CARD_PENDING_CLOSE:
    case QUI_CARD_PENDING_QUIT:
        if (s.drafts[0].modified) {
            p.card = 0;
            return;
        }
        if (s.drafts[1].modified) {
            p.card = 1;
            return;
        }
        // The flag is picked up and cleared by qui_memcard_dialog_pump, which reports it to its
        // caller.
        s.quit_requested = p.kind == QUI_CARD_PENDING_QUIT;
        s.open = false;
        s.details_open = false;
        clear_pending();
        return;
    case QUI_CARD_PENDING_OPEN_FILE:
    case QUI_CARD_PENDING_REREAD: {
        // Path and callback are moved out of pending before it is cleared. Clearing comes before
        // done so that a request started by the callback is not wiped.
        const std::string path = p.path;
        QuiCardCallback done = std::move(p.done);
        // A failed open is dropped: its text is in the status line, and asking
        // about unsaved changes that do not exist would only confuse.
        const bool opened = qui_memcard_open_card(p.card, path);
        clear_pending();
        if (opened && done)
            done();
        return;
    }
    default:
        return;
    }
}

bool qui_memcard_has_unsaved()
{
    return qui_memcard.drafts[0].modified || qui_memcard.drafts[1].modified;
}

// ---------------------------------------------------------------------------
// Prompts, drawn inside the manager window.

// The built-in browser of a dialog or folder request, as a modal above the
// innermost of the manager's popups that is open.
void qui_memcard_browser_here()
{
    const char *id = "##memcard_browser";
    const bool here = ImGui::IsPopupOpen(id);
    if (!here) {
        // At its own level, any open popup means a prompt or the details window lies further in,
        // so the browser is left to that one. Opening it here would close that popup, since popups
        // at one level replace each other.
        if (!qui_browser.open || !qui_browser.show_inline ||
            ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
            return;
        ImGui::OpenPopup(id);
    }
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(720, 0), ImVec2(720, FLT_MAX));
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        // The browser can finish while being drawn, so its state is tested again below and the
        // popup closes in the same frame.
        if (qui_browser.open)
            qui_browser_draw(qui_memcard.model, qui_active_theme, true);
        if (!qui_browser.open)
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

static void wrapped_line(const std::string &text)
{
    qui_text_wrapped(text.c_str());
}

// Shows the confirmation armed by the panes. The armed flag holds the question, and prompt_opened
// makes sure OpenPopup is called once per question and not in each frame.
static void save_prompt(float display_w)
{
    QuiMemcardState &s = qui_memcard;
    auto &c = s.save_confirm;
    const char *id = "Save Card confirmation";
    if (c.armed && !c.prompt_opened) {
        ImGui::OpenPopup(id);
        c.prompt_opened = true;
    }
    // Equal lower and upper limits fix the width while the height follows the text. A display 500
    // wide gives 468; from 632 upward it stays at 600.
    const float w = std::min(display_w - 32, 600.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0), ImVec2(w, FLT_MAX));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // Covers a popup that is still open after its question has been withdrawn.
    if (!c.armed || !card_ok(c.card)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const QuiCardDraft &d = s.drafts[c.card];
    ImGui::Text("Save Memory Card %d?", c.card + 1);
    wrapped_line(c.target.empty() ? d.path : c.target);
    wrapped_line("Write this complete card draft after validation and verified backups? Existing Save As targets "
                 "are never overwritten.");
    if (ImGui::Button("Cancel"))
        c.armed = false;
    ImGui::SameLine();
    if (ImGui::Button("Save")) {
        // The user agreed to write the draft as it was when the prompt was armed. Under a
        // different id the save is refused and has to be asked for again.
        if (c.card_id == d.card_id)
            qui_memcard_save_card(c.card, c.target);
        else
            s.status = "Draft changed after confirmation was opened; review and save again.";
        c.armed = false;
    }
    qui_memcard_browser_here();
    if (!c.armed)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Title and file name come from the copies made when the prompt was armed, so the text describes
// the chosen save even if the draft's list has been rebuilt since.
static void delete_prompt()
{
    QuiMemcardState &s = qui_memcard;
    auto &c = s.delete_confirm;
    const char *id = "Delete save from draft";
    if (c.armed && !c.prompt_opened) {
        ImGui::OpenPopup(id);
        c.prompt_opened = true;
    }
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    if (!c.armed) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::Text("Delete from Memory Card %d draft?", c.card + 1);
    ImGui::TextUnformatted(c.title.c_str());
    ImGui::TextUnformatted(c.file_name.c_str());
    ImGui::TextUnformatted("The disk file stays unchanged until Save Card.");
    if (ImGui::Button("Cancel"))
        c.armed = false;
    ImGui::SameLine();
    if (ImGui::Button("Delete"))
        qui_memcard_remove_confirmed();
    if (!c.armed)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Stands between a waiting request and the unsaved draft in its way. When closing involves both
// cards the same popup stays open: once card 0 is settled, p.card becomes 1 and the next frame
// asks about that card.
static void unsaved_prompt(float display_w)
{
    QuiMemcardState &s = qui_memcard;
    auto &p = s.pending;
    const char *id = "Unsaved card changes";
    const bool pending = p.kind != QUI_CARD_PENDING_NONE;
    if (pending && !p.prompt_opened) {
        ImGui::OpenPopup(id);
        p.prompt_opened = true;
    }
    const float w = std::min(display_w - 32, 650.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0), ImVec2(w, FLT_MAX));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // A Save As answered between frames can finish the request before this draw, and the popup
    // then has nothing left to ask.
    if (!pending || !card_ok(p.card)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const int32_t card = p.card;
    const QuiCardDraft &d = s.drafts[card];
    ImGui::Text("Memory Card %d has unsaved changes.", card + 1);
    wrapped_line(d.path);
    wrapped_line("Save the draft before closing or opening another card?");
    if (ImGui::Button("Keep Editing"))
        clear_pending();
    ImGui::SameLine();
    if (ImGui::Button("Discard Changes"))
        qui_memcard_discard_pending();
    ImGui::SameLine();
    // Saving in place needs a writable file. Save As stays enabled, so the edits of a read-only
    // card can still be kept.
    const bool can_save = d.present && d.structure_valid && d.writable;
    ImGui::BeginDisabled(!can_save);
    if (ImGui::Button("Save and Continue") && qui_memcard_save_card(card, ""))
        qui_memcard_run_pending();
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Save As and Continue")) {
        // Queuing throws if another file selection is pending. The request itself stays in pending
        // while the browser is open, so cancelling returns to this prompt, and a successful save
        // continues it.
        guarded([&] {
            qui_memcard_request_dialog(QUI_CARD_DIALOG_SAVE_CARD_AS, d.path, [card](const std::string &path) {
                if (qui_memcard_save_card(card, path))
                    qui_memcard_run_pending();
            });
        });
    }
    qui_memcard_browser_here();
    // The buttons above may have cleared the request, so the live value is read here and not the
    // copy taken at the top.
    if (p.kind == QUI_CARD_PENDING_NONE)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Has to be called while the manager's popup is being drawn, because the prompts open as its child
// popups.
void qui_memcard_prompts()
{
    const float w = ImGui::GetIO().DisplaySize.x;
    save_prompt(w);
    delete_prompt();
    unsaved_prompt(w);
}

// ---------------------------------------------------------------------------
// The manager window.

static void backup_locations(QuiModel *m)
{
    QuiMemcardState &s = qui_memcard;
    if (!ImGui::CollapsingHeader("Backup locations (required before Save)"))
        return;
    ImGui::TextWrapped("Choose two folders on distinct local NTFS volumes. Opening cards creates no backups. "
                       "Existing backup versions are verified and reused.");
    for (int which = 0; which < 2; ++which) {
        // Both rows use the same button label, so the row number keeps their ids apart.
        ImGui::PushID(which);
        const char *folder = s.service && s.handle && s.service->backup_folder
                                 ? s.service->backup_folder(s.handle, which)
                                 : nullptr;
        qui_text_wrapped((std::string(which == 0 ? "Primary" : "Secondary") + ": " +
                          (folder && *folder ? folder : "Not configured"))
                             .c_str());
        if (ImGui::Button("Choose backup folder")) {
            QuiFileRequest r;
            r.kind = QUI_FILE_FOLDER;
            r.title = "Memory card backup folder";
            if (folder && *folder)
                r.start_path = folder;
            r.show_inline = true;
            // A null path means the user cancelled, and the configured folder stays. The row
            // number is captured by value because the answer arrives after this loop has ended.
            r.on_path = [which](const char *path) {
                if (path)
                    qui_memcard_set_backup_folder(which, path);
            };
            qui_file_request_run(m, std::move(r));
        }
        ImGui::PopID();
    }
}

// Draws the whole manager while s.open is set. That flag is the authority: the popup is reopened
// whenever the flag is set and the popup is not.
void qui_memcard_manager(QuiModel *m)
{
    QuiMemcardState &s = qui_memcard;
    if (!s.open)
        return;
    if (m)
        s.model = m;
    const ImGuiIO &io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    // Sizes are written for a 16-pixel font and scaled. A 24-pixel font gives k = 1.5, so the
    // minimum width of 620 becomes 930.
    const float k = ImGui::GetFontSize() / 16.0f;
    const char *id = "Memory Card Manager";
    if (!ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    // The minimum is also capped by the display. At a width of 800 and k = 1.5 it is 776, not 930,
    // which would exceed the maximum.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(W - 24, 620 * k), std::min(H - 24, 330 * k)),
                                        ImVec2(W - 24, H - 24));
    ImGui::SetNextWindowSize(ImVec2(std::min(W - 24, 1280 * k), std::min(H - 24, 840 * k)), ImGuiCond_Appearing);
    bool shown = true;
    if (!ImGui::BeginPopupModal(id, &shown, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
        // The title bar's close button ends the popup, but unsaved drafts may refuse the close. In
        // that case s.open stays set, and the next frame reopens the manager with the
        // unsaved-changes prompt.
        if (!shown)
            qui_memcard_request_close(false);
        return;
    }
    ImGui::TextWrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
    backup_locations(m);

    const ImGuiStyle &st = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Leaves one text line below the cards for the status message.
    const float canvas_h = std::max(70.0f, ImGui::GetContentRegionAvail().y - line - st.ItemSpacing.y);
    if (ImGui::BeginChild("cards_canvas", ImVec2(0, canvas_h), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        const float avail_w = ImGui::GetContentRegionAvail().x;
        // Below this width the cards scroll sideways instead of shrinking. With k = 1 and a
        // spacing of 8 the canvas is at least 568 wide, which gives two panes of 280.
        const float canvas_w = std::max(560 * k + st.ItemSpacing.x, avail_w);
        float avail_h = ImGui::GetContentRegionAvail().y;
        if (canvas_w > avail_w)
            avail_h -= st.ScrollbarSize;
        const float pane_w = (canvas_w - st.ItemSpacing.x) / 2;
        const float pane_h = std::max(60.0f, avail_h);
        qui_memcard_pane(m, 0, pane_w, pane_h);
        ImGui::SameLine(0, st.ItemSpacing.x);
        qui_memcard_pane(m, 1, pane_w, pane_h);
    }
    ImGui::EndChild();
    if (!s.status.empty()) {
        const std::string shown_text = qui_fit_text_end(s.status, ImGui::GetContentRegionAvail().x);
        ImGui::TextUnformatted(shown_text.c_str());
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", s.status.c_str());
    }
    // Popups come after the panes, so a button pressed there can show its prompt in the same
    // frame. The browser comes last because it gives way to a prompt or details popup that is
    // already open.
    qui_memcard_details();
    qui_memcard_prompts();
    qui_memcard_browser_here();
    // A prompt above may have completed a close request during this frame.
    if (!s.open)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The Memory Card Manager: the two memory cards as drafts that the host's card
// service keeps, the save and delete confirmations, the unsaved-changes prompt,
// the two card panes with the save details, and the card and single-save file
// dialogs. The launcher never reads or writes a card image itself: every
// change is a request to the service, and only Save Card writes a card file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct QuiModel;
struct QuiTheme;

// ---------------------------------------------------------------------------
// The card service contract (supplied by the host).

struct QuiCardSaveInfo {
    const char *file_name;
    const char *title;
    const char *region;
    const char *game_id;
    const char *raw_title; // Shift-JIS as stored on the card, in UTF-8
    uint64_t size_bytes;
    uint32_t block_count;
    uint32_t icon_frame_count;     // at most 3
    uint32_t icon[3][16 * 16];     // red in the low byte, alpha in the high byte
};

struct QuiCardInfo {
    const char *path;        // may be null
    const char *unavailable; // why the card cannot be shown; empty when it can
    const char *note;        // may be null
    int32_t present;
    int32_t valid;
    int32_t structure_valid;
    int32_t writable;
    int32_t modified;
    int32_t free_blocks;
    uint16_t used_mask;      // bit i: block i, 15 blocks
    uint64_t card_id;
    size_t save_count;
    const QuiCardSaveInfo *saves;
};

enum QuiCardOp : int32_t {
    QUI_CARD_OPEN = 0,
    QUI_CARD_CLOSE = 1,
    QUI_CARD_COPY = 2,
    QUI_CARD_REMOVE = 3,
    QUI_CARD_IMPORT = 4,
    QUI_CARD_EXPORT = 5,
    QUI_CARD_SAVE = 6,
    QUI_CARD_SAVE_AS = 7,
    QUI_CARD_BACKUP_PRIMARY = 8,
    QUI_CARD_BACKUP_SECONDARY = 9,
};

struct QuiCardRequest {
    int32_t op;
    int32_t card;
    int32_t slot;      // the other card of a copy
    int32_t confirmed;
    uint64_t save;
    uint64_t card_id;
    const char *path;  // UTF-8, never null
};

struct QuiCardServiceOps {
    int32_t form; // 1: a card service
    void *(*create)();
    void (*destroy)(void *handle);
    const QuiCardInfo *(*card_info)(void *handle, int32_t card);
    int32_t (*run)(void *handle, const QuiCardRequest *request, char *error, size_t error_size);
    const char *(*backup_folder)(void *handle, int32_t which);
};

// ---------------------------------------------------------------------------
// The drafts and the manager's state (one per process).

struct QuiCardDraftSave {
    std::string file_name, title, region, game_id, raw_title;
    uint64_t size_bytes = 0;
    uint32_t block_count = 0;
    std::vector<std::vector<uint32_t>> icon_frames; // 256 pixels each
};

struct QuiCardDraft {
    std::string path;
    bool read_only = false;
    std::vector<QuiCardDraftSave> saves;
    std::vector<std::string> notes;
    bool blocks_used[15] = {};
    int32_t free_blocks = 0;
    bool valid = false, structure_valid = false, present = false, modified = false, writable = false;
    std::string unavailable;
    int32_t selected = -1;
    uint64_t card_id = 0;
};

using QuiCardCallback = std::function<void()>;

enum QuiCardPendingKind : int32_t {
    QUI_CARD_PENDING_NONE = 0,
    QUI_CARD_PENDING_OPEN_FILE = 1,
    QUI_CARD_PENDING_REREAD = 2,
    QUI_CARD_PENDING_CLOSE = 3,
    QUI_CARD_PENDING_QUIT = 4,
};

enum QuiCardDialogKind : int32_t {
    QUI_CARD_DIALOG_OPEN_CARD = 0,
    QUI_CARD_DIALOG_SAVE_CARD_AS = 1,
    QUI_CARD_DIALOG_EXPORT_SAVE = 2,
    QUI_CARD_DIALOG_IMPORT_SAVE = 3,
};

struct QuiCardDialogResult {
    std::string path;  // empty: nothing chosen
    std::string error; // empty unless the dialog failed
};

struct QuiMemcardState {
    const QuiCardServiceOps *service = nullptr;
    void *handle = nullptr;
    QuiCardDraft drafts[2];
    bool open = false;
    bool quit_requested = false;
    bool details_open = false;
    int32_t details_card = 0;
    std::string status;
    QuiModel *model = nullptr; // the visit the manager was opened in
    struct {
        int32_t kind = QUI_CARD_PENDING_NONE;
        int32_t card = 0;
        std::string path;
        QuiCardCallback done;
        bool prompt_opened = false;
    } pending;
    struct {
        bool armed = false, prompt_opened = false;
        int32_t card = 0;
        uint64_t card_id = 0;
        std::string target; // empty: the card's own file
    } save_confirm;
    struct {
        bool armed = false, prompt_opened = false;
        int32_t card = 0;
        uint64_t save = 0;
        uint64_t card_id = 0;
        std::string file_name, title;
    } delete_confirm;
    struct {
        bool pending = false;
        int32_t kind = 0;
        std::string default_path;
        std::function<void(const std::string &)> callback;
    } dialog;
};

extern QuiMemcardState qui_memcard;

// An error of a card operation; the user-interface entry points catch it and
// show its text in the status line.
struct QuiCardError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Manager operations. Those marked "raises" throw QuiCardError.
void qui_memcard_open(QuiModel *model);
void qui_memcard_call(int32_t op, int32_t card, uint64_t save, int32_t slot, const std::string &path,
                      bool confirmed, int64_t card_id); // raises
void qui_memcard_refresh();
void qui_memcard_reset();
bool qui_memcard_open_card(int32_t card, const std::string &path);
bool qui_memcard_save_card(int32_t card, const std::string &path);
void qui_memcard_copy_save(int32_t source, uint64_t save, uint64_t source_card_id, int32_t target);
void qui_memcard_remove_confirmed();
void qui_memcard_discard_pending();
void qui_memcard_import_save(int32_t card, const std::string &path);
void qui_memcard_export_save(int32_t card, uint64_t save, uint64_t card_id, const std::string &path);
void qui_memcard_set_backup_folder(int32_t which, const std::string &folder);
void qui_memcard_request_file(int32_t card, int32_t kind, const std::string &path, QuiCardCallback done);
void qui_memcard_request_close(bool quit);
void qui_memcard_run_pending();
bool qui_memcard_has_unsaved();
void qui_memcard_prompts();
// The built-in browser of the manager's requests, above the innermost open popup.
void qui_memcard_browser_here();
void qui_memcard_manager(QuiModel *model);

// Panes and details.
bool qui_flow_button(const char *label, bool enabled, bool *first, float max_width);
std::string qui_fit_text_end(const std::string &text, float width);
std::string qui_fit_text_end_measured(const std::string &text, float width, float (*measure)(const char *, void *),
                                      void *user);
void qui_memcard_pane(QuiModel *model, int32_t card, float width, float height);
void qui_memcard_file_row(QuiModel *model, int32_t card);
void qui_memcard_copy_selected(QuiModel *model, int32_t card);
void qui_memcard_ask_remove(int32_t card);
void qui_memcard_ask_save(int32_t card);
void qui_memcard_export_selected(int32_t card); // raises
void qui_memcard_choose_card_file(int32_t card, QuiCardCallback done); // raises
void qui_memcard_details();
// The icon frame shown at a time, in seconds.
int qui_memcard_icon_frame(size_t frame_count, double seconds);
// The folder of a card file ("" when it has none).
std::string qui_memcard_folder_of(const std::string &path);

// Card and single-save dialogs.
void qui_memcard_request_dialog(int32_t kind, const std::string &default_path,
                                std::function<void(const std::string &)> callback); // raises
bool qui_memcard_dialog_pump(); // true when the manager finished with quit
// Starts the dialog: through the file requests and the built-in browser, whose
// answer comes back to `on_result` now or in a later frame.
void qui_memcard_run_dialog(int32_t kind, const std::string &default_path,
                            std::function<void(const QuiCardDialogResult &)> on_result);
// Where a dialog starts: its folder and its file name.
void qui_memcard_dialog_start(const std::string &default_path, std::string *folder, std::string *file_name);

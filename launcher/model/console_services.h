// Model services of the other console editions: memory cards and accessory paks,
// BIOS and system files, disc sets, the custom-content importer, native save import
// and the game password, PlayStation pad types and mouse devices, renderer and
// internal-resolution lists. Each is reached through a host table or a config field
// that the NES host leaves empty; with those empty every operation here does nothing,
// answers false, 0 or -1, or gives its default text.
//
// Included by model/model.h: every operation takes the QuiModel first (null = nothing
// happens) and runs on the UI thread.
#pragma once

#include <stddef.h>
#include "launcher/model/model.h"
#include <stdint.h>

struct QuiModel;
struct QuiSystemFileEntry;
struct QuiImportKind;
struct QuiImportedEntry;
struct QuiReviewChoice;
struct QuiNativeSaveInfo;

// ---------------------------------------------------------------------------------
// Blank PlayStation memory-card image
// ---------------------------------------------------------------------------------

enum { QUI_MEMCARD_IMAGE_SIZE = 131072 };

// Fills `buffer` (QUI_MEMCARD_IMAGE_SIZE bytes) with a freshly formatted, empty card.
void qui_memcard_blank_image(uint8_t *buffer);
// Writes a blank card to a new file: 0 written, -1 failed (an existing file is never replaced).
int qui_memcard_create_blank_file(const char *path);

// ---------------------------------------------------------------------------------
// Memory card, pak and player status (derived state kept in step with the settings)
// ---------------------------------------------------------------------------------

void qui_model_refresh_host_card(QuiModel *model, int slot);      // slot 0..1
void qui_model_refresh_card_blocks(QuiModel *model, int slot);    // slot 0..1
void qui_model_refresh_pak(QuiModel *model, int slot);            // slot 0..3
void qui_model_refresh_pak_files(QuiModel *model, int slot);
// 1 when the host's pak check refuses the files (text in pak_refusal[slot]), else 0.
int qui_model_pak_file_refusal(QuiModel *model, int slot, const char *cartridge_path, const char *save_path);
void qui_model_sync_renderer_id(QuiModel *model);
// Replaces "<word>[ ]<n>" (word without regard to case, n not followed by a digit) by
// the same word and separator with new_n. Returns the replacements, 0 also when `out`
// is too small.
int qui_disc_name_renumber(const char *name, const char *word, bool separator, int n, int new_n, char *out,
                           size_t size);
bool qui_model_lacks_pad_catalogue(const QuiModel *model);
int qui_model_mouse_user(const QuiModel *model, int player);     // another player with a mouse device, or -1
bool qui_model_current_player_has_pad(const QuiModel *model);

// ---------------------------------------------------------------------------------
// Memory cards and accessory paks
// ---------------------------------------------------------------------------------

// Modes of qui_model_set_host_card.
enum : int32_t {
    QUI_HOST_CARD_USE = 0,
    QUI_HOST_CARD_CREATE = 1,
    QUI_HOST_CARD_IMPORT = 2,
};

bool qui_model_has_memory_cards(const QuiModel *model);
int qui_model_card_count(const QuiModel *model);
int qui_model_card_slot_limit(const QuiModel *model, int n);
int qui_model_card_tab(const QuiModel *model);
void qui_model_set_card_tab(QuiModel *model, int tab);
int qui_model_host_card_count(const QuiModel *model);
bool qui_model_host_cards_ejectable(const QuiModel *model);
bool qui_model_card_inserted(const QuiModel *model, int slot);
void qui_model_set_memory_card(QuiModel *model, int slot, const char *path);
void qui_model_create_memory_card(QuiModel *model, int slot, const char *path);
int qui_model_import_host_card(QuiModel *model, int slot, const char *path);
int qui_model_set_host_card(QuiModel *model, int slot, const char *path, int mode);   // 1 ok, 0 refused
void qui_model_toggle_host_card(QuiModel *model, int slot);
void qui_model_toggle_card_inserted(QuiModel *model, int slot);
int qui_model_card_block_mask(QuiModel *model, int slot);   // bit i: block i + 1 in use
void qui_model_check_host_cards(QuiModel *model);
int qui_model_first_unusable_host_card(const QuiModel *model);   // -1 none
// The refusal for an unusable host card: "<host name or Card n>: <status>".
void qui_model_host_card_refusal_text(const QuiModel *model, int slot, char *out, size_t size);

// Pak kinds: 0 none, 1 Transfer Pak, 2 Rumble Pak. The kind table is for hosts that
// manage paks themselves; nothing in this program sets it, so it stays null.
extern int32_t *qui_pak_kind_table;
extern int32_t qui_pak_kinds_mask;   // bit 0 Transfer Pak; 1 by default

int qui_model_pak_slot_count(const QuiModel *model);
int qui_model_pak_kinds_offered();
bool qui_model_pak_present(const QuiModel *model, int slot);
int qui_model_pak_kind(const QuiModel *model, int slot);
void qui_model_set_pak_present(QuiModel *model, int slot, bool present);
void qui_model_set_pak_cartridge(QuiModel *model, int slot, const char *path);
void qui_model_set_pak_save(QuiModel *model, int slot, const char *path);
void qui_model_clear_pak_cartridge(QuiModel *model, int slot);
void qui_model_check_pak_files(QuiModel *model);
int qui_model_first_incomplete_pak(const QuiModel *model);   // -1 none
bool qui_file_has_data(const char *path);

// ---------------------------------------------------------------------------------
// BIOS and system files (qui_model_resolve_bios is declared in model/model.h)
// ---------------------------------------------------------------------------------

void qui_model_select_bios(QuiModel *model, const char *path);
void qui_model_apply_bios_path(QuiModel *model, const char *path);
bool qui_model_bios_choice_shown(const QuiModel *model);
bool qui_model_bios_not_chosen(const QuiModel *model);
bool qui_model_bios_missing(const QuiModel *model);
bool qui_model_bios_blocks_play(const QuiModel *model);
bool qui_model_has_openbios(const QuiModel *model);
bool qui_model_bios_needs_prepare(const QuiModel *model);
bool qui_model_can_prepare_bios(const QuiModel *model);
const char *qui_model_prepare_bios_title(const QuiModel *model);
const char *qui_model_prepare_bios_text(const QuiModel *model);
const char *qui_model_prepare_bios_label(const QuiModel *model);
bool qui_model_rebuild_available(const QuiModel *model);
const char *qui_model_generate_block_reason(const QuiModel *model);   // null: may run
void qui_model_generate_and_rebuild(QuiModel *model);
void qui_model_confirm_bios_switch(QuiModel *model);
void qui_model_cancel_bios_switch(QuiModel *model);
void qui_model_show_bios_not_ready(QuiModel *model);
void qui_model_dismiss_bios_not_ready(QuiModel *model);
void qui_model_prepare_bios_from_prompt(QuiModel *model);
void qui_model_use_openbios_from_prompt(QuiModel *model);
int qui_model_system_file_count(const QuiModel *model);   // -1 for a broken host table
bool qui_model_system_file_get(const QuiModel *model, int index, QuiSystemFileEntry *out);
bool qui_model_system_files_ready(const QuiModel *model);
bool qui_model_set_system_file(QuiModel *model, const char *name, const char *path);

// ---------------------------------------------------------------------------------
// Multi-disc sets
// ---------------------------------------------------------------------------------

// One entry of the netplay disc list (model's netplay_disc_entries).
struct QuiNetplayDiscEntry {
    int32_t state;          // 1 a disc-number entry, 2 another entry
    int32_t disc_number;
};

int qui_model_disc_count(const QuiModel *model);
const char *qui_model_disc_label(QuiModel *model, int index);
int qui_model_disc_number(const QuiModel *model, int index);
const char *qui_model_disc_path(const QuiModel *model, int index);
const char *qui_model_disc_default_name(const QuiModel *model, int index);
bool qui_model_disc_present(const QuiModel *model, int index);
int qui_model_discs_located(const QuiModel *model);
int qui_model_current_disc(const QuiModel *model);
void qui_model_select_disc(QuiModel *model, int index);
void qui_model_set_disc_path(QuiModel *model, int index, const char *path);
int qui_model_find_sibling_discs(QuiModel *model);
void qui_model_select_netplay_disc(QuiModel *model, int entry);
const char *qui_model_disc_mismatch_text(const QuiModel *model, char *buffer, size_t size, bool *out_flag);
bool qui_model_take_new_disc_mismatch(QuiModel *model);
bool qui_model_disc_serial_ok(const QuiModel *model);
bool qui_model_disc_serial_mismatch(const QuiModel *model);
bool qui_model_disc_not_source_image(const QuiModel *model);

// ---------------------------------------------------------------------------------
// Custom content importer (import_message is the line under the importer; the
// host's status sits in import_state, import_progress, import_title, import_text)
// ---------------------------------------------------------------------------------

bool qui_model_has_importer(const QuiModel *model);
bool qui_model_importer_busy(const QuiModel *model);
bool qui_model_importer_kind(const QuiModel *model, int index, QuiImportKind *out);
bool qui_model_importer_entry(const QuiModel *model, int index, QuiImportedEntry *out);
bool qui_model_review_choice(const QuiModel *model, int row, int index, QuiReviewChoice *out);
bool qui_model_has_import_review(const QuiModel *model);
bool qui_model_start_import(QuiModel *model, const char *kind_id, const char *source_path, const char *display_name);
void qui_model_refresh_import_status(QuiModel *model);
bool qui_model_cancel_import_review(QuiModel *model);
bool qui_model_confirm_import_review(QuiModel *model);
bool qui_model_open_import_folder(QuiModel *model, const char *entry_id);
void qui_model_set_import_message(QuiModel *model, const char *fallback);
void qui_model_load_import_review(QuiModel *model);
void qui_model_clear_import_review(QuiModel *model);

// ---------------------------------------------------------------------------------
// Native save import and game password
// ---------------------------------------------------------------------------------

bool qui_model_native_save_info(const QuiModel *model, int image_index, QuiNativeSaveInfo *out);
void qui_model_save_import_set_source(QuiModel *model, int image_index, const char *path);
void qui_model_save_import_preview_done(QuiModel *model, int image_index, bool ok);
bool qui_model_save_import_open_review(QuiModel *model, int image_index);
bool qui_model_save_import_select_slot(QuiModel *model, int image_index, int slot_id);
bool qui_model_save_import_confirm(QuiModel *model, int image_index);
void qui_model_save_import_cancel(QuiModel *model);
const char *qui_model_save_path(const QuiModel *model);
void qui_model_clear_save(QuiModel *model);
void qui_model_save_password(QuiModel *model, const char *text);
void qui_model_read_password(QuiModel *model);

// ---------------------------------------------------------------------------------
// PlayStation pad types and mouse devices
// ---------------------------------------------------------------------------------

// One entry of a player's pad-type catalogue.
struct QuiPadTypeEntry {
    int32_t pad_type;          // 1 analog, 2 digital, 3 neGcon, 4 DualShock held analog; -1 a mouse device
    int32_t mouse_kind;        // 0 a pad, 3 PS1 Mouse, 4 GunCon
    const char *label;
    const char *description;   // may be null
};
enum { QUI_PAD_TYPE_ENTRIES_MAX = 12 };

int qui_model_psx_pad_types(const QuiModel *model, QuiPadTypeEntry *out, int n);
int qui_model_psx_pad_type_index(const QuiModel *model, int player);
const char *qui_model_psx_pad_type_label(const QuiModel *model, int player);
const char *qui_model_psx_pad_type_refusal(const QuiModel *model, int player, int entry);
void qui_model_set_psx_pad_type(QuiModel *model, int player, int entry);
void qui_model_set_pad_type(QuiModel *model, int player, int pad_type);
int qui_model_player_mouse_device(const QuiModel *model, int player);   // 0, 3 PS1 Mouse, 4 GunCon
bool qui_model_mouse_free_for_player(const QuiModel *model, int player);
bool qui_model_has_ps1_mouse(const QuiModel *model);
bool qui_model_has_guncon(const QuiModel *model);
bool qui_model_mouse_port_choice(const QuiModel *model);
int qui_model_mouse_port(const QuiModel *model);   // 0, 1 or 2
void qui_model_set_mouse_port(QuiModel *model, int port);
bool qui_model_has_multitap(const QuiModel *model);
bool qui_model_multitap_on(const QuiModel *model);
bool qui_model_has_multitap_analog(const QuiModel *model);
bool qui_model_multitap_analog_on(const QuiModel *model);
void qui_model_toggle_multitap(QuiModel *model);
void qui_model_toggle_multitap_analog(QuiModel *model);

// ---------------------------------------------------------------------------------
// Renderer and internal-resolution lists
// ---------------------------------------------------------------------------------

bool qui_model_has_renderer_choice(const QuiModel *model);
int qui_model_renderer_count(const QuiModel *model);
const char *qui_model_renderer_name(const QuiModel *model, int index);
const char *qui_model_renderer_label(const QuiModel *model);
const char *qui_model_renderer_note(const QuiModel *model);
void qui_model_set_renderer(QuiModel *model, int index);
bool qui_model_has_render_thread(const QuiModel *model);
bool qui_model_has_present_thread(const QuiModel *model);
bool qui_model_has_resolution_list(const QuiModel *model);
int qui_model_resolution_list_count(const QuiModel *model);
int qui_model_resolution_list_index(const QuiModel *model);
const char *qui_model_resolution_list_label(const QuiModel *model);
const char *qui_model_resolution_list_name(const QuiModel *model, int index);
const char *qui_model_resolution_list_note(const QuiModel *model);
void qui_model_set_internal_resolution(QuiModel *model, int index);

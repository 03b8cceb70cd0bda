// The settings section "system": system files, BIOS, a host's folder rows and
// the standalone-media switch, with the BIOS file request and prompts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct QuiModel;
struct QuiTheme;

// One folder setting of a host; the buffer is edited in place.
struct QuiHostFolderEntry {
    const char *id;      // the field's label and the folder dialog's title
    const char *caption; // may be null
    char *buffer;
    size_t buffer_size;  // entries outside 2..65,536 are skipped
    int32_t disabled;
};

// A host's folder settings, installed in qui_host_folder_table (never by the NES host).
struct QuiHostFolderTable {
    void *user;
    const char *header; // may be null
    const char *note;   // may be null
    QuiHostFolderEntry *entries;
    int32_t entry_count; // the first 16 are drawn
    // A folder changed: the game image path it gives, or null.
    const char *(*changed)(void *user, int32_t index);
    int32_t sound_switch; // non-zero: the audio page offers "Enable sound"
};

extern const QuiHostFolderTable *qui_host_folder_table;

void qui_page_system(QuiModel *model, const QuiTheme *theme);
void qui_page_system_files(QuiModel *model, const QuiTheme *theme);
void qui_page_system_folders(QuiModel *model);
void qui_page_bios_row(QuiModel *model, const QuiTheme *theme);
void qui_bios_file_request(QuiModel *model, const char *title, bool show_inline);
void qui_bios_switch_modal(QuiModel *model, const QuiTheme *theme);
void qui_bios_not_ready_modal(QuiModel *model, const QuiTheme *theme);

// The patterns of a system-file entry: cut at "," and ";", trimmed, "*" when none is left.
std::vector<std::string> qui_system_file_patterns(const char *text);
// A folder row changed: the host's answer becomes the game image.
void qui_host_folder_changed(QuiModel *model, const QuiHostFolderTable *table, int index);
// The host could not store "Show original system options".
bool qui_system_option_unsaved();

// Desktop file pickers: the open, save and folder dialogs of the desktop, the
// description of a pattern list and the second test of a picked file's
// extension. The desktop's dialog program (zenity, else kdialog) shows them;
// without a display or either program they answer -1 (no picker) and the
// file requests go to the built-in browser.
#pragma once
#include <cstddef>

// 1 picked, 0 cancelled or refused, -1 no picker (or no output buffer).
// `start`: the file or folder the dialog opens at (null or empty: the dialog's own choice).
// `all_files`: a second filter "All files" after the patterns', under which any file is taken.
int qui_picker_open_file(const char *title, const char *const *patterns, int count, const char *label, char *out,
                         size_t size, const char *start = nullptr, bool all_files = false);
int qui_picker_save_file(const char *title, const char *const *patterns, int count, const char *label, char *out,
                         size_t size, const char *start = nullptr, bool all_files = false);
int qui_picker_select_folder(const char *title, const char *start_folder, char *out, size_t size);
// "Any file", ".nes, .fds (other filenames also shown)", "LABEL (LIST)".
void qui_picker_filter_text(const char *label, const char *const *patterns, int count, char *out, size_t size);
// 1 refused (a warning box is shown and the path emptied), 0 accepted.
int qui_picker_check_extension(const char *title, const char *const *patterns, int count, char *picked);
// Shows the refusal's warning box; a box waits for a person, so tests put their own here.
using QuiPickerWarningFn = void (*)(const char *title, const char *text);
extern QuiPickerWarningFn qui_picker_warning;
// True when QUARN_UI_PICKER_SELFTEST asks for the self test, which has then run.
bool qui_picker_selftest();
// Whether a desktop dialog can be shown at all: a display and a dialog program on PATH.
bool qui_picker_native_available();

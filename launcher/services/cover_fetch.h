// Box-art download for disc games: a background fetch tries up to four disc serials
// against the URL template the game names, checks that the answer is a real picture
// and moves it into place as the cover. One fetch at a time in the process.
#pragma once

#include <stdint.h>

// Download callback: 0 saved (HTTP 200), 1 not found (404), 2 other failure, 3 no curl.
typedef int (*QuiCoverDownloadFn)(void *data, const char *url, const char *file);

enum { QUI_COVER_SERIAL_SIZE = 16 };

bool qui_cover_template_valid(const char *url_template);
bool qui_cover_fetch_offered(const char *url_template, bool have_cover);
bool qui_cover_curl_present();
bool qui_cover_normalize_serial(const char *text, char out[QUI_COVER_SERIAL_SIZE]);

// 1 started, 0 refused (a fetch runs, or the destination is unusable). `download`
// null means the system's curl.
int qui_cover_fetch_start(const char *url_template, const char *const *serials, int count, const char *destination,
                          QuiCoverDownloadFn download, void *data);
// 1 running, the result code 2..9 once finished, 0 idle; the saved serial in `serial`.
int qui_cover_fetch_poll(char serial[QUI_COVER_SERIAL_SIZE]);
// Reads and clears the notice the fetch sets when it finishes.
int qui_cover_fetch_take_finished();
const char *qui_cover_status_text(int code);

bool qui_cover_probe_image(const char *path, int *width, int *height);
int qui_cover_default_download(void *data, const char *url, const char *file);
int qui_cover_download(const char *curl_path, const char *url, const char *file);
bool qui_cover_run_curl(const char *curl_path, const char *url, const char *file, const char *code_file);

// The system's curl program.
extern const char *const QUI_COVER_CURL_PATH;

// The cover fetch. No network code lives here: the system's curl downloads (https
// only, also after redirects), the answer must pass a picture test before it may
// replace the cover, and a partial download never reaches the destination.
#include "launcher/services/cover_fetch.h"

#include "launcher/model/text_util.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

// Fetches a disc's cover on a detached thread and moves it into place once it passes a picture
// test. qui_cover_fetch_start copies its inputs into the single cover_fetch record under
// cover_lock and starts fetch_thread, which runs run_fetch without the lock and stores the outcome
// under it. Callers poll the state and take the finish notice once. Result codes 1 to 9 are
// spelled out in qui_cover_status_text; the download callback has its own codes, 0 to 3.
const char *const QUI_COVER_CURL_PATH = "/usr/bin/curl";

namespace {

// Includes the terminator, so a template has at most 399 characters.
constexpr size_t kTemplateSize = 400;
constexpr size_t kMaxDestination = 1024;
constexpr size_t kMaxUrl = 447;

struct QuiCoverFetch {
    char url_template[kTemplateSize];
    char serials[4][QUI_COVER_SERIAL_SIZE];
    int serial_count;
    char destination[kMaxDestination + 4];
    QuiCoverDownloadFn download;
    void *data;
    char result_serial[QUI_COVER_SERIAL_SIZE];
    int result_code;
    int state; // 0 idle, 1 running, 2 finished
    // Kept apart from state: taking the notice clears it, while state stays 2 and polling still
    // returns the result.
    int finished_notice;
};

QuiCoverFetch cover_fetch{};
PlatMutex cover_lock = PLAT_MUTEX_INIT;

struct CoverLock {
    CoverLock() { plat_mutex_lock(&cover_lock); }
    ~CoverLock() { plat_mutex_unlock(&cover_lock); }
};

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool url_char(char c) { return ascii_letter(c) || ascii_digit(c) || c == '-' || c == '.' || c == '/' || c == '_'; }

bool file_is_regular(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Tries up to four entries in order and stops at the first one that yields a picture. Each
// download goes to the part file, so the destination is touched only after the picture test.
int run_fetch(const char *url_template, const char serials[][QUI_COVER_SERIAL_SIZE], int count,
              const char *destination, QuiCoverDownloadFn download, void *data, char *result_serial)
{
    if (!destination || !*destination || strlen(destination) > kMaxDestination)
        return 8;
    if (!qui_cover_template_valid(url_template))
        return 9;
    const std::string part = std::string(destination) + ".part";
    if (count <= 0)
        return 6;
    int attempts = 0;
    bool not_picture = false, network = false, no_curl = false;
    // Holds normalized serials, so two spellings of one serial cause one download.
    char done[4][QUI_COVER_SERIAL_SIZE] = {};
    int done_count = 0;
    for (int i = 0; i < count && i < 4 && !no_curl; ++i) {
        char serial[QUI_COVER_SERIAL_SIZE];
        if (!qui_cover_normalize_serial(serials[i], serial))
            continue;
        bool seen = false;
        for (int k = 0; k < done_count; ++k)
            seen = seen || strcmp(done[k], serial) == 0;
        if (seen)
            continue;
        qui_copy_into(done[done_count++], serial);
        std::string url;
        // Puts the serial in at each placeholder: "a/{serial}.jpg" with ABCD-12345 gives
        // "a/ABCD-12345.jpg".
        for (const char *p = url_template; *p;) {
            if (strncmp(p, "{serial}", 8) == 0) {
                url += serial;
                p += 8;
            } else {
                url += *p++;
            }
        }
        // The limit matches kMaxUrl. A longer URL is skipped before it counts as an attempt, so if
        // no other serial is tried the result is 6.
        if (url.size() >= 448)
            continue;
        // Removes a leftover part file, so the picture test cannot pass on data from an earlier
        // run.
        plat_file_remove(part.c_str());
        ++attempts;
        const int code = download(data, url.c_str(), part.c_str());
        if (code == 0) {
            int w = 0, h = 0;
            if (qui_cover_probe_image(part.c_str(), &w, &h)) {
                // A failed rename is tried once more after the destination is removed; a second
                // failure ends the fetch with 8.
                if (!plat_file_rename(part.c_str(), destination, true)) {
                    plat_file_remove(destination);
                    if (!plat_file_rename(part.c_str(), destination, true)) {
                        plat_file_remove(part.c_str());
                        return 8;
                    }
                }
                snprintf(result_serial, QUI_COVER_SERIAL_SIZE, "%s", serial);
                return 2;
            }
            not_picture = true;
        } else if (code == 3) {
            // Ends the loop through its condition, since the other serials would need curl too.
            no_curl = true;
        } else if (code != 1) {
            // Code 1, not found, sets no flag; if nothing else went wrong the final result is 3.
            network = true;
        }
        plat_file_remove(part.c_str());
    }
    if (attempts == 0)
        return 6;
    // The order is a priority: a 404 for one serial and a network failure for another give 4, and
    // an answer that was not a picture outranks both.
    return not_picture ? 5 : network ? 4 : no_curl ? 7 : 3;
}

void fetch_thread(void *)
{
    // The inputs were written under the lock before this thread existed and stay
    // unchanged while it runs.
    char serial[QUI_COVER_SERIAL_SIZE] = "";
    const QuiCoverFetch &f = cover_fetch;
    const int code = run_fetch(f.url_template, f.serials, f.serial_count, f.destination, f.download, f.data, serial);
    // Taken only after the download, so polling is not held up while the transfer runs.
    CoverLock lock;
    cover_fetch.result_code = code;
    qui_copy_into(cover_fetch.result_serial, serial);
    cover_fetch.finished_notice = 1;
    cover_fetch.state = 2;
}

// Each byte is widened before its shift, so a high top byte does not shift into the sign bit of an
// int.
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
unsigned be16(const uint8_t *p) { return unsigned(p[0]) << 8 | p[1]; }

// The size of a baseline, extended or progressive JPEG from its start-of-frame.
bool jpeg_size(const std::vector<uint8_t> &d, uint32_t *w, uint32_t *h)
{
    // Starts past the FF D8 that the caller has already matched.
    size_t pos = 2;
    for (int markers = 0; markers < 4096; ++markers) {
        if (pos + 1 >= d.size() || d[pos] != 0xFF)
            return false;
        const uint8_t m = d[pos + 1];
        // A fill byte: step by one, so that the next FF can begin the marker.
        if (m == 0xFF) {
            pos += 1;
            continue;
        }
        // These markers stand alone, with no length field to skip.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (m == 0x00 || m == 0xD8 || m == 0xD9 || m == 0xDA)
            return false;
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            // Ten bytes are needed: marker 2, length 2, precision 1, height 2, width 2 and
            // component count 1.
            if (pos + 10 > d.size())
                return false;
            const unsigned len = be16(&d[pos + 2]);
            const unsigned components = d[pos + 9];
            // The segment length must agree with the component count: three components need 8 + 3
            // * 3 = 17.
            if (components < 1 || components > 4 || len != 8 + 3 * components)
                return false;
            *h = be16(&d[pos + 5]);
            *w = be16(&d[pos + 7]);
            return true;
        }
        // C4, C8 and CC lie among the start-of-frame numbers but do not start a frame, so they are
        // skipped by length like other segments.
        if (m == 0xC4 || m == 0xC8 || m == 0xCC || m < 0xC0 || m > 0xCF) {
            if (pos + 4 > d.size())
                return false;
            // The length counts its own two bytes but not the marker: a length of 16 moves pos on
            // by 18.
            const size_t len = be16(&d[pos + 2]);
            if (len < 2 || pos + 2 + len > d.size())
                return false;
            pos += 2 + len;
            continue;
        }
        return false; // the other start-of-frame kinds (lossless, arithmetic coding)
    }
    return false;
}

} // namespace

// Accepts an https template whose host starts with a letter or digit and that has at least one
// {serial}. Other characters must pass url_char, which leaves out ports, queries and percent
// escapes.
bool qui_cover_template_valid(const char *t)
{
    if (!t || strncmp(t, "https://", 8) != 0 || strlen(t) >= kTemplateSize)
        return false;
    if (!ascii_letter(t[8]) && !ascii_digit(t[8]))
        return false;
    bool serial = false;
    for (const char *p = t + 8; *p;) {
        if (strncmp(p, "{serial}", 8) == 0) {
            serial = true;
            p += 8;
        } else if (url_char(*p)) {
            ++p;
        } else {
            return false;
        }
    }
    return serial;
}

bool qui_cover_fetch_offered(const char *url_template, bool have_cover)
{
    return qui_cover_template_valid(url_template) && !have_cover;
}

bool qui_cover_curl_present() { return file_is_regular(QUI_COVER_CURL_PATH); }

// Turns spellings such as "abcd_123.45" into "ABCD-12345". The result is built in a local buffer,
// so out is unchanged on failure.
bool qui_cover_normalize_serial(const char *text, char out[QUI_COVER_SERIAL_SIZE])
{
    if (!text || !out)
        return false;
    char r[QUI_COVER_SERIAL_SIZE];
    const char *p = text;
    for (int i = 0; i < 4; ++i, ++p) {
        if (!ascii_letter(*p))
            return false;
        r[i] = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 32) : *p;
    }
    r[4] = '-';
    if (*p == '-' || *p == '_')
        ++p;
    for (int i = 0; i < 5; ++i, ++p) {
        if (!ascii_digit(*p))
            return false;
        r[5 + i] = *p;
        // A dot is accepted only after the third digit. Reading p[1] is within the string because
        // *p is a digit, not the terminator.
        if (i == 2 && p[1] == '.')
            ++p;
    }
    if (*p)
        return false;
    r[10] = '\0';
    memcpy(out, r, 11);
    return true;
}

int qui_cover_fetch_start(const char *url_template, const char *const *serials, int count, const char *destination,
                          QuiCoverDownloadFn download, void *data)
{
    if (!destination || !*destination || strlen(destination) > kMaxDestination)
        return 0;
    {
        CoverLock lock;
        if (cover_fetch.state == 1)
            return 0;
        QuiCoverFetch &f = cover_fetch;
        f.serial_count = 0;
        // Null serials or none that normalize leave the count at 0; with a valid template the
        // fetch then ends with 6.
        for (int i = 0; serials && i < count && f.serial_count < 4; ++i) {
            char s[QUI_COVER_SERIAL_SIZE];
            if (!qui_cover_normalize_serial(serials[i], s))
                continue;
            bool seen = false;
            for (int k = 0; k < f.serial_count; ++k)
                seen = seen || strcmp(f.serials[k], s) == 0;
            if (!seen)
                qui_copy_into(f.serials[f.serial_count++], s);
        }
        // A template that does not fit is stored empty: the fetch then ends with 9.
        const bool fits = url_template && strlen(url_template) < kTemplateSize;
        qui_copy_into(f.url_template, fits ? url_template : "");
        qui_copy_into(f.destination, destination);
        f.download = download ? download : qui_cover_default_download;
        f.data = data;
        f.result_serial[0] = '\0';
        f.result_code = 4;
        // Set under the lock before the thread exists, so a second start is refused from here on.
        f.state = 1;
        f.finished_notice = 0;
    }
    if (plat_thread_start_detached(fetch_thread, nullptr, "qui-cover"))
        return 1;
    // The thread did not start, so the state goes back to idle; otherwise later starts would be
    // refused as if a fetch ran.
    CoverLock lock;
    cover_fetch.state = 0;
    return 0;
}

int qui_cover_fetch_poll(char serial[QUI_COVER_SERIAL_SIZE])
{
    if (serial)
        serial[0] = '\0';
    CoverLock lock;
    if (cover_fetch.state == 1)
        return 1;
    if (cover_fetch.state == 2) {
        if (serial)
            snprintf(serial, QUI_COVER_SERIAL_SIZE, "%s", cover_fetch.result_serial);
        return cover_fetch.result_code;
    }
    return 0;
}

int qui_cover_fetch_take_finished()
{
    CoverLock lock;
    const int notice = cover_fetch.finished_notice;
    cover_fetch.finished_notice = 0;
    return notice;
}

const char *qui_cover_status_text(int code)
{
    switch (code) {
    case 1: return "Fetching the cover...";
    case 2: return "Cover saved.";
    case 3: return "No cover for this disc at the source.";
    case 4: return "The cover could not be fetched (no network?).";
    case 5: return "The file that came back is not a picture.";
    case 6: return "This disc has no serial to look up.";
    case 7: return "This system has no curl to fetch the cover with.";
    case 8: return "The cover could not be saved in the game folder.";
    case 9: return "This game does not name a place to fetch covers from.";
    default: return "";
    }
}

bool qui_cover_probe_image(const char *path, int *width, int *height)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!path)
        return false;
    std::vector<uint8_t> d;
    // The minimum of 1024 bytes also makes the fixed header offsets read below valid.
    if (plat_read_regular_file(path, 8388608, d, nullptr, 0) != PLAT_READ_OK || d.size() < 1024)
        return false;
    static const uint8_t png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint32_t w = 0, h = 0;
    if (memcmp(d.data(), png, 8) == 0) {
        // The first PNG chunk must be a 13-byte IHDR, which puts the width at byte 16 and the
        // height at byte 20.
        static const uint8_t ihdr[8] = {0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
        if (memcmp(&d[8], ihdr, 8) != 0)
            return false;
        w = be32(&d[16]);
        h = be32(&d[20]);
    } else if (d[0] == 0xFF && d[1] == 0xD8) {
        if (!jpeg_size(d, &w, &h))
            return false;
    } else {
        return false;
    }
    if (w < 64 || w > 4096 || h < 64 || h > 4096)
        return false;
    if (width)
        *width = static_cast<int>(w);
    if (height)
        *height = static_cast<int>(h);
    return true;
}

// curl's -w option prints the HTTP status, which qui_cover_download reads back from code_file.
// True means that curl itself ended normally with 0; it says nothing about the status.
bool qui_cover_run_curl(const char *curl_path, const char *url, const char *file, const char *code_file)
{
    if (!curl_path || !url || !file || !code_file)
        return false;
    // An argument vector: nothing in the URL or the path is ever seen by a shell.
    const char *argv[] = {curl_path, "-s", "-S", "-L", "--max-time", "20", "--proto", "=https", "--proto-redir",
                          "=https", "-o", file, "-w", "%{http_code}", url, nullptr};
    plat_file_remove(code_file);
    int exit_code = -1;
    const PlatProcessResult r = plat_process_run(argv, code_file, 30000, 5000, &exit_code);
    return r == PLAT_PROCESS_EXITED && exit_code == 0;
}

int qui_cover_download(const char *curl_path, const char *url, const char *file)
{
    if (!url || strncmp(url, "https://", 8) != 0 || !url[8] || strlen(url) > kMaxUrl)
        return 2;
    for (const char *p = url + 8; *p; ++p)
        if (!url_char(*p))
            return 2;
    // Leaves room for the longest part path: 1024 characters plus ".part" is 1029.
    if (!file || !*file || strlen(file) >= 1040)
        return 2;
    const std::string code_file = std::string(file) + ".code";
    plat_file_remove(file);
    const bool ran = qui_cover_run_curl(curl_path, url, file, code_file.c_str());
    int status = 0;
    if (FILE *f = plat_open_regular_file(code_file.c_str(), 4096, nullptr, nullptr, 0)) {
        unsigned char b[8];
        const size_t n = fread(b, 1, sizeof b, f);
        fclose(f);
        // Exactly three leading digits count: "404" gives 4 * 100 + 0 * 10 + 4, while "2000"
        // leaves the status at 0.
        if (n >= 3 && ascii_digit(b[0]) && ascii_digit(b[1]) && ascii_digit(b[2]) && (n == 3 || !ascii_digit(b[3])))
            status = (b[0] - '0') * 100 + (b[1] - '0') * 10 + (b[2] - '0');
    }
    plat_file_remove(code_file.c_str());
    if (ran && status == 200)
        return 0;
    plat_file_remove(file);
    // Without a fail option curl exits with 0 on a 404, so that status is trusted only when the
    // run succeeded.
    return ran && status == 404 ? 1 : 2;
}

int qui_cover_default_download(void *, const char *url, const char *file)
{
    if (!qui_cover_curl_present())
        return 3;
    return qui_cover_download(QUI_COVER_CURL_PATH, url, file);
}

// Carrying progress in from outside: a native save of the console the game came from,
// imported through the host's native-save table (the check and import themselves run
// on the frame loop's worker); clearing the game's save with a backup; and the game
// password kept as a small record in the save file or as a line of text.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include "launcher/model/text_util.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A password is twelve digits; the parser, the check byte and the record layout all rely on this
// length.
constexpr int kPasswordDigits = 12;
// Eight magic bytes, a marker byte of 1 at index 8, the twelve digits at 9 to 20 and the check
// byte at 21 make 22.
constexpr int kRecordSize = 22;
constexpr char kMagic[8] = {'T', 'Z', 'K', 'P', 'A', 'S', 'S', 0};

// Guards choosing a source and opening the review, so neither starts while a game, a job or a
// pending launch is under way.
bool busy(const QuiModel *m) { return m->game_running || m->job_running || qui_model_launch_pending(m); }

bool terminated(const char *text, size_t size) { return memchr(text, '\0', size) != nullptr; }

// A disabled slot counts as missing. The result points into the host's slot array, not into a
// copy.
const QuiNativeSaveSlot *enabled_slot(const QuiNativeSaveInfo &info, int id)
{
    for (int i = 0; i < info.slot_count; ++i)
        if (info.slots[i].id == id && info.slots[i].enabled)
            return &info.slots[i];
    return nullptr;
}

// only_id ends up as the last enabled id, so it names a sole choice only when the count is 1; with
// none enabled it is left untouched.
int enabled_count(const QuiNativeSaveInfo &info, int *only_id)
{
    int n = 0;
    for (int i = 0; i < info.slot_count; ++i)
        if (info.slots[i].enabled) {
            ++n;
            *only_id = info.slots[i].id;
        }
    return n;
}

// Slots can be chosen only in state 2. On false, info may be unfilled, so callers read it only
// after true.
bool slot_list(const QuiModel *m, int image, QuiNativeSaveInfo &info)
{
    return qui_model_native_save_info(m, image, &info) && info.state == 2;
}

// A rolling hash kept to eight bits, in which the order of the digits matters. Digits 1, 2 start
// as 0x9A ^ 1 = 0x9B; times 33 is 0x13FB, ^ 2 gives 0x13F9, kept as 0xF9.
uint8_t password_check(const uint8_t *digits)
{
    unsigned h = 0x9Au ^ digits[0];
    for (int i = 1; i < kPasswordDigits; ++i)
        h = ((h * 33u) ^ digits[i]) & 0xFFu;
    return uint8_t(h);
}

// Twelve digits 1..8, blanks and '-' between them allowed.
bool parse_password(const char *text, uint8_t *digits)
{
    int n = 0;
    for (const char *c = text; *c; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n' || *c == '-')
            continue;
        // A thirteenth digit is refused before it could be written past the array. A refusal may
        // leave digits partly filled.
        if (*c < '1' || *c > '8' || n == kPasswordDigits)
            return false;
        digits[n++] = uint8_t(*c - '0');
    }
    return n == kPasswordDigits;
}

int record_offset(const QuiModel *m) { return m->password_record_offset > 0 ? m->password_record_offset : 0; }

} // namespace

// The gate for everything the host reports: each import step goes through here, so the code after
// it can rely on bounded strings, a usable slot array and unique ids.
bool qui_model_native_save_info(const QuiModel *m, int image, QuiNativeSaveInfo *out)
{
    if (!m || !out || image < 0)
        return false;
    const QuiNativeSaveOps *ops = m->native_saves;
    const QuiGameImageOps *images = m->game_images;
    // The table must be complete, even though only get is called here; a partly filled one counts
    // as no native-save support.
    if (!ops || !ops->get || !ops->preview || !ops->import || !images || !images->count || !images->get ||
        !images->set_path)
        return false;
    int n = images->count(images->user);
    // At most eight images, matching the index range 0 to 7 that the confirm step accepts for the
    // per-image slot choices.
    if (n < 1 || n > 8 || image >= n)
        return false;
    // Cleared first, so a field the host leaves unset reads as zero or empty.
    memset(out, 0, sizeof *out);
    if (!ops->get(ops->user, image, out) || !out->valid)
        return false;
    if (out->slot_count < 0 || (out->slot_count > 0 && !out->slots) || out->state < 0 || out->state > 3)
        return false;
    out->path[sizeof out->path - 1] = '\0';
    out->message[sizeof out->message - 1] = '\0';
    if (out->state == 2 && !out->path[0])
        return false;
    for (int i = 0; i < out->slot_count; ++i) {
        const QuiNativeSaveSlot &s = out->slots[i];
        // Ids start at 1 because 0 means no slot chosen in the model.
        if (s.id < 1 || !terminated(s.slot_label, sizeof s.slot_label) || !terminated(s.slot_text, sizeof s.slot_text))
            return false;
        // Slots are looked up by id, so two with the same id would make the choice ambiguous; the
        // whole report is refused.
        for (int j = 0; j < i; ++j)
            if (out->slots[j].id == s.id)
                return false;
    }
    return true;
}

// Starts a new check by moving from state 0 to 1. An empty path is accepted too, but then
// has_source stays false and the finished check does not open the review by itself.
void qui_model_save_import_set_source(QuiModel *m, int image, const char *path)
{
    if (!m || busy(m) || m->save_import_state != 0 || !path)
        return;
    QuiNativeSaveInfo info;
    if (!qui_model_native_save_info(m, image, &info))
        return;
    m->save_import_image = image;
    // The terminator needs a byte as well. On refusal the earlier path, slot choice and state stay
    // as they were.
    if (strlen(path) >= sizeof m->save_import_path) {
        qui_copy_into(m->save_import_error, "The save path is too long.");
        return;
    }
    qui_copy_into(m->save_import_path, path);
    // A slot picked for the previous source need not exist in the new one.
    m->save_import_slot_by_image[image] = 0;
    m->save_import_review = false;
    m->save_import_error[0] = '\0';
    m->save_import_state = 1;
    m->save_import_has_source = path[0] != '\0';
}

// Chooses the slot when exactly one is enabled, then opens the review if the user supplied a
// source for this image.
void qui_model_save_import_preview_done(QuiModel *m, int image, bool ok)
{
    QuiNativeSaveInfo info;
    if (!m || !ok || !slot_list(m, image, info))
        return;
    int only = 0;
    if (enabled_count(info, &only) == 1 && m->save_import_state == 0 && slot_list(m, image, info) &&
        enabled_slot(info, only)) {
        m->save_import_slot_by_image[image] = only;
        // An open review must follow the choice, since confirming requires both slot values to
        // agree.
        if (m->save_import_review)
            m->save_import_slot = only;
    }
    if (m->save_import_has_source && image == m->save_import_image)
        qui_model_save_import_open_review(m, image);
}

bool qui_model_save_import_open_review(QuiModel *m, int image)
{
    QuiNativeSaveInfo info;
    if (!m || busy(m) || m->save_import_state != 0 || !slot_list(m, image, info))
        return false;
    int chosen = m->save_import_slot_by_image[image];
    int only = 0;
    // An earlier choice must still be enabled; without one, a single enabled slot is enough to
    // open. The review then shows slot 0, and confirming fails until a slot is selected.
    if (chosen != 0 ? !enabled_slot(info, chosen) : enabled_count(info, &only) == 0)
        return false;
    m->save_import_image = image;
    m->save_import_slot = chosen;
    // Keeps the path under review, so confirming can tell whether the host has since switched to
    // another file.
    qui_copy_into(m->save_import_path, info.path);
    m->save_import_review = true;
    m->save_import_error[0] = '\0';
    return true;
}

bool qui_model_save_import_select_slot(QuiModel *m, int image, int slot_id)
{
    QuiNativeSaveInfo info;
    if (!m || m->save_import_state != 0 || !slot_list(m, image, info) || !enabled_slot(info, slot_id))
        return false;
    m->save_import_slot_by_image[image] = slot_id;
    if (m->save_import_review)
        m->save_import_slot = slot_id;
    return true;
}

bool qui_model_save_import_confirm(QuiModel *m, int image)
{
    // The range test comes before the array read, as image is used as its index.
    if (!m || !m->save_import_review || m->save_import_slot == 0 || image < 0 || image > 7 ||
        image != m->save_import_image || m->save_import_slot_by_image[image] != m->save_import_slot)
        return false;
    QuiNativeSaveInfo info;
    // The paths are compared before the review is reopened, because reopening overwrites the
    // stored path. Reopening also repeats the busy, state and slot checks.
    if (!qui_model_native_save_info(m, image, &info) || strcmp(info.path, m->save_import_path) != 0 ||
        !qui_model_save_import_open_review(m, image))
        return false;
    m->save_import_review = false;
    m->save_import_has_source = true;
    // Leaving state 0 blocks a new source, slot or review until the state returns to 0.
    m->save_import_state = 2;
    return true;
}

void qui_model_save_import_cancel(QuiModel *m)
{
    // Only the review closes; the chosen slot and path remain, so it can be opened again.
    if (m)
        m->save_import_review = false;
}

const char *qui_model_save_path(const QuiModel *m)
{
    if (!m)
        return nullptr;
    // The host's callback takes precedence over the fixed path, and gets an empty string when no
    // image is selected.
    if (m->save_path_fn)
        return m->save_path_fn(m->save_path_user, m->image_selected ? m->image_path : "");
    return m->save_path;
}

void qui_model_clear_save(QuiModel *m)
{
    const char *path = qui_model_save_path(m);
    if (!path || !*path)
        return;
    char backup[600];
    int n = snprintf(backup, sizeof backup, "%s.bak", path);
    // A cut name would put the backup in the wrong place. A path of 595 bytes just fits with its
    // suffix and terminator; 596 is refused and the save stays.
    if (n < 0 || n >= (int)sizeof backup)
        return;
    // The save goes only once its backup is safely written.
    if (qui_copy_file(path, backup))
        qui_remove_file(path);
}

// The record in the save file takes precedence over the text file. An invalid password changes
// neither the file nor the text shown.
void qui_model_save_password(QuiModel *m, const char *text)
{
    if (!m)
        return;
    if (m->password_save_path && m->password_save_path[0]) {
        uint8_t digits[kPasswordDigits];
        if (!text || !*text || !parse_password(text, digits))
            return;
        size_t size = m->password_save_size > 0 ? size_t(m->password_save_size) : 2048;
        size_t offset = size_t(record_offset(m));
        // The file must hold the whole record: size 2048 with offset 2040 needs 2062 bytes.
        size_t need = size > offset + kRecordSize ? size : offset + kRecordSize;
        // The save is rewritten whole through a replacing rename, so a failed write
        // never leaves it half changed.
        std::vector<uint8_t> bytes;
        char err[256];
        const PlatReadResult found =
            plat_read_regular_file(m->password_save_path, QUI_IMAGE_FILE_MAX, bytes, err, sizeof err);
        if (found != PLAT_READ_OK && found != PLAT_READ_MISSING)
            return;  // there but unreadable: leave it alone
        // A missing file starts as zeros and a short one is padded; a longer one keeps its length
        // and all bytes outside the record.
        if (bytes.size() < need)
            bytes.resize(need, 0);
        uint8_t *rec = bytes.data() + offset;
        memcpy(rec, kMagic, sizeof kMagic);
        rec[8] = 1;
        memcpy(rec + 9, digits, kPasswordDigits);
        rec[21] = password_check(digits);
        if (!plat_file_replace(m->password_save_path, bytes.data(), bytes.size(), err, sizeof err))
            fprintf(stderr, "[launcher] %s\n", err);
    } else if (m->password_text_path && m->password_text_path[0]) {
        // The text form is stored without a digit check; null becomes an empty line.
        std::string line = std::string(text ? text : "") + "\n";
        char err[256];
        if (!plat_file_replace(m->password_text_path, line.data(), line.size(), err, sizeof err))
            fprintf(stderr, "[launcher] %s\n", err);
    } else {
        return;
    }
    // Reading back makes the shown password match what is on disk, even after a failed write.
    qui_model_read_password(m);
}

void qui_model_read_password(QuiModel *m)
{
    if (!m)
        return;
    // Emptied first, so every early return below means no password.
    m->password_text[0] = '\0';
    if (m->password_save_path && m->password_save_path[0]) {
        FILE *f = plat_open_regular_file(m->password_save_path, QUI_IMAGE_FILE_MAX, nullptr, nullptr, 0);
        if (!f)
            return;
        uint8_t rec[kRecordSize];
        size_t got = 0;
        if (fseek(f, record_offset(m), SEEK_SET) == 0)
            got = fread(rec, 1, sizeof rec, f);
        fclose(f);
        // A short read, foreign bytes or another marker value means there is no record here.
        if (got != sizeof rec || memcmp(rec, kMagic, sizeof kMagic) != 0 || rec[8] != 1)
            return;
        const uint8_t *d = rec + 9;
        // Checked besides the check byte, which has only 256 values and can match by chance. It
        // also keeps each digit to one character when printed.
        for (int i = 0; i < kPasswordDigits; ++i)
            if (d[i] < 1 || d[i] > 8)
                return;
        if (password_check(d) != rec[21])
            return;
        // Printed as 1234-5678-1234, a form the parser accepts again.
        snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
                 d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (m->password_text_path && m->password_text_path[0]) {
        FILE *f = plat_open_regular_file(m->password_text_path, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0);
        if (!f)
            return;
        char line[128];
        // Only the first line counts, and at most 127 characters of it.
        if (fgets(line, sizeof line, f)) {
            char *nl = strchr(line, '\n');
            if (nl)
                *nl = '\0';
            size_t n = strlen(line);
            // Drops the carriage return left by a file with Windows line endings.
            while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
                line[--n] = '\0';
            qui_copy_into(m->password_text, line);
        }
        fclose(f);
    }
}

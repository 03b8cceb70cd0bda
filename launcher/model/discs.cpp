// Disc sets: the host's list of discs, the user's own path per disc, the current disc,
// finding the other discs beside the first one found, and the texts that explain a
// refused disc.
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include "launcher/model/text_util.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>

namespace {

// The identity's result kind for a disc of another game.
constexpr int kOtherGame = 2;

// Guards a disc index for the functions below. A null model, a missing disc table and an index
// outside 0 to disc_count - 1 all fail here, so those callers answer with an empty value instead
// of reading the table.
bool in_set(const QuiModel *m, int i) { return m && m->discs && i >= 0 && i < m->disc_count; }

bool opens(const char *path)
{
    if (!path || !*path)
        return false;
    // A regular file that opens; a FIFO is never opened, so it cannot hold the launcher.
    return plat_check_regular_file(path, SIZE_MAX, nullptr, 0) == PLAT_READ_OK;
}

// The disc identity as the host reported it: its own serial, the serial this build
// expects, and whether the disc belongs to another game.
const char *disc_serial(const QuiModel *m) { return m->disc_identity.serial; }
const char *expected_serial(const QuiModel *m) { return m->disc_identity.text; }
bool other_game(const QuiModel *m) { return m->disc_identity.known == kOtherGame; }

// Goes through qui_model_set_image, so in prepare mode the path is queued for preparation, not
// selected at once.
void select_path_of(QuiModel *m, int i) { qui_model_set_image(m, qui_model_disc_path(m, i)); }

} // namespace

int qui_model_disc_count(const QuiModel *m) { return m ? m->disc_count : 0; }

// Prefers the host's label. Without one the text is written into the model's own buffer for this
// disc, so the returned pointer stays valid after the call, and the model cannot be const.
const char *qui_model_disc_label(QuiModel *m, int i)
{
    if (!in_set(m, i))
        return "";
    const char *label = m->discs[i].label;
    if (label && *label)
        return label;
    snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", qui_model_disc_number(m, i));
    return m->disc_labels[i];
}

int qui_model_disc_number(const QuiModel *m, int i)
{
    if (!in_set(m, i))
        return 0;
    // A number of 0 or less means the host gave none: the entry at index 1 then counts as disc 2.
    return m->discs[i].number > 0 ? m->discs[i].number : i + 1;
}

// The user's own path wins over the host's default. The result is never null, so callers test only
// its first character.
const char *qui_model_disc_path(const QuiModel *m, int i)
{
    if (!in_set(m, i))
        return "";
    if (m->disc_paths[i][0])
        return m->disc_paths[i];
    return m->discs[i].path ? m->discs[i].path : "";
}

// Uses the host's default path and ignores the user's own. Both separators count, so "a\b/c.cue"
// gives "c.cue", and a path that ends in a separator gives an empty name.
const char *qui_model_disc_default_name(const QuiModel *m, int i)
{
    if (!in_set(m, i) || !m->discs[i].path)
        return "";
    const char *p = m->discs[i].path;
    const char *name = p;
    for (const char *c = p; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}

bool qui_model_disc_present(const QuiModel *m, int i) { return in_set(m, i) && opens(qui_model_disc_path(m, i)); }

// Checks the file of each disc again on every call; nothing is cached.
int qui_model_discs_located(const QuiModel *m)
{
    int n = 0;
    for (int i = 0; i < qui_model_disc_count(m); ++i)
        n += qui_model_disc_present(m, i) ? 1 : 0;
    return n;
}

int qui_model_current_disc(const QuiModel *m)
{
    if (!m || m->disc_count <= 0)
        return -1;
    // The stored index may lie outside the list: 5 in a set of 3 discs reads as 2. The stored
    // value itself is not corrected.
    return qui_clamp_int(m->current_disc, 0, m->disc_count - 1);
}

void qui_model_select_disc(QuiModel *m, int i)
{
    if (!in_set(m, i) || i == m->current_disc)
        return;
    // A netplay entry in state 1 that names a disc stays selected only while that disc is current.
    // With an entry for disc 2 selected, choosing disc 1 drops the selection, and choosing a disc
    // numbered 2 keeps it.
    int sel = m->netplay_disc_selected;
    if (m->netplay_disc_entries && sel >= 0 && sel < m->netplay_disc_count) {
        const QuiNetplayDiscEntry &e = m->netplay_disc_entries[sel];
        if (e.state == 1 && e.disc_number > 0 && e.disc_number != qui_model_disc_number(m, i))
            m->netplay_disc_selected = -1;
    }
    m->current_disc = i;
    select_path_of(m, i);
}

// Stores the user's path for one disc. Null or an empty path removes it, and qui_model_disc_path
// then falls back to the host's default.
void qui_model_set_disc_path(QuiModel *m, int i, const char *path)
{
    if (!in_set(m, i))
        return;
    char result[1024] = "";
    if (qui_path_is_sbi(path)) {
        // An SBI file is a companion of its disc: the host's check says what to store.
        m->job_error[0] = '\0';
        // The check needs the disc already known for this slot, so an SBI file cannot be the first
        // choice when neither the user nor the host gave a path.
        const char *disc = qui_model_disc_path(m, i);
        if (!disc[0] || !m->sbi_check_fn) {
            qui_copy_into(m->job_error, "Select a supported disc first, then select its matching SBI file.");
            return;
        }
        // A result of 0 is a refusal: the reason is in job_error and the stored path stays as it
        // was.
        if (m->sbi_check_fn(disc, path, result, sizeof result, m->job_error, sizeof m->job_error) == 0) {
            m->job_error[sizeof m->job_error - 1] = '\0';
            return;
        }
        result[sizeof result - 1] = '\0';
        // From here on the path the check wrote takes the place of the SBI file's own path, and it
        // passes the same length test as a directly chosen one.
        path = result;
    }
    if (!path)
        path = "";
    // A cut path would name another file.
    if (strlen(path) >= 1024)
        return;
    qui_copy_text(m->disc_paths[i], 1024, path);
    // The selected image must follow the current disc, so a new path for that disc is selected at
    // once. Other discs only keep theirs.
    if (i == m->current_disc)
        select_path_of(m, i);
}

// Takes the first disc whose file opens as the pattern and tries its file name with the number of
// each missing disc. Returns how many were newly found, 0 when no disc is present to start from.
int qui_model_find_sibling_discs(QuiModel *m)
{
    if (!m || m->disc_count < 2)
        return 0;
    int f = -1;
    for (int i = 0; i < m->disc_count && f < 0; ++i)
        if (qui_model_disc_present(m, i))
            f = i;
    if (f < 0)
        return 0;
    char found[1024];
    qui_copy_into(found, qui_model_disc_path(m, f));
    const int fn = qui_model_disc_number(m, f);
    int located = 0;
    static const char *const kWords[] = {"disc", "cd"};
    for (int j = 0; j < m->disc_count; ++j) {
        // A disc that already opens keeps its path. One that shares the found disc's number is
        // skipped, since renumbering would not give a different name.
        if (j == f || qui_model_disc_present(m, j) || qui_model_disc_number(m, j) == fn)
            continue;
        bool done = false;
        for (const char *word : kWords) {
            // Each word is tried with both values of the flag, so a missing disc gets at most four
            // attempts, and the first candidate that opens wins.
            for (int joined = 0; joined < 2 && !done; ++joined) {
                char candidate[512];
                int n = qui_disc_name_renumber(found, word, joined == 0, fn, qui_model_disc_number(m, j), candidate,
                                               sizeof candidate);
                if (n > 0 && candidate[0] && opens(candidate)) {
                    // Stored as the user's path, which also selects the image when the missing
                    // disc is the current one.
                    qui_model_set_disc_path(m, j, candidate);
                    ++located;
                    done = true;
                }
            }
            if (done)
                break;
        }
    }
    return located;
}

void qui_model_select_netplay_disc(QuiModel *m, int entry)
{
    if (!m)
        return;
    // The selection counts only for a disc console and an entry inside the list; otherwise it
    // becomes -1, which means none.
    bool listed = m->netplay_disc_entries && entry >= 0 && entry < m->netplay_disc_count && m->console &&
                  m->console->is_disc;
    if (!listed) {
        m->netplay_disc_selected = -1;
        return;
    }
    const QuiNetplayDiscEntry &e = m->netplay_disc_entries[entry];
    // Sets the current disc directly, not through qui_model_select_disc, which returns early for
    // the disc that is already current and checks the old netplay selection. Of several discs with
    // the same number the first is taken.
    if (e.state == 1 && e.disc_number > 0) {
        for (int i = 0; i < m->disc_count; ++i)
            if (qui_model_disc_number(m, i) == e.disc_number) {
                m->current_disc = i;
                select_path_of(m, i);
                break;
            }
    }
    // States 1 and 2 can be selected, and selecting either turns replay recording off. State 2
    // leaves the current disc alone. An entry in another state clears the selection.
    if (e.state == 1 || e.state == 2) {
        m->netplay_disc_selected = entry;
        m->settings.record_replay = 0;
    } else {
        m->netplay_disc_selected = -1;
    }
}

// Writes the text to show for the selected disc into buf, empty when there is nothing to say. The
// flag is true only for a disc of another game, so a caller can tell that from the netplay note,
// which uses the same buffer.
const char *qui_model_disc_mismatch_text(const QuiModel *m, char *buf, size_t size, bool *flag)
{
    if (flag)
        *flag = false;
    if (!buf || size == 0)
        return "";
    buf[0] = '\0';
    if (!m || !m->image_selected)
        return buf;
    const char *serial = disc_serial(m);
    const char *expected = expected_serial(m);
    // Needs at least one of the two serials, because each of the three sentences names one.
    if (other_game(m) && (serial[0] || expected[0])) {
        if (flag)
            *flag = true;
        if (!serial[0])
            snprintf(buf, size, "No serial was found on this disc. This build needs %s.", expected);
        else if (expected[0])
            snprintf(buf, size, "This disc is %s. This build needs %s.", serial, expected);
        else
            snprintf(buf, size, "This disc is %s. This build is made for another disc.", serial);
        return buf;
    }
    if (m->netplay_enabled && m->disc_identity.note[0] && !m->disc_identity.netplay_ok)
        qui_copy_text(buf, size, m->disc_identity.note);
    return buf;
}

// Returns true on two calls for each new mismatch text. The first call sets the counter to 2 and
// lowers it to 1, the second lowers it to 0, and the third returns false until the text changes.
bool qui_model_take_new_disc_mismatch(QuiModel *m)
{
    if (!m)
        return false;
    char text[256];
    bool flag = false;
    qui_model_disc_mismatch_text(m, text, sizeof text, &flag);
    if (!flag)
        text[0] = '\0';   // the netplay note is not a mismatch
    if (!text[0]) {
        // Forgetting the seen text lets the same mismatch count as new when it comes back after a
        // good disc.
        m->disc_mismatch_seen[0] = '\0';
        m->disc_mismatch_flash = 0;
        return false;
    }
    if (strcmp(text, m->disc_mismatch_seen) != 0) {
        qui_copy_into(m->disc_mismatch_seen, text);
        m->disc_mismatch_flash = 2;
    }
    if (m->disc_mismatch_flash > 0) {
        --m->disc_mismatch_flash;
        return true;
    }
    return false;
}

bool qui_model_disc_serial_ok(const QuiModel *m) { return m && disc_serial(m)[0] && !other_game(m); }

// Narrower than the mismatch text: the disc check must also have failed (state 3), and an image
// must be selected.
bool qui_model_disc_serial_mismatch(const QuiModel *m)
{
    return m && m->image_selected && m->disc_identity.disc_state == 3 && other_game(m);
}

bool qui_model_disc_not_source_image(const QuiModel *m)
{
    return m && m->image_selected && m->image_needs_build && m->disc_identity.disc_state == 3;
}

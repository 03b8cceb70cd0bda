// The launcher's side of the host's custom-content importer: starting an import with
// its refusals, polling the host's status, the review rows and answers, cancel and
// confirm, and opening an installed entry's folder. The host does the work.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include "launcher/model/text_util.h"

#include <cstdlib>
#include <cstring>

namespace {

// Bounds both the allocation and the duplicate-id search, which compares each row with the earlier
// ones: 256 rows need at most 32640 comparisons. A count of 256 is accepted, 257 is refused.
constexpr int kReviewRowsMax = 256;

// The host fills fixed-size arrays, so the last byte is forced to zero before the text is used as
// a string. N comes from the array type; a plain pointer does not compile here.
template <size_t N> void terminate(char (&text)[N]) { text[N - 1] = '\0'; }

// A null model and a model without a host table both give null, so callers need only one test.
const QuiContentImporterOps *ops_of(const QuiModel *m) { return m ? m->custom_content : nullptr; }

void clear_status_texts(QuiModel *m)
{
    m->import_title[0] = '\0';
    m->import_text[0] = '\0';
}

// Reads the host table without a null test, so the caller must have passed qui_model_has_importer
// first. An unknown kind counts as needing a source.
bool kind_source_optional(const QuiModel *m, const char *kind_id)
{
    const QuiContentImporterOps *ops = ops_of(m);
    if (!ops->kind_count || !ops->kind_get || !kind_id)
        return false;
    int n = ops->kind_count(ops->user);
    for (int i = 0; i < n; ++i) {
        QuiImportKind k;
        // At most 95 characters are compared, and a kind the host fails to return is skipped
        // rather than ending the search.
        if (qui_model_importer_kind(m, i, &k) && strncmp(k.id, kind_id, 95) == 0)
            return k.value_b != 0;
    }
    return false;
}

// A finished import may name a new game image: select it, or queue it for preparation.
void take_imported_image(QuiModel *m)
{
    const QuiContentImporterOps *ops = ops_of(m);
    if (!ops->imported_image_path)
        return;
    char path[1024];
    memset(path, 0, sizeof path);
    if (!ops->imported_image_path(ops->user, path, sizeof path))
        return;
    // The buffer was zeroed, so a terminator is absent only when the host wrote all 1024 bytes.
    // This has to be tested before the next line puts one in; a path of 1023 characters still
    // passes.
    bool too_long = memchr(path, '\0', sizeof path) == nullptr;
    path[sizeof path - 1] = '\0';
    if (!path[0])
        return;
    // The host's own identification of the initial image does not hold for this one.
    bool identify_pending = m->identify_pending;
    // Lowered only while the new image is handed over; the old value is put back at the end.
    m->identify_pending = false;
    if (m->prepare_image_mode) {
        if (!m->job_running) {
            if (too_long) {
                qui_copy_into(m->job_error, "The game image path is too long.");
            } else {
                qui_copy_into(m->pending_image_path, path);
                m->image_pending = true;
                m->job_error[0] = '\0';
                m->job_status[0] = '\0';
            }
        }
    } else if (!too_long) {
        qui_model_select_image_file(m, path);
    }
    m->identify_pending = identify_pending;
}

// Dropping the rows also lowers import_review_loaded, so confirm refuses while cancel, which needs
// only state 4, still works.
void review_load_failed(QuiModel *m)
{
    qui_model_clear_import_review(m);
    qui_copy_into(m->import_message, "Some import details could not be loaded. Cancel and try again.");
}

} // namespace

// The minimum for showing an importer. The start, status and folder functions are optional and are
// tested where they are used.
bool qui_model_has_importer(const QuiModel *m)
{
    const QuiContentImporterOps *ops = ops_of(m);
    return ops && ops->entry_count && ops->entry_get;
}

// State 1 is an import under way, state 4 one that waits for the user's review.
bool qui_model_importer_busy(const QuiModel *m)
{
    return ops_of(m) && (m->import_state == 1 || m->import_state == 4);
}

bool qui_model_importer_kind(const QuiModel *m, int index, QuiImportKind *out)
{
    const QuiContentImporterOps *ops = ops_of(m);
    if (!out)
        return false;
    // Zeroed before the call so that fields the host does not fill read as zero or empty.
    memset(out, 0, sizeof *out);
    if (!ops || !ops->kind_get || !ops->kind_get(ops->user, index, out))
        return false;
    terminate(out->id);
    terminate(out->label);
    terminate(out->description);
    terminate(out->text_a);
    terminate(out->text_b);
    return true;
}

bool qui_model_importer_entry(const QuiModel *m, int index, QuiImportedEntry *out)
{
    const QuiContentImporterOps *ops = ops_of(m);
    if (!out)
        return false;
    memset(out, 0, sizeof *out);
    if (!ops || !ops->entry_get || !ops->entry_get(ops->user, index, out))
        return false;
    terminate(out->id);
    terminate(out->label);
    terminate(out->kind);
    terminate(out->description);
    terminate(out->folder);
    terminate(out->text_a);
    terminate(out->text_b);
    terminate(out->text_c);
    return true;
}

// Row and index go to the host unchecked; its return value decides whether they are in range.
bool qui_model_review_choice(const QuiModel *m, int row, int index, QuiReviewChoice *out)
{
    const QuiContentImporterOps *ops = ops_of(m);
    if (!out)
        return false;
    memset(out, 0, sizeof *out);
    if (!ops || !ops->review_choice_get || !ops->review_choice_get(ops->user, row, index, out))
        return false;
    terminate(out->value);
    terminate(out->label);
    return true;
}

// All four functions are needed to show, submit and cancel a review. The choice getter is not
// among them, because only rows of type 1 use it.
bool qui_model_has_import_review(const QuiModel *m)
{
    const QuiContentImporterOps *ops = ops_of(m);
    return ops && ops->review_row_count && ops->review_row_get && ops->review_submit && ops->review_cancel;
}

// The host's own error text wins, then the fallback, then an empty line.
void qui_model_set_import_message(QuiModel *m, const char *fallback)
{
    if (!m)
        return;
    const QuiContentImporterOps *ops = ops_of(m);
    const char *host_text = (ops && ops->last_error) ? ops->last_error(ops->user) : nullptr;
    qui_copy_into(m->import_message, (host_text && *host_text) ? host_text : (fallback ? fallback : ""));
}

bool qui_model_start_import(QuiModel *m, const char *kind_id, const char *source, const char *name)
{
    if (!qui_model_has_importer(m))
        return false;
    // Polls first so that the refusals below judge the host's present state and not the one seen
    // at the last poll.
    qui_model_refresh_import_status(m);
    if (m->import_state == 4) {
        qui_copy_into(m->import_message, "Complete or cancel the content review first.");
        return false;
    }
    if (m->import_state == 1) {
        qui_copy_into(m->import_message, "Wait for the current import to finish.");
        return false;
    }
    const QuiContentImporterOps *ops = ops_of(m);
    bool optional = kind_source_optional(m, kind_id);
    // An empty source is accepted only for a kind whose value_b is nonzero. Without a status
    // function the import could not be followed, so it is not started either.
    if (!ops->start || !ops->status || !kind_id || !*kind_id || ((!source || !*source) && !optional)) {
        qui_copy_into(m->import_message, "Choose a supported file or folder to import.");
        return false;
    }
    m->import_message[0] = '\0';
    qui_model_clear_import_review(m);
    if (!ops->start(ops->user, kind_id, source ? source : "", m->image_selected ? m->image_path : "",
                    name ? name : "")) {
        qui_model_set_import_message(m, "The importer could not start.");
        return false;
    }
    clear_status_texts(m);
    // Set here without waiting for a poll, so that a later report of state 2 or 4 counts as a
    // change and gets handled.
    m->import_state = 1;
    m->import_progress = -1;
    qui_copy_into(m->import_title, "Importing custom content...");
    return true;
}

// Copies the host's status into the model and acts only when the state changes. A failed call or a
// state outside 0 to 4 sets a message and leaves the stored state alone.
void qui_model_refresh_import_status(QuiModel *m)
{
    const QuiContentImporterOps *ops = ops_of(m);
    if (!ops || !ops->status)
        return;
    QuiImportStatus st;
    memset(&st, 0, sizeof st);
    // Preset so that a host which leaves progress unset gives -1 and not 0 percent.
    st.progress = -1;
    if (!ops->status(ops->user, &st)) {
        qui_model_set_import_message(m, "Could not read import status.");
        return;
    }
    // A report of 250 becomes 100, and -7 becomes -1.
    st.progress = qui_clamp_int(st.progress, -1, 100);
    if (st.state < 0 || st.state > 4) {
        qui_model_set_import_message(m, "The importer returned an unknown status.");
        return;
    }
    terminate(st.title);
    terminate(st.text);
    int old = m->import_state;
    m->import_state = st.state;
    m->import_progress = st.progress;
    qui_copy_into(m->import_title, st.title);
    qui_copy_into(m->import_text, st.text);
    // Repeated polls in state 4 must stop here; loading the review again would throw away the
    // answers entered so far.
    if (st.state == old)
        return;
    qui_model_clear_import_review(m);
    if (st.state == 4)
        qui_model_load_import_review(m);
    else if (st.state == 2)
        take_imported_image(m);
}

void qui_model_load_import_review(QuiModel *m)
{
    if (!qui_model_has_import_review(m))
        return;
    qui_model_clear_import_review(m);
    const QuiContentImporterOps *ops = ops_of(m);
    int n = ops->review_row_count(ops->user);
    if (n > kReviewRowsMax) {
        qui_copy_into(m->import_message, "Too many import details to review. Cancel and try again.");
        return;
    }
    if (n < 0) {
        review_load_failed(m);
        return;
    }
    // calloc may return null for zero elements, which the test below would take for a failed
    // allocation. At least one slot is requested, so a review with no rows still loads and can be
    // confirmed.
    size_t slots = size_t(n > 0 ? n : 1);
    m->import_review_rows = static_cast<QuiReviewRow *>(calloc(slots, sizeof(QuiReviewRow)));
    m->import_review_answers = static_cast<QuiReviewAnswer *>(calloc(slots, sizeof(QuiReviewAnswer)));
    if (!m->import_review_rows || !m->import_review_answers) {
        qui_model_clear_import_review(m);
        return;
    }
    for (int i = 0; i < n; ++i) {
        QuiReviewRow &row = m->import_review_rows[i];
        if (!ops->review_row_get(ops->user, i, &row)) {
            review_load_failed(m);
            return;
        }
        terminate(row.id);
        terminate(row.label);
        terminate(row.help);
        terminate(row.default_value);
        terminate(row.text);
        // A row of type 1 needs at least one choice and a host function to fetch it.
        bool bad_choice = row.type == 1 && (row.choice_count <= 0 || !ops->review_choice_get);
        bool bad = !row.id[0] || bad_choice || row.type < 0 || row.type > 2;
        // Answers are submitted under the row's id, so a repeated id rejects the whole review.
        for (int j = 0; j < i && !bad; ++j)
            bad = strcmp(m->import_review_rows[j].id, row.id) == 0;
        if (bad) {
            review_load_failed(m);
            return;
        }
        QuiReviewAnswer &a = m->import_review_answers[i];
        // Each answer starts from the host's defaults, so confirming without edits submits them.
        qui_copy_into(a.id, row.id);
        qui_copy_into(a.value, row.default_value);
        qui_copy_into(a.text, row.text);
    }
    // Count and flag are set last: a load that stops halfway is never taken for a complete review.
    m->import_review_count = n;
    m->import_review_loaded = true;
}

// Owns the release of both arrays. Nulling the pointers makes a second call harmless, and free
// accepts null when only one allocation succeeded.
void qui_model_clear_import_review(QuiModel *m)
{
    if (!m)
        return;
    m->import_review_loaded = false;
    m->import_review_count = 0;
    free(m->import_review_rows);
    free(m->import_review_answers);
    m->import_review_rows = nullptr;
    m->import_review_answers = nullptr;
}

bool qui_model_cancel_import_review(QuiModel *m)
{
    if (!qui_model_has_import_review(m) || m->import_state != 4)
        return false;
    const QuiContentImporterOps *ops = ops_of(m);
    // On refusal the rows and answers stay, so the user can try again.
    if (!ops->review_cancel(ops->user)) {
        qui_copy_into(m->import_message, "This import could not be cancelled. Please try again.");
        return false;
    }
    qui_model_clear_import_review(m);
    m->import_message[0] = '\0';
    clear_status_texts(m);
    m->import_state = 0;
    m->import_progress = -1;
    return true;
}

// The answers are freed only after the host accepts them. State then goes to 1, so if the host
// asks for another review the next poll sees a change from 1 to 4 and loads it.
bool qui_model_confirm_import_review(QuiModel *m)
{
    if (!qui_model_has_import_review(m) || m->import_state != 4 || !m->import_review_loaded)
        return false;
    const QuiContentImporterOps *ops = ops_of(m);
    if (!ops->review_submit(ops->user, m->import_review_answers, m->import_review_count)) {
        qui_copy_into(m->import_message, "Check the details below and try again.");
        return false;
    }
    m->import_message[0] = '\0';
    qui_model_clear_import_review(m);
    clear_status_texts(m);
    m->import_state = 1;
    m->import_progress = -1;
    qui_copy_into(m->import_title, "Importing...");
    return true;
}

bool qui_model_open_import_folder(QuiModel *m, const char *entry_id)
{
    const QuiContentImporterOps *ops = ops_of(m);
    // The importer test comes first because it also covers a null host table, which the second
    // test would dereference.
    if (!qui_model_has_importer(m) || !ops->open_folder)
        return false;
    const char *id = entry_id ? entry_id : "";
    if (ops->open_folder(ops->user, id, id)) {
        m->import_message[0] = '\0';
        return true;
    }
    qui_model_set_import_message(m, "The content folder could not be opened.");
    return false;
}

// The custom-content importer through a fake host importer of the test's own.
#include "launcher_harness.h"

#include <string>
#include <vector>

namespace {

using qui_test::ModelTest;

// Plays the host's side of a content import, so that the tests decide what the importer answers.
// The ops table holds plain functions that find their object through the user pointer and answer
// from its fields. A test sets those fields, then calls the model, which asks the table for
// status, kinds, rows and results and keeps its own copy of the state, title, message and review
// answers. The state moves from 1 (running) to 2 (finished) or to 4 (waiting for a review), and is
// 0 when idle.
struct FakeImporter {
    QuiContentImporterOps ops{};
    std::vector<QuiImportKind> kinds;
    QuiImportStatus status{};
    bool status_ok = true;
    // The _ok fields are the results of the calls they are named after; setting one to false makes
    // that call fail.
    bool start_ok = true;
    bool submit_ok = true;
    bool cancel_ok = true;
    bool folder_ok = true;
    std::string last_error;
    std::string image_path;
    std::vector<QuiReviewRow> rows;
    // A value of 0 or more overrides the real number of rows, so the fake can claim rows that it
    // then fails to deliver.
    int row_count = -1;   // -1: rows.size()
    std::vector<std::string> starts;
    // Stays at -1 until a review is submitted, which tells "not called" apart from "called with no
    // answers".
    int submitted = -1;

    FakeImporter()
    {
        // The functions have no captures and reach the fake only through this pointer. It has to
        // be set again whenever the object is copied.
        ops.user = this;
        ops.kind_count = [](void *u) { return int32_t(self(u)->kinds.size()); };
        ops.kind_get = [](void *u, int32_t i, QuiImportKind *out) {
            if (i < 0 || size_t(i) >= self(u)->kinds.size())
                return false;
            *out = self(u)->kinds[size_t(i)];
            return true;
        };
        ops.entry_count = [](void *) { return int32_t(0); };
        ops.entry_get = [](void *, int32_t, QuiImportedEntry *) { return false; };
        // Writes the call down before answering, so a start that the fake refuses is recorded as
        // well. The parts are joined in the order kind, source, image, name.
        ops.start = [](void *u, const char *kind, const char *src, const char *image, const char *name) {
            self(u)->starts.push_back(std::string(kind) + "|" + src + "|" + image + "|" + name);
            return self(u)->start_ok;
        };
        ops.status = [](void *u, QuiImportStatus *out) {
            *out = self(u)->status;
            return self(u)->status_ok;
        };
        ops.open_folder = [](void *u, const char *, const char *) { return self(u)->folder_ok; };
        // The pointer leads into last_error and holds only until that string is changed.
        ops.last_error = [](void *u) { return self(u)->last_error.c_str(); };
        ops.review_row_count = [](void *u) {
            return self(u)->row_count >= 0 ? int32_t(self(u)->row_count) : int32_t(self(u)->rows.size());
        };
        ops.review_row_get = [](void *u, int32_t i, QuiReviewRow *out) {
            // A negative index becomes a very large size_t, so this one comparison refuses both
            // ends.
            if (size_t(i) >= self(u)->rows.size())
                return false;
            *out = self(u)->rows[size_t(i)];
            return true;
        };
        // Gives the same value for any row and index, as the tests only need the choices to be
        // readable.
        ops.review_choice_get = [](void *, int32_t, int32_t, QuiReviewChoice *out) {
            snprintf(out->value, sizeof out->value, "%s", "v");
            return true;
        };
        ops.review_submit = [](void *u, const QuiReviewAnswer *, int32_t count) {
            // Keeps the number of answers even if the submit is then refused.
            self(u)->submitted = count;
            return self(u)->submit_ok;
        };
        ops.review_cancel = [](void *u) { return self(u)->cancel_ok; };
        ops.imported_image_path = [](void *u, char *out, int32_t size) {
            snprintf(out, size_t(size), "%s", self(u)->image_path.c_str());
            return true;
        };
    }
    static FakeImporter *self(void *u) { return static_cast<FakeImporter *>(u); }

    // A source_optional of 1 lets an import of this kind start without a file or folder.
    void add_kind(const char *id, int source_optional)
    {
        QuiImportKind k{};
        snprintf(k.id, sizeof k.id, "%s", id);
        k.value_b = source_optional;
        kinds.push_back(k);
    }
    // Type 1 is a choice and needs a choices count above 0; types 0 and 2 are accepted without
    // one. The ids must differ within a review.
    void add_row(const char *id, int type, int choices = 0, const char *def = "")
    {
        QuiReviewRow r{};
        snprintf(r.id, sizeof r.id, "%s", id);
        snprintf(r.default_value, sizeof r.default_value, "%s", def);
        snprintf(r.text, sizeof r.text, "%s", "row text");
        r.type = type;
        r.choice_count = choices;
        rows.push_back(r);
    }
};

class ImporterTest : public ModelTest {
protected:
    FakeImporter fake;
    // Adds the kinds to the fake on each call, so it is meant to be called once per fresh fake.
    // The table is set before init(), and tests may go on changing the fake afterwards.
    QuiModel *importer()
    {
        fake.add_kind("levels", 0);
        fake.add_kind("soundtrack", 1);
        host.config.custom_content = &fake.ops;
        return init();
    }
};

// Without an ops table the calls return false and leave no message, so an edition without an
// importer shows no error for it.
TEST_F(ImporterTest, TheNesEditionHasNoImporter)
{
    QuiModel *m = init();
    EXPECT_FALSE(qui_model_has_importer(m));
    EXPECT_FALSE(qui_model_importer_busy(m));
    EXPECT_FALSE(qui_model_start_import(m, "levels", "/x", "X"));
    EXPECT_STREQ(m->import_message, "");
    EXPECT_FALSE(qui_model_confirm_import_review(m));
    EXPECT_FALSE(qui_model_cancel_import_review(m));
    EXPECT_FALSE(qui_model_open_import_folder(m, "a"));
    qui_model_refresh_import_status(m);
    EXPECT_EQ(m->import_progress, -1);
    QuiImportKind k;
    EXPECT_FALSE(qui_model_importer_kind(m, 0, &k));
}

TEST_F(ImporterTest, StartRefusalsAndSuccess)
{
    QuiModel *m = importer();
    struct Case {
        const char *kind, *source;
        bool ok;
        const char *message;
    } cases[] = {
        {"levels", "", false, "Choose a supported file or folder to import."},
        {"", "/pack", false, "Choose a supported file or folder to import."},
        {"unknown", "", false, "Choose a supported file or folder to import."},
        {"soundtrack", nullptr, true, ""},
        {"levels", "/pack.zip", true, ""},
    };
    for (const Case &c : cases) {
        // A successful start leaves the state at 1. Both sides are put back to idle so that one
        // case does not make the next one count as busy.
        m->import_state = 0;
        fake.status.state = 0;
        EXPECT_EQ(qui_model_start_import(m, c.kind, c.source, "My pack"), c.ok) << c.kind;
        EXPECT_STREQ(m->import_message, c.message) << c.kind;
    }
    // Only the two accepted cases reached the host; the three refusals were settled in the model.
    ASSERT_EQ(fake.starts.size(), 2u);
    // The null source arrives at the host as empty text, hence the two bars in a row. The image
    // part is the model's current image path.
    EXPECT_EQ(fake.starts[0], std::string("soundtrack||") + m->image_path + "|My pack");
    EXPECT_EQ(m->import_state, 1);
    EXPECT_EQ(m->import_progress, -1);
    EXPECT_STREQ(m->import_title, "Importing custom content...");

    // The host now reports a running import. Once it is back at 0 below, a start gets through to
    // the host again although the model's state was 1, so starting asks the host anew.
    fake.status.state = 1;
    EXPECT_FALSE(qui_model_start_import(m, "levels", "/p", ""));
    EXPECT_STREQ(m->import_message, "Wait for the current import to finish.");
    fake.status.state = 0;
    fake.start_ok = false;
    EXPECT_FALSE(qui_model_start_import(m, "levels", "/p", ""));
    EXPECT_STREQ(m->import_message, "The importer could not start.");
    // The host's own error text comes before the general one, which is used only while last_error
    // is empty.
    fake.last_error = "Disk full";
    EXPECT_FALSE(qui_model_start_import(m, "levels", "/p", ""));
    EXPECT_STREQ(m->import_message, "Disk full");
}

TEST_F(ImporterTest, AWaitingReviewRefusesANewStart)
{
    QuiModel *m = importer();
    fake.add_row("name", 0, 0, "Pack");
    // State 4 makes the next refresh fetch the rows of the review.
    fake.status.state = 4;
    qui_model_refresh_import_status(m);
    ASSERT_TRUE(m->import_review_loaded);
    // The count from before the call, to prove that the refusal happens without asking the host.
    size_t starts = fake.starts.size();
    EXPECT_FALSE(qui_model_start_import(m, "levels", "/p", ""));
    EXPECT_STREQ(m->import_message, "Complete or cancel the content review first.");
    EXPECT_EQ(fake.starts.size(), starts);
    EXPECT_TRUE(m->import_review_loaded);
    EXPECT_TRUE(qui_model_importer_busy(m));
}

TEST_F(ImporterTest, StatusPollingKeepsGoodStatusAndRefusesUnknownStates)
{
    QuiModel *m = importer();
    // A progress of 250 is out of range and is cut to 100.
    fake.status = QuiImportStatus{1, 250, "Copying", "file 3 of 9"};
    qui_model_refresh_import_status(m);
    EXPECT_EQ(m->import_state, 1);
    EXPECT_EQ(m->import_progress, 100);
    EXPECT_STREQ(m->import_title, "Copying");
    EXPECT_STREQ(m->import_text, "file 3 of 9");
    // Values on either side of the known states. Only the message changes: state and title stay as
    // the last good status left them, so a bad answer does not end a running import.
    for (int bad : {7, -2}) {
        fake.status = QuiImportStatus{bad, 5, "Odd", "odd"};
        qui_model_refresh_import_status(m);
        EXPECT_EQ(m->import_state, 1);
        EXPECT_STREQ(m->import_title, "Copying");
        EXPECT_STREQ(m->import_message, "The importer returned an unknown status.");
    }
    fake.status_ok = false;
    qui_model_refresh_import_status(m);
    EXPECT_STREQ(m->import_message, "Could not read import status.");
}

TEST_F(ImporterTest, ReviewRowsAreCheckedWhenLoaded)
{
    struct Case {
        const char *name;
        // Fills the fake for one case. A plain function pointer is enough because the lambdas
        // capture nothing.
        void (*rows)(FakeImporter &);
        bool loaded;
        const char *message;
    } cases[] = {
        {"good", [](FakeImporter &f) { f.add_row("a", 0, 0, "x"); f.add_row("b", 1, 2); f.add_row("c", 2); }, true, ""},
        {"duplicate id", [](FakeImporter &f) { f.add_row("a", 0); f.add_row("a", 2); }, false,
         "Some import details could not be loaded. Cancel and try again."},
        {"empty id", [](FakeImporter &f) { f.add_row("", 0); }, false,
         "Some import details could not be loaded. Cancel and try again."},
        {"choice without choices", [](FakeImporter &f) { f.add_row("a", 1, 0); }, false,
         "Some import details could not be loaded. Cancel and try again."},
        {"unknown type", [](FakeImporter &f) { f.add_row("a", 3); }, false,
         "Some import details could not be loaded. Cancel and try again."},
        {"row refused", [](FakeImporter &f) { f.add_row("a", 0); f.row_count = 2; }, false,
         "Some import details could not be loaded. Cancel and try again."},
        {"too many", [](FakeImporter &f) { f.row_count = 300; }, false,
         "Too many import details to review. Cancel and try again."},
    };
    for (const Case &c : cases) {
        fake = FakeImporter();
        // The assignment above copied the user pointer of the temporary, which is gone by now.
        // Without this line the callbacks would read a destroyed object.
        fake.ops.user = &fake;
        QuiModel *m = importer();
        // The rows are added after init() because they are fetched by the refresh below, once the
        // state is 4.
        c.rows(fake);
        fake.status.state = 4;
        qui_model_refresh_import_status(m);
        EXPECT_EQ(m->import_review_loaded, c.loaded) << c.name;
        EXPECT_STREQ(m->import_message, c.message) << c.name;
        if (c.loaded) {
            // Stops here if the count is wrong, as the checks below index the answers up to 2.
            ASSERT_EQ(m->import_review_count, 3);
            EXPECT_STREQ(m->import_review_answers[0].id, "a");
            EXPECT_STREQ(m->import_review_answers[0].value, "x");
            EXPECT_STREQ(m->import_review_answers[2].text, "row text");
        } else {
            // Nothing of a rejected review is kept, not even the rows that were read before the
            // bad one.
            EXPECT_EQ(m->import_review_count, 0);
        }
    }
}

TEST_F(ImporterTest, ConfirmAndCancelTheReview)
{
    QuiModel *m = importer();
    fake.add_row("a", 0);
    fake.status.state = 4;
    qui_model_refresh_import_status(m);
    // A refused submit keeps the review open, so the second confirm works without loading it
    // again.
    fake.submit_ok = false;
    EXPECT_FALSE(qui_model_confirm_import_review(m));
    EXPECT_STREQ(m->import_message, "Check the details below and try again.");
    fake.submit_ok = true;
    EXPECT_TRUE(qui_model_confirm_import_review(m));
    EXPECT_EQ(fake.submitted, 1);
    EXPECT_EQ(m->import_state, 1);
    EXPECT_STREQ(m->import_title, "Importing...");
    EXPECT_FALSE(m->import_review_loaded);
    // The fake still reports 4 here, but confirming set the model's own state to 1, and cancelling
    // goes by that.
    EXPECT_FALSE(qui_model_cancel_import_review(m));   // not waiting any more

    // The next refresh takes over state 4 from the host and opens the review again, so there is
    // something to cancel.
    fake.status.state = 4;
    qui_model_refresh_import_status(m);
    // If the host refuses, the cancel fails with a message; the call can simply be repeated and
    // then resets state, progress and message.
    fake.cancel_ok = false;
    EXPECT_FALSE(qui_model_cancel_import_review(m));
    EXPECT_STREQ(m->import_message, "This import could not be cancelled. Please try again.");
    fake.cancel_ok = true;
    EXPECT_TRUE(qui_model_cancel_import_review(m));
    EXPECT_EQ(m->import_state, 0);
    EXPECT_EQ(m->import_progress, -1);
    EXPECT_STREQ(m->import_message, "");
}

// Each finish is played as two polls, first running and then done. The model then asks the fake
// for the path of the imported image and selects it.
TEST_F(ImporterTest, AFinishedImportSelectsOrQueuesItsImage)
{
    QuiModel *m = importer();
    std::string image = host.write("imported.nes", host.fixture);
    fake.image_path = image;
    fake.status.state = 1;
    qui_model_refresh_import_status(m);
    fake.status.state = 2;
    qui_model_refresh_import_status(m);
    EXPECT_STREQ(m->image_path, image.c_str());

    // With deferred preparation it is queued, or dropped while a job runs.
    std::string other = host.write("other.nes", host.fixture);
    // A path other than the selected one, so that a queued image can be told from the current one.
    fake.image_path = other;
    m->prepare_image_mode = true;
    m->job_running = true;
    fake.status.state = 1;
    qui_model_refresh_import_status(m);
    fake.status.state = 2;
    qui_model_refresh_import_status(m);
    // While a job runs the finished image is neither selected nor queued for later.
    EXPECT_FALSE(m->image_pending);
    m->job_running = false;
    m->identify_pending = true;
    fake.status.state = 1;
    qui_model_refresh_import_status(m);
    fake.status.state = 2;
    qui_model_refresh_import_status(m);
    // With no job running the image waits in pending_image_path, and an identification that was
    // already pending is not cancelled by it.
    EXPECT_TRUE(m->image_pending);
    EXPECT_STREQ(m->pending_image_path, other.c_str());
    EXPECT_TRUE(m->identify_pending);
}

TEST_F(ImporterTest, OpenFolderAndHostMessages)
{
    QuiModel *m = importer();
    // A null id is accepted and opens the folder without naming an entry.
    EXPECT_TRUE(qui_model_open_import_folder(m, nullptr));
    fake.folder_ok = false;
    EXPECT_FALSE(qui_model_open_import_folder(m, "pack"));
    EXPECT_STREQ(m->import_message, "The content folder could not be opened.");
    fake.last_error = "No such pack";
    EXPECT_FALSE(qui_model_open_import_folder(m, "pack"));
    EXPECT_STREQ(m->import_message, "No such pack");
    fake.last_error = "";
    // Null clears the message, just as empty text would.
    qui_model_set_import_message(m, nullptr);
    EXPECT_STREQ(m->import_message, "");
}

} // namespace

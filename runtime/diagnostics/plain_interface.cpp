// The library's plain entry points: a handle around one DiagnosticSession. No exception
// leaves these functions; a null handle gets the neutral answer.
#include "runtime/diagnostics/diagnostic_session.h"
#include "runtime/diagnostics/diagnostics.h"

#include <new>
#include <string>
#include <vector>

using quarn::diagnostics::DiagnosticSession;
using quarn::diagnostics::FilePair;

// Wraps one session in a handle that plain callers can hold. Calls that queue work check the
// handle with `usable` and then run through `guarded`, which turns an exception into false, keeps
// its text in `interface_error` and fails the session. From then on the handle counts as not
// recording and that text is the first one reported. Closing frees the handle, so the closing text
// has to live outside it.
struct QuarnDiagSession {
    std::unique_ptr<DiagnosticSession> session;
    std::string interface_error;  // text of an exception a plain function caught
    std::string error_buffer;     // what quarn_diag_session_error returned last
};

namespace {

// Runs a session operation; an exception stops the session with its text.
template <class Fn>
bool guarded(QuarnDiagSession *s, Fn &&fn)
{
    const char *reason = "diagnostics session failure";
    std::string text;
    try {
        return fn(*s->session);
    } catch (const std::exception &e) {
        // Copying the exception's text can itself throw; `text` then stays empty and the fixed
        // reason is used.
        try {
            text = e.what();
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        // Set before `fail` runs, so the handle stops counting as recording even if `fail` throws.
        s->interface_error = text.empty() ? reason : text;
        s->session->fail(s->interface_error);
    } catch (...) {
    }
    return false;
}

// The sidecar lists without the entries the caller left empty.
std::vector<FilePair> sidecar_pairs(const QuarnReplaySidecar *list, size_t count)
{
    std::vector<FilePair> out;
    for (size_t i = 0; i < count; i++) {
        // A null source or suffix would be undefined behaviour in the string constructor below. An
        // empty suffix is let through.
        if (!list[i].source || !*list[i].source || !list[i].suffix)
            continue;
        out.emplace_back(list[i].source, list[i].suffix);
    }
    return out;
}

// A stopped session passes too, so this is no test of recording.
bool usable(const QuarnDiagSession *s)
{
    return s && s->session;
}

}  // namespace

void quarn_diag_config_init(QuarnDiagConfig *cfg, const char *folder, const char *session_name)
{
    if (!cfg)
        return;
    cfg->folder = folder;
    cfg->session_name = session_name;
    cfg->extension = nullptr;
    cfg->index_digits = 6;
    cfg->first_index = 1;
    cfg->frames_per_segment = 600;
    cfg->segments_kept = 360;
    cfg->queue_bytes = 16ull << 20;
    // With 16 MiB per segment this budget covers 256 / 16 = 16 full segments, so large checkpoints
    // reach it long before the count of 360 does.
    cfg->history_bytes = 256ull << 20;
    cfg->segment_bytes = 16ull << 20;
    cfg->stop_when_full = 1;
}

QuarnDiagSession *quarn_diag_session_create(const QuarnDiagConfig *cfg)
{
    QuarnDiagSession *s = new (std::nothrow) QuarnDiagSession;
    if (!s)
        return nullptr;
    try {
        s->session = std::make_unique<DiagnosticSession>(cfg);
    } catch (...) {
        // The session could not be built, so the handle goes too: a caller does not receive one
        // without a session.
        delete s;
        return nullptr;
    }
    return s;
}

bool quarn_diag_session_begin(QuarnDiagSession *s, const char *header, const QuarnReplaySidecar *copies,
                              size_t copy_count, const QuarnReplaySidecar *writes, size_t write_count)
{
    // A null list is accepted when its count is 0, because `sidecar_pairs` then reads no entry.
    if (!usable(s) || !header || (copy_count && !copies) || (write_count && !writes))
        return false;
    return guarded(s, [&](DiagnosticSession &session) {
        std::string text(header);
        // The session asks for a header per index; here the caller's one text is given whatever
        // the index.
        return session.begin_segment([&](uint32_t) { return text; }, sidecar_pairs(copies, copy_count),
                                     sidecar_pairs(writes, write_count));
    });
}

bool quarn_diag_session_append_text(QuarnDiagSession *s, const char *text)
{
    if (!usable(s) || !text)
        return false;
    return guarded(s, [&](DiagnosticSession &session) { return session.append_text(text); });
}

void quarn_diag_session_count_frame(QuarnDiagSession *s)
{
    // Unguarded because incrementing a counter cannot throw.
    if (usable(s))
        s->session->count_frame();
}

bool quarn_diag_session_snapshot(QuarnDiagSession *s, const void *data, size_t size)
{
    if (!usable(s))
        return false;
    return guarded(s, [&](DiagnosticSession &session) { return session.snapshot_raw(data, size); });
}

bool quarn_diag_session_end_segment(QuarnDiagSession *s)
{
    if (!usable(s))
        return false;
    return guarded(s, [](DiagnosticSession &session) { return session.end_segment(); });
}

bool quarn_diag_session_should_rotate(QuarnDiagSession *s, uint64_t stamp, uint64_t next_bytes)
{
    if (!usable(s))
        return false;
    return s->session->should_rotate(stamp, next_bytes);
}

uint32_t quarn_diag_session_segment_index(QuarnDiagSession *s)
{
    return usable(s) ? s->session->index : 0;
}

uint32_t quarn_diag_session_next_segment(QuarnDiagSession *s)
{
    return usable(s) ? s->session->index + 1 : 0;
}

uint32_t quarn_diag_session_oldest_kept_segment(QuarnDiagSession *s)
{
    if (!usable(s))
        return 0;
    const DiagnosticSession &session = *s->session;
    // Segments left by earlier sessions are held in `earlier` and are not considered here. With
    // nothing kept yet, the current index stands in.
    return session.kept.empty() ? session.index : session.kept.front().index;
}

bool quarn_diag_session_segment_path(QuarnDiagSession *s, char *out, size_t size)
{
    if (!usable(s) || !out || size == 0)
        return false;
    try {
        // Native paths here already use '/'; a '\' is part of a name and stays.
        std::string path = s->session->segment_path(s->session->index).string();
        // The terminator needs a byte as well: a path of 20 bytes needs a size of 21, and with 20
        // the call fails and leaves `out` untouched.
        if (path.size() >= size)
            return false;
        path.copy(out, path.size());
        out[path.size()] = '\0';
        return true;
    } catch (...) {
        return false;
    }
}

bool quarn_diag_session_is_recording(QuarnDiagSession *s)
{
    if (!usable(s))
        return false;
    // A queue that is merely full does not count as unhealthy; a stored write error does.
    return s->interface_error.empty() && s->session->recording && s->session->worker_healthy();
}

const char *quarn_diag_session_error(QuarnDiagSession *s)
{
    if (!s)
        return "no diagnostics session";
    try {
        if (!s->interface_error.empty()) {
            // The caller gets a pointer into a separate buffer, because a later guarded call may
            // overwrite `interface_error`.
            s->error_buffer = s->interface_error;
            return s->error_buffer.c_str();
        }
        if (quarn_diag_session_is_recording(s))
            return nullptr;
        const DiagnosticSession *session = s->session.get();
        const char *worker_text = session && session->worker ? session->worker->status_text() : nullptr;
        // The session's own reason comes before the worker's state, and the general texts serve
        // when neither has one.
        if (session && !session->last_error.empty())
            s->error_buffer = session->last_error;
        else if (worker_text)
            s->error_buffer = worker_text;
        else if (!session || !session->worker)
            s->error_buffer = "storage worker unavailable";
        else
            s->error_buffer = "recording stopped";
        return s->error_buffer.c_str();
    } catch (...) {
        return "diagnostics session failure";
    }
}

const char *quarn_diag_session_close(QuarnDiagSession *s)
{
    // The returned pointer must outlive the handle deleted below; one string per thread keeps
    // closes on different threads apart.
    static thread_local std::string final_text;
    if (!s)
        return nullptr;
    std::string text;
    try {
        if (s->session)
            text = s->session->close("");
    } catch (...) {
        text = "diagnostics session shutdown failed";
    }
    try {
        if (text.empty() && !s->interface_error.empty())
            text = s->interface_error;
        if (text.empty() && s->session && !s->session->last_error.empty())
            text = s->session->last_error;
        // Copied before the delete, since the error texts belong to the handle and its session.
        final_text = text;
    } catch (...) {
        final_text.clear();
    }
    delete s;
    return final_text.empty() ? nullptr : final_text.c_str();
}

// The diagnostics library: a rolling history of replay segments in one folder, written
// by a storage thread from a bounded queue so that the caller never waits on the disk.
//
// Plain interface: every function accepts a null handle and lets no exception out.
// Texts and paths are UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>

// The caller's configuration; `quarn_diag_config_init` fills the defaults. The strings
// are read when the session is created, not copied before.
struct QuarnDiagConfig {
    const char *folder;        // created with its parents when missing
    const char *session_name;  // every segment file starts with it; one file-name component
    const char *extension;     // dot included; null means ".replay"
    int32_t index_digits;      // minimum width of the segment index, '0'-padded
    int32_t first_index;       // index of the first segment (used as u32)
    int32_t frames_per_segment;  // rotation after this many frames; 0 -> 1, above 600 -> 600
    int32_t segments_kept;     // most segments on disk (used as u32)
    uint64_t queue_bytes;      // storage queue size, at least 1024 is used
    uint64_t history_bytes;    // budget of checkpoint bytes over the kept segments
    uint64_t segment_bytes;    // checkpoint bytes of one segment before rotation is asked for
    int32_t stop_when_full;    // 1: a full queue stops the session; else the write is dropped
};

// A file beside a segment: copied from the path `source`, or written with the text
// `source`, named by the segment's path followed by `suffix`. Entries with a null or
// empty source or a null suffix are skipped.
struct QuarnReplaySidecar {
    const char *source;
    const char *suffix;
};

// One session of the library (opaque).
struct QuarnDiagSession;

void quarn_diag_config_init(QuarnDiagConfig *cfg, const char *folder, const char *session_name);

// A new handle (null only when memory runs out). A session that failed to start still
// gets a handle: check `quarn_diag_session_is_recording` and read the error.
QuarnDiagSession *quarn_diag_session_create(const QuarnDiagConfig *cfg);

// Begins the next segment with its header text and its sidecars.
bool quarn_diag_session_begin(QuarnDiagSession *s, const char *header, const QuarnReplaySidecar *copies,
                              size_t copy_count, const QuarnReplaySidecar *writes, size_t write_count);
bool quarn_diag_session_append_text(QuarnDiagSession *s, const char *text);
void quarn_diag_session_count_frame(QuarnDiagSession *s);
// Queues `size` bytes as a checkpoint of the open segment.
bool quarn_diag_session_snapshot(QuarnDiagSession *s, const void *data, size_t size);
// Queues the end of the segment whose files are open; true when there is nothing to end.
bool quarn_diag_session_end_segment(QuarnDiagSession *s);
// True when the caller should begin a new segment before going on.
bool quarn_diag_session_should_rotate(QuarnDiagSession *s, uint64_t stamp, uint64_t next_bytes);

uint32_t quarn_diag_session_segment_index(QuarnDiagSession *s);
uint32_t quarn_diag_session_next_segment(QuarnDiagSession *s);
uint32_t quarn_diag_session_oldest_kept_segment(QuarnDiagSession *s);
// The current segment's path with its terminator when it is shorter than `size`.
bool quarn_diag_session_segment_path(QuarnDiagSession *s, char *out, size_t size);

bool quarn_diag_session_is_recording(QuarnDiagSession *s);
// Null while recording; else the reason (valid until the next call on this handle).
const char *quarn_diag_session_error(QuarnDiagSession *s);
// Ends the session: everything queued reaches the disk, the storage thread ends and the
// handle is freed. Returns the final error text (valid until the next close on this
// thread) or null.
const char *quarn_diag_session_close(QuarnDiagSession *s);

// An environment variable as UTF-8 with its terminator; false when unset, empty, not
// UTF-8 or too long for `size`.
bool quarn_diag_getenv_utf8(const char *name, char *out, size_t size);

// Makes sure `path` is a writable folder (created with its parents, not a link) and
// writes its absolute path without trailing separators.
bool quarn_diag_prepare_folder(const char *path, char *out, size_t size);

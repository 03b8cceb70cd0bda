// Segment naming, the kept history and its bounds, and what a refused write means.
#include "runtime/diagnostics/diagnostic_session.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

namespace quarn::diagnostics {

// An exception from start() ends up in fail() instead of leaving the constructor, so the object
// exists with recording off, and begin_segment, append_text and snapshot then return false.
DiagnosticSession::DiagnosticSession(const QuarnDiagConfig *cfg)
{
    settings.extension = ".replay";
    if (cfg) {
        settings.folder = std::filesystem::path(cfg->folder ? cfg->folder : "");
        settings.name = cfg->session_name ? cfg->session_name : "";
        if (cfg->extension)
            settings.extension = cfg->extension;
        settings.index_digits = cfg->index_digits;
        settings.first_index = static_cast<uint32_t>(cfg->first_index);
        settings.frames_per_segment = static_cast<uint32_t>(cfg->frames_per_segment);
        // A negative count becomes a very large unsigned value: here that means practically no
        // limit on the number of segments, while frames_per_segment is clamped in start().
        settings.segments_kept = static_cast<uint32_t>(cfg->segments_kept);
        settings.queue_bytes = cfg->queue_bytes;
        settings.history_bytes = cfg->history_bytes;
        settings.segment_bytes = cfg->segment_bytes;
        settings.stop_when_full = cfg->stop_when_full == 1;
    }
    try {
        start();
    } catch (const std::exception &e) {
        fail(e.what());
    }
}

// The name and folder are checked before the worker is created, and recording goes on only once
// there is a worker. An early return leaves the worker null, which close() answers with
// last_error.
void DiagnosticSession::start()
{
    // Compared unsigned, so a negative count is "too many" as well.
    if (settings.frames_per_segment == 0)
        settings.frames_per_segment = 1;
    else if (settings.frames_per_segment > k_max_frames_per_segment)
        settings.frames_per_segment = k_max_frames_per_segment;
    // begin_segment uses index + 1, so index holds the number before the next one. With
    // first_index 0 this wraps to the largest value and the addition wraps it back to 0.
    index = settings.first_index - 1;

    // The name must stay inside the folder: one file-name component, nothing more.
    if (settings.name.empty() || std::filesystem::path(settings.name).filename().string() != settings.name) {
        fail("invalid diagnostic session name");
        return;
    }
    // Through the checked walk, as every file of the session.
    if (!plat_make_dirs(settings.folder.c_str())) {
        fail(std::strerror(errno));
        return;
    }
    // A queue size above the maximum creates no worker and ends in the failure below, while one
    // that is too small is raised to the minimum.
    if (settings.queue_bytes <= StorageWorker::k_max_capacity)
        worker = StorageWorker::create(std::max(settings.queue_bytes, k_min_queue_bytes));
    if (!worker) {
        fail("diagnostic storage worker unavailable");
        return;
    }
    recording = true;

    // Earlier sessions' segments are bounded together with this one's, so that a
    // history of many runs cannot fill the disk. Deletes that do not fit the queue now
    // are queued again by the next prune.
    find_earlier_segments();
    while (over_bounds() && !earlier.empty()) {
        // The segment leaves the list after all its deletes are queued. If one is refused halfway,
        // it stays at the front, still counted, and the next prune starts again with its first
        // file.
        const KeptSegment &oldest = earlier.front();
        for (const std::filesystem::path &file : oldest.files)
            if (!worker->push_delete(file.string()))
                return;
        earlier_bytes -= oldest.checkpoint_bytes;
        earlier.pop_front();
    }
}

// With the extension ".replay", "run-07.replay" passes: the digits start at 4 and a '-' stands at
// 3. "-7.replay" is too short, since at least one character must come before the dash. Companions
// such as "run-07.replay.state" fail on the ending and are picked up through their segment
// instead.
bool DiagnosticSession::is_segment_name(const std::string &file_name) const
{
    // NAME-DIGITS followed by the extension.
    const std::string &ext = settings.extension;
    if (file_name.size() <= ext.size() + 2 || file_name.compare(file_name.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    size_t end = file_name.size() - ext.size();
    size_t digits = end;
    while (digits > 0 && file_name[digits - 1] >= '0' && file_name[digits - 1] <= '9')
        digits--;
    return digits < end && digits >= 2 && file_name[digits - 1] == '-';
}

void DiagnosticSession::find_earlier_segments()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> names;
    // symlink_status does not follow links, so a symbolic link is not taken for a segment. A
    // folder that cannot be read ends the loop without failing the session.
    for (fs::directory_iterator it(settings.folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() == fs::file_type::regular)
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    const std::string own = settings.name + "-";

    struct Found {
        fs::file_time_type time;
        std::string name;
        KeptSegment segment;
    };
    std::vector<Found> found;
    for (const std::string &name : names) {
        // A session of the same name writes over its own files rather than pruning them.
        if (!is_segment_name(name) || name.compare(0, own.size(), own) == 0)
            continue;
        Found f;
        f.name = name;
        // If the time cannot be read, the call returns the earliest possible time, so that segment
        // sorts to the front and is deleted first.
        f.time = fs::last_write_time(settings.folder / name, ec);
        f.segment.files.push_back(settings.folder / name);
        // Its checkpoint and sidecars: every name that continues it after a '.'.
        const std::string companion = name + ".";
        // The names are sorted, so those sharing a prefix stand together: the search finds the
        // first and the loop stops at the first that differs.
        for (auto it = std::lower_bound(names.begin(), names.end(), companion);
             it != names.end() && it->compare(0, companion.size(), companion) == 0; ++it) {
            f.segment.files.push_back(settings.folder / *it);
            if (*it == name + ".state") {
                uint64_t size = fs::file_size(settings.folder / *it, ec);
                f.segment.checkpoint_bytes = ec ? 0 : size;
            }
        }
        found.push_back(std::move(f));
    }
    // Oldest first, because pruning takes from the front; equal times fall back to the name to
    // keep the order fixed.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.time != b.time ? a.time < b.time : a.name < b.name;
    });
    for (Found &f : found) {
        earlier_bytes += f.segment.checkpoint_bytes;
        earlier.push_back(std::move(f.segment));
    }
}

// Either bound alone is enough, and reaching one exactly is still within it: with segments_kept 3,
// three segments pass and a fourth is over.
bool DiagnosticSession::over_bounds() const
{
    return kept.size() + earlier.size() > settings.segments_kept ||
           kept_bytes + earlier_bytes > settings.history_bytes;
}

std::filesystem::path DiagnosticSession::segment_path(uint32_t for_index) const
{
    std::string digits = std::to_string(for_index);
    // Padding never shortens: with index_digits 4, 12 becomes "0012" and 12345 stays as it is.
    if (settings.index_digits > 0 && digits.size() < static_cast<size_t>(settings.index_digits))
        digits.insert(0, static_cast<size_t>(settings.index_digits) - digits.size(), '0');
    return settings.folder / (settings.name + "-" + digits + settings.extension);
}

bool DiagnosticSession::worker_healthy() const
{
    if (!worker)
        return false;
    uint32_t s = worker->status();
    return s != StorageWorker::status_invalid && s != StorageWorker::status_failed;
}

// Queues what is owed to the previous segment (gap line, then end) before the new begin. Each flag
// is cleared only after its push was accepted, so a call that returned false can be repeated and
// goes on from there.
bool DiagnosticSession::begin_segment(const std::function<std::string(uint32_t)> &header_for_index,
                                      const std::vector<FilePair> &copies, const std::vector<FilePair> &writes)
{
    if (!recording || !worker_healthy())
        return false;
    if (gap_pending) {
        // After a drop, wait for room so the new segment does not start cut off again.
        if (worker->free_bytes() < settings.queue_bytes / 2)
            return false;
        if (marker_pending) {
            if (!settle_push(worker->push_text("G\n")))
                return false;
            marker_pending = false;
        }
        gap_pending = false;
    }
    if (end_pending) {
        if (!settle_push(worker->push_end()))
            return false;
        segment_open = false;
        end_pending = false;
    }

    uint32_t next = index + 1;
    std::filesystem::path path = segment_path(next);
    std::string text_path = path.string();
    KeptSegment record;
    record.index = next;
    record.files.push_back(path);
    record.files.push_back(text_path + ".state");
    std::vector<FilePair> copy_pairs, write_pairs;
    for (const FilePair &c : copies) {
        copy_pairs.emplace_back(c.first, text_path + c.second);
        record.files.push_back(copy_pairs.back().second);
    }
    for (const FilePair &w : writes) {
        write_pairs.emplace_back(w.first, text_path + w.second);
        record.files.push_back(write_pairs.back().second);
    }
    std::string header = header_for_index(next);
    if (!settle_push(worker->push_begin(text_path, header, copy_pairs, write_pairs)))
        return false;

    // The number moves on only now that the begin record is queued. A refused begin is tried again
    // with the same number and path, so header_for_index can be called more than once for one
    // index.
    index = next;
    frames = 0;
    segment_checkpoint_bytes = 0;
    segment_open = true;
    end_pending = true;
    kept.push_back(std::move(record));
    // The new segment counts at once and may push out an older one. False here means a delete was
    // refused although the begin is already queued; the segment then counts as interrupted and
    // owes a gap line and an end.
    return prune(1);
}

bool DiagnosticSession::append_text(std::string_view text)
{
    if (!worker || !recording || !segment_open)
        return false;
    return settle_push(worker->push_text(text));
}

// True when no end is owed. gap_pending is left as it is, so after a drop the next begin_segment
// still waits for room.
bool DiagnosticSession::end_segment()
{
    if (!end_pending)
        return true;
    // A gap line owed to this segment goes in before its end; queued after the end it
    // would be a text without a segment and stop the worker.
    if (marker_pending) {
        if (!settle_push(worker->push_text("G\n")))
            return false;
        marker_pending = false;
    }
    if (!settle_push(worker->push_end()))
        return false;
    segment_open = false;
    end_pending = false;
    return true;
}

bool DiagnosticSession::should_rotate(uint64_t stamp, uint64_t next_bytes) const
{
    if (!segment_open)
        return true;
    if (frames >= settings.frames_per_segment)
        return true;
    if (stamp == 0)
        return false;
    uint64_t limit = std::min(settings.history_bytes, settings.segment_bytes);
    // Tested first because the subtraction below is unsigned and would wrap. With a limit of 100
    // and 30 bytes to come, a segment holding 70 goes on and one holding 71 rotates.
    if (next_bytes > limit)
        return true;
    return segment_checkpoint_bytes > limit - next_bytes;
}

// The push comes as a callback so that it runs after prune, which puts the deletes of old segments
// into the queue ahead of the new checkpoint.
bool DiagnosticSession::snapshot(uint64_t bytes, const std::function<bool()> &enqueue)
{
    if (!worker || !recording || !segment_open || kept.empty())
        return false;
    if (bytes >= settings.queue_bytes / 2) {
        fail("machine checkpoint exceeds the replay queue");
        return false;
    }
    // Counted before the push so that prune makes room for these bytes too. prune(1) removes from
    // the front and spares the newest segment, so kept.back() is still the same one when a failure
    // takes the bytes off again.
    kept.back().checkpoint_bytes += bytes;
    kept_bytes += bytes;
    if (prune(1) && settle_push(enqueue())) {
        segment_checkpoint_bytes += bytes;
        return true;
    }
    kept.back().checkpoint_bytes -= bytes;
    kept_bytes -= bytes;
    return false;
}

bool DiagnosticSession::snapshot_raw(const void *data, uint64_t bytes)
{
    return snapshot(bytes, [&] { return worker->push_checkpoint(data, bytes); });
}

// Can return true while still over the bounds, when only the protected segments are left. False
// means a delete was refused, and settle_push has then recorded the gap or stopped the session.
bool DiagnosticSession::prune(size_t keep_at_least)
{
    // Only checkpoint bytes count against the budget; earlier sessions' segments go
    // first, and this session's newest `keep_at_least` always stay.
    while (over_bounds() && (!earlier.empty() || kept.size() > keep_at_least)) {
        std::deque<KeptSegment> &from = earlier.empty() ? kept : earlier;
        const KeptSegment &oldest = from.front();
        for (const std::filesystem::path &file : oldest.files) {
            if (!worker->push_delete(file.string())) {
                settle_push(false);
                return false;
            }
        }
        (&from == &kept ? kept_bytes : earlier_bytes) -= oldest.checkpoint_bytes;
        from.pop_front();
    }
    return true;
}

// Call it right after a push, since it reads the worker's status to tell a broken worker from a
// full queue. Unless stop_when_full is set, a full queue loses the record but recording goes on:
// append_text and snapshot refuse until begin_segment succeeds.
bool DiagnosticSession::settle_push(bool pushed)
{
    if (pushed)
        return true;
    if (!worker_healthy()) {
        const char *text = worker ? worker->status_text() : nullptr;
        fail(text ? text : "storage worker unavailable");
        return false;
    }
    // Refused with the worker healthy: the ring had no room for the record.
    if (settings.stop_when_full) {
        fail("background writer queue is full.");
        return false;
    }
    gap_pending = true;
    // A gap line is owed only if a segment was begun and its end is not queued yet; between
    // segments it would have nowhere to go.
    marker_pending = marker_pending || end_pending;
    segment_open = false;
    return false;
}

// end_pending, marker_pending and the worker are left alone, so close() can still finish the open
// segment and stop the worker.
void DiagnosticSession::fail(const std::string &reason)
{
    recording = false;
    segment_open = false;
    gap_pending = false;
    last_error = reason;
    std::lock_guard<std::mutex> lock(mutex_);
    stop_text_ = "Diagnostics stopped: " + reason;
    std::fprintf(stderr, "%s\n", stop_text_.c_str());
    std::fflush(stderr);
}

// Blocks the caller while the queue is full and the worker healthy. The order is gap line, final
// text, end, as text must come before its segment's end. With no end owed, final_text is dropped.
std::string DiagnosticSession::close(const std::string &final_text)
{
    if (!worker)
        return last_error.empty() ? "storage worker unavailable" : last_error;
    if (end_pending) {
        // The last records wait for room; only a broken worker makes them give up.
        auto until_queued = [this](const std::function<bool()> &push) {
            while (!push() && worker_healthy())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        if (marker_pending) {
            until_queued([this] { return worker->push_text("G\n"); });
            marker_pending = false;
        }
        if (!final_text.empty())
            until_queued([&] { return worker->push_text(final_text); });
        until_queued([this] { return worker->push_end(); });
        segment_open = false;
        end_pending = false;
    }
    recording = false;
    const char *text = worker->stop();
    return text ? text : "";
}

}  // namespace quarn::diagnostics

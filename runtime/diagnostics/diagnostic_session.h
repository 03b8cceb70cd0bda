// One session of the diagnostics library: names, bounds, rotates and prunes replay
// segments and hands every file operation to its storage worker.
#pragma once
#include "runtime/diagnostics/diagnostics.h"
#include "runtime/diagnostics/storage_worker.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::diagnostics {

struct SessionSettings {
    std::filesystem::path folder;
    std::string name;
    std::string extension;
    int32_t index_digits = 0;
    uint32_t first_index = 0;
    uint32_t frames_per_segment = 0;
    uint32_t segments_kept = 0;
    uint64_t queue_bytes = 0;
    uint64_t history_bytes = 0;
    uint64_t segment_bytes = 0;
    bool stop_when_full = false;
};

// A segment still on disk: its checkpoint bytes and every file it owns.
struct KeptSegment {
    uint64_t checkpoint_bytes = 0;
    std::vector<std::filesystem::path> files;  // segment, checkpoint, copied, written sidecars
    uint32_t index = 0;
};

class DiagnosticSession {
public:
    static constexpr uint32_t k_max_frames_per_segment = 600;
    static constexpr uint64_t k_min_queue_bytes = 1024;

    // Starts the session; a session that cannot start is born stopped with its reason.
    explicit DiagnosticSession(const QuarnDiagConfig *cfg);

    bool begin_segment(const std::function<std::string(uint32_t)> &header_for_index,
                       const std::vector<FilePair> &copies, const std::vector<FilePair> &writes);
    bool append_text(std::string_view text);
    bool end_segment();
    void count_frame() { frames++; }
    bool should_rotate(uint64_t stamp, uint64_t next_bytes) const;
    bool snapshot(uint64_t bytes, const std::function<bool()> &enqueue);
    bool snapshot_raw(const void *data, uint64_t bytes);
    std::filesystem::path segment_path(uint32_t for_index) const;
    bool prune(size_t keep_at_least);
    bool settle_push(bool pushed);
    void fail(const std::string &reason);
    // Ends the open segment, stops the worker; the final error text or empty.
    std::string close(const std::string &final_text);

    // Recording, and the worker reports neither an invalid nor a failed write.
    bool worker_healthy() const;

    SessionSettings settings;
    std::unique_ptr<StorageWorker> worker;
    std::deque<KeptSegment> kept;
    uint64_t kept_bytes = 0;
    // Segments that earlier sessions left in the folder, oldest first: they count against
    // the same bounds and go before this session's own.
    std::deque<KeptSegment> earlier;
    uint64_t earlier_bytes = 0;
    uint64_t segment_checkpoint_bytes = 0;
    uint32_t index = 0;
    uint32_t frames = 0;
    bool segment_open = false;
    bool end_pending = false;
    bool gap_pending = false;
    bool marker_pending = false;
    bool recording = false;
    std::string last_error;

private:
    void start();
    void find_earlier_segments();
    bool is_segment_name(const std::string &file_name) const;
    bool over_bounds() const;

    std::mutex mutex_;
    std::string stop_text_;
};

}  // namespace quarn::diagnostics

// The storage worker: one thread that does every file operation of a diagnostics
// session, fed through a single-producer single-consumer byte ring allocated once.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quarn::diagnostics {

// (source, destination): a file to copy, or a text to write, beside a segment.
using FilePair = std::pair<std::string, std::string>;

class StorageWorker {
public:
    // Every record starts with this head: kind (u32) at byte 0, payload length (u64) at 8.
    static constexpr uint64_t k_head_bytes = 136;
    static constexpr uint64_t k_min_capacity = k_head_bytes + 1;
    static constexpr uint64_t k_max_capacity = 32ull << 20;

    enum Kind : uint32_t { kind_begin = 1, kind_text = 3, kind_delete = 5, kind_end = 6, kind_checkpoint = 7 };
    enum Status : uint32_t { status_ok = 0, status_behind = 1, status_invalid = 2, status_failed = 3 };

    // A running worker, or null for a capacity outside 137..32 MiB, no memory or no thread.
    static std::unique_ptr<StorageWorker> create(uint64_t capacity);
    ~StorageWorker();
    StorageWorker(const StorageWorker &) = delete;
    StorageWorker &operator=(const StorageWorker &) = delete;

    // Producer side: each copies its record into the ring or refuses at once.
    bool push_begin(std::string_view segment_path, std::string_view header, const std::vector<FilePair> &copies,
                    const std::vector<FilePair> &writes);
    bool push_text(std::string_view text);
    bool push_delete(std::string_view path);
    bool push_end();
    bool push_checkpoint(const void *data, uint64_t length);

    uint64_t free_bytes() const;
    uint32_t status() const;
    const char *status_text() const;  // null for status 0
    // Ends the storage thread after it wrote everything queued; the text for status 2 or 3.
    const char *stop();

private:
    explicit StorageWorker(uint64_t capacity);

    bool push_record(uint32_t kind, const void *payload, uint64_t length);
    void set_state(uint32_t value);
    void ring_write(uint64_t pos, const void *data, uint64_t length);
    void ring_read(uint64_t pos, void *out, uint64_t length) const;
    uint64_t advance(uint64_t pos, uint64_t length) const { return (pos + length) % capacity_; }

    // Storage thread.
    void run();
    bool handle_record(uint32_t kind, uint64_t payload_pos, uint64_t length);
    bool handle_begin(uint64_t payload_pos, uint64_t length);
    bool write_ring_bytes(FILE *file, uint64_t pos, uint64_t length);
    bool close_segment_files();
    void drain();

    uint64_t capacity_;
    std::unique_ptr<uint8_t[]> ring_;
    std::atomic<uint64_t> read_pos_{0};
    std::atomic<uint64_t> write_pos_{0};
    std::atomic<uint32_t> state_{status_ok};
    uint64_t needed_ = 0;
    bool open_ = false;
    std::atomic<bool> stop_requested_{false};
    uint64_t produce_pos_ = 0;
    std::thread thread_;
    bool stopped_ = false;

    std::vector<uint8_t> scratch_;  // the begin record is assembled here

    // The storage thread's own files and buffers.
    FILE *segment_file_ = nullptr;
    FILE *checkpoint_file_ = nullptr;
    std::vector<char> segment_buffer_;
    std::vector<char> checkpoint_buffer_;
};

}  // namespace quarn::diagnostics

// The storage worker's ring and its thread. The producer copies whole records into the
// ring and publishes the new end; the storage thread polls for them, acts on them in
// order and publishes how far it has read. Neither side ever waits for the other.
#include "runtime/diagnostics/storage_worker.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quarn::diagnostics {

namespace {

// Records travel through a byte ring: a head with the kind at byte 0 and the length at byte 8,
// then the payload, and either part may wrap round the end. The push methods all end in
// `push_record`, which queues a whole record or nothing. On the storage thread `run` passes each
// record to `handle_record`, which works on the segment and checkpoint files that a begin record
// opened. The first error stays in `state_`: pushes are refused from then on, and a thread that
// fails skips what is still queued.
constexpr size_t k_stdio_buffer_bytes = 64 * 1024;
// The producer sends no wake-up signal, so a new record or a stop request can wait about this long
// on an idle thread.
constexpr auto k_idle_sleep = std::chrono::milliseconds(2);
constexpr auto k_flush_spacing = std::chrono::milliseconds(100);

void append_u32(std::vector<uint8_t> &out, uint32_t v)
{
    // Native byte order is enough, because `PayloadReader` reads the value back in the same
    // process.
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Reads the begin payload's fields; any field that runs past the end fails.
struct PayloadReader {
    // Borrowed: the payload must outlive the reader.
    const uint8_t *data;
    size_t size;
    size_t pos = 0;

    bool u32(uint32_t &v)
    {
        // `pos` moves only after a check like this one, so it stays within `size` and the
        // subtraction cannot wrap.
        if (size - pos < 4)
            return false;
        std::memcpy(&v, data + pos, 4);
        pos += 4;
        return true;
    }
    bool text(std::string &out)
    {
        uint32_t n = 0;
        // Comparing with the bytes left avoids the overflow that `pos + n` could have. With a size
        // of 10 and a length field of 3, `pos` is 4 and 6 bytes remain, so the text fits.
        if (!u32(n) || size - pos < n)
            return false;
        out.assign(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        return true;
    }
};

// Every file of a segment is the session's own, named after it: a new file in the folder
// the checked walk reaches takes the name, never written through whatever already has
// it (a link planted under a name that could be foreseen, in a shared folder).
FILE *create_file(const std::string &path)
{
    return plat_file_fopen_write(path.c_str(), PLAT_OPEN_FRESH, 0666, nullptr, 0);
}

bool write_text_file(const std::string &text, const std::string &destination)
{
    const int fd = plat_file_open_write(destination.c_str(), PLAT_OPEN_FRESH, 0666, nullptr, 0);
    if (fd < 0)
        return false;
    const bool ok = plat_file_write_all(fd, text.data(), text.size());
    // The close comes first in the condition so that the descriptor is released even after a
    // failed write.
    return plat_file_close(fd) && ok;
}

// The largest file copied beside a segment: a settings or mod state file.
constexpr size_t k_sidecar_source_max = size_t(8) << 20;

// A sidecar copy, read once within a bound like any outside file: a missing source,
// or one that is no regular file or is too large, is no error and creates nothing.
bool copy_sidecar(const std::string &source, const std::string &destination)
{
    if (source.empty())
        return true;
    std::vector<uint8_t> bytes;
    if (plat_read_regular_file(source.c_str(), k_sidecar_source_max, bytes, nullptr, 0) != PLAT_READ_OK)
        return true;
    return write_text_file(std::string(bytes.begin(), bytes.end()), destination);
}

}  // namespace

StorageWorker::StorageWorker(uint64_t capacity) : capacity_(capacity) {}

std::unique_ptr<StorageWorker> StorageWorker::create(uint64_t capacity)
{
    if (capacity < k_min_capacity || capacity > k_max_capacity)
        return nullptr;
    std::unique_ptr<StorageWorker> worker(new (std::nothrow) StorageWorker(capacity));
    if (!worker)
        return nullptr;
    worker->ring_.reset(new (std::nothrow) uint8_t[capacity]);
    if (!worker->ring_)
        return nullptr;
    try {
        // The thread keeps the raw pointer, so the ring must be in place before this line, and the
        // object must stay alive until the thread is joined.
        worker->thread_ = std::thread(&StorageWorker::run, worker.get());
    } catch (...) {
        return nullptr;
    }
    return worker;
}

StorageWorker::~StorageWorker()
{
    // Destroying a `std::thread` that is still joinable would terminate the program.
    stop();
}

void StorageWorker::set_state(uint32_t value)
{
    // The first error is the one kept.
    uint32_t expected = status_ok;
    state_.compare_exchange_strong(expected, value, std::memory_order_acq_rel);
}

void StorageWorker::ring_write(uint64_t pos, const void *data, uint64_t length)
{
    const uint8_t *src = static_cast<const uint8_t *>(data);
    // With a capacity of 4096, writing 10 bytes at 4090 puts 6 at the end and 4 at the start.
    // `pos` must be below the capacity.
    uint64_t first = std::min(length, capacity_ - pos);
    std::memcpy(ring_.get() + pos, src, first);
    if (length > first)
        std::memcpy(ring_.get(), src + first, length - first);
}

void StorageWorker::ring_read(uint64_t pos, void *out, uint64_t length) const
{
    uint8_t *dst = static_cast<uint8_t *>(out);
    uint64_t first = std::min(length, capacity_ - pos);
    std::memcpy(dst, ring_.get() + pos, first);
    if (length > first)
        std::memcpy(dst + first, ring_.get(), length - first);
}

uint64_t StorageWorker::free_bytes() const
{
    // Pairs with the thread's release store: space counts as free only once the thread has
    // finished reading it.
    uint64_t read = read_pos_.load(std::memory_order_acquire);
    // One byte stays unused so that equal positions mean empty. With a capacity of 4096 and both
    // positions at 100 this gives 4095; with the producer at 99 it gives 0, which is full.
    return (capacity_ + read - produce_pos_ - 1) % capacity_;
}

uint32_t StorageWorker::status() const
{
    uint32_t s = state_.load(std::memory_order_acquire);
    if (s == status_invalid || s == status_failed)
        return s;
    // Being behind is worked out afresh and not stored, so it ends once there is room for the
    // record that was refused.
    return free_bytes() < needed_ ? status_behind : status_ok;
}

const char *StorageWorker::status_text() const
{
    switch (status()) {
    case status_invalid:
        return "invalid or oversized replay write";
    case status_failed:
        return "replay file write failed";
    case status_behind:
        return "replay disk writer fell behind; bounded queue full";
    default:
        return nullptr;
    }
}

bool StorageWorker::push_record(uint32_t kind, const void *payload, uint64_t length)
{
    // Text, checkpoints and ends belong to a segment; without one the caller is confused.
    if ((kind == kind_text || kind == kind_end || kind == kind_checkpoint) && !open_) {
        set_state(status_invalid);
        return false;
    }
    if (stop_requested_.load(std::memory_order_relaxed))
        return false;
    // A stored error is final, as `set_state` changes the state only from ok.
    if (state_.load(std::memory_order_acquire) != status_ok)
        return false;
    // The reserve of `k_min_capacity` is the same bound that `run` checks and `push_begin` builds
    // towards. `create` refuses smaller capacities, so the subtraction cannot wrap.
    if (length > capacity_ - k_min_capacity || (length != 0 && !payload)) {
        set_state(status_invalid);
        return false;
    }
    uint64_t total = k_head_bytes + length;
    if (free_bytes() < total) {
        // A full ring is no stored error: the size is remembered for `status` and a later push may
        // succeed.
        needed_ = total;
        return false;
    }
    uint8_t head[k_head_bytes] = {};
    std::memcpy(head, &kind, 4);
    std::memcpy(head + 8, &length, 8);
    ring_write(produce_pos_, head, k_head_bytes);
    if (length)
        ring_write(advance(produce_pos_, k_head_bytes), payload, length);
    produce_pos_ = advance(produce_pos_, total);
    needed_ = 0;
    // Published after head and payload are in the ring, so a thread that sees the new end also
    // sees the complete record.
    write_pos_.store(produce_pos_, std::memory_order_release);
    // Changed only once the record is queued: a refused begin opens nothing and a refused end
    // leaves the segment open.
    if (kind == kind_begin)
        open_ = true;
    else if (kind == kind_end)
        open_ = false;
    return true;
}

bool StorageWorker::push_begin(std::string_view segment_path, std::string_view header,
                               const std::vector<FilePair> &copies, const std::vector<FilePair> &writes)
{
    const uint64_t bound = capacity_ - k_min_capacity;
    scratch_.clear();
    bool too_big = false;
    auto add_text = [&](std::string_view text) {
        // Testing the text alone first keeps the sum from overflowing. Once one text is too big,
        // later ones are skipped and the whole begin is refused.
        if (too_big || text.size() > bound || scratch_.size() + 4 + text.size() > bound) {
            too_big = true;
            return;
        }
        append_u32(scratch_, static_cast<uint32_t>(text.size()));
        scratch_.insert(scratch_.end(), text.begin(), text.end());
    };
    add_text(segment_path);
    add_text(header);
    if (!too_big && scratch_.size() + 8 <= bound) {
        // The counts precede the pairs because `handle_begin` sizes its lists from them. A path of
        // 20 bytes and a header of 100 take 24 + 104 bytes, and the counts bring that to 136.
        append_u32(scratch_, static_cast<uint32_t>(copies.size()));
        append_u32(scratch_, static_cast<uint32_t>(writes.size()));
    } else {
        too_big = true;
    }
    for (const FilePair &p : copies) {
        add_text(p.first);
        add_text(p.second);
    }
    for (const FilePair &p : writes) {
        add_text(p.first);
        add_text(p.second);
    }
    if (too_big) {
        set_state(status_invalid);
        return false;
    }
    // The payload is copied into the ring, so `scratch_` can be reused by the next begin.
    return push_record(kind_begin, scratch_.data(), scratch_.size());
}

bool StorageWorker::push_text(std::string_view text)
{
    return push_record(kind_text, text.data(), text.size());
}

bool StorageWorker::push_delete(std::string_view path)
{
    // Needs no open segment, and being queued in order it runs after the records pushed before it.
    return push_record(kind_delete, path.data(), path.size());
}

bool StorageWorker::push_end()
{
    return push_record(kind_end, nullptr, 0);
}

bool StorageWorker::push_checkpoint(const void *data, uint64_t length)
{
    return push_record(kind_checkpoint, data, length);
}

const char *StorageWorker::stop()
{
    // A repeated call skips the shutdown and just reports the state again.
    if (!stopped_) {
        stop_requested_.store(true, std::memory_order_release);
        // Joining waits until the thread has worked through the queue or given up. A worker whose
        // thread could not be started has nothing to join.
        if (thread_.joinable())
            thread_.join();
        // Whatever the thread did not reach is dropped.
        read_pos_.store(write_pos_.load(std::memory_order_acquire), std::memory_order_release);
        stopped_ = true;
    }
    uint32_t s = state_.load(std::memory_order_acquire);
    if (s == status_invalid)
        return "invalid or oversized replay write";
    if (s == status_failed)
        return "replay file write failed";
    return nullptr;
}

// --- Storage thread ---------------------------------------------------------------

bool StorageWorker::close_segment_files()
{
    // Both files are closed even if the first close fails. `fclose` writes out buffered bytes, so
    // its failure can mean lost data, and the pointer is unusable afterwards either way.
    bool ok = true;
    if (checkpoint_file_) {
        if (std::fclose(checkpoint_file_) != 0)
            ok = false;
        checkpoint_file_ = nullptr;
    }
    if (segment_file_) {
        if (std::fclose(segment_file_) != 0)
            ok = false;
        segment_file_ = nullptr;
    }
    return ok;
}

bool StorageWorker::write_ring_bytes(FILE *file, uint64_t pos, uint64_t length)
{
    // Writes straight from the ring without a copy. `run` advances the read position only after
    // the handler returns, so the producer cannot overwrite these bytes meanwhile.
    uint64_t first = std::min(length, capacity_ - pos);
    if (first && std::fwrite(ring_.get() + pos, 1, first, file) != first)
        return false;
    uint64_t rest = length - first;
    if (rest && std::fwrite(ring_.get(), 1, rest, file) != rest)
        return false;
    return true;
}

bool StorageWorker::handle_begin(uint64_t payload_pos, uint64_t length)
{
    // A begin may arrive without an end before it; the previous segment is closed here.
    if (!close_segment_files())
        return false;
    // The payload may wrap round the ring's end, and the reader needs it in one piece.
    std::vector<uint8_t> payload(length);
    ring_read(payload_pos, payload.data(), length);
    PayloadReader in{payload.data(), payload.size()};
    std::string path, header;
    uint32_t copy_count = 0, write_count = 0;
    if (!in.text(path) || !in.text(header) || !in.u32(copy_count) || !in.u32(write_count))
        return false;
    std::vector<FilePair> copies(copy_count), writes(write_count);
    for (FilePair &p : copies)
        if (!in.text(p.first) || !in.text(p.second))
            return false;
    for (FilePair &p : writes)
        if (!in.text(p.first) || !in.text(p.second))
            return false;

    segment_file_ = create_file(path);
    if (!segment_file_)
        return false;
    checkpoint_file_ = create_file(path + ".state");
    if (!checkpoint_file_)
        return false;
    // `setvbuf` has to come before any other operation on the stream, so the header is written
    // after it.
    std::setvbuf(segment_file_, segment_buffer_.data(), _IOFBF, segment_buffer_.size());
    std::setvbuf(checkpoint_file_, checkpoint_buffer_.data(), _IOFBF, checkpoint_buffer_.size());
    if (!header.empty() && std::fwrite(header.data(), 1, header.size(), segment_file_) != header.size())
        return false;
    // For a copy the first text is a source path, for a write it is the content itself; the second
    // is the destination in both.
    for (const FilePair &p : copies)
        if (!copy_sidecar(p.first, p.second))
            return false;
    for (const FilePair &p : writes)
        if (!write_text_file(p.first, p.second))
            return false;
    return true;
}

bool StorageWorker::handle_record(uint32_t kind, uint64_t payload_pos, uint64_t length)
{
    switch (kind) {
    case kind_begin:
        return handle_begin(payload_pos, length);
    case kind_text:
        // Text with no open segment file counts as a failure and ends the thread's work.
        return segment_file_ && write_ring_bytes(segment_file_, payload_pos, length);
    case kind_delete: {
        std::string path(length, '\0');
        ring_read(payload_pos, path.data(), length);
        return plat_file_remove(path.c_str());  // a missing file is no error
    }
    case kind_end:
        return close_segment_files();
    case kind_checkpoint:
        return checkpoint_file_ && write_ring_bytes(checkpoint_file_, payload_pos, length);
    default:
        return false;
    }
}

void StorageWorker::drain()
{
    uint64_t read = read_pos_.load(std::memory_order_relaxed);
    while (read != write_pos_.load(std::memory_order_acquire)) {
        uint64_t length = 0;
        // Only the length is needed to step over a record; nothing is carried out, deletes
        // included.
        ring_read(advance(read, 8), &length, 8);
        read = advance(read, k_head_bytes + length);
        read_pos_.store(read, std::memory_order_release);
    }
}

void StorageWorker::run()
{
    try {
        segment_buffer_.assign(k_stdio_buffer_bytes, 0);
        checkpoint_buffer_.assign(k_stdio_buffer_bytes, 0);
    } catch (...) {
        // No file is open yet, so reporting the failure and emptying the queue is all that is left
        // to do.
        set_state(status_failed);
        drain();
        return;
    }
    auto last_flush = std::chrono::steady_clock::now();
    bool flush_due = false;
    if (const char *delay = std::getenv("QUARN_DIAGNOSTICS_TEST_WRITER_START_DELAY_US")) {
        // Text that is not a number parses as 0 and causes no delay; "2000" waits 2 milliseconds.
        long long us = std::strtoll(delay, nullptr, 10);
        if (us > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(us));
    }

    bool failed = false;
    for (;;) {
        // Relaxed is enough, since no other thread moves this position while this one runs.
        uint64_t read = read_pos_.load(std::memory_order_relaxed);
        if (read == write_pos_.load(std::memory_order_acquire)) {
            // The producer publishes its last record before it asks for the stop.
            if (stop_requested_.load(std::memory_order_acquire) &&
                read == write_pos_.load(std::memory_order_acquire))
                break;
            std::this_thread::sleep_for(k_idle_sleep);
        } else {
            uint32_t kind = 0;
            uint64_t length = 0;
            ring_read(read, &kind, 4);
            ring_read(advance(read, 8), &length, 8);
            // The length is checked first because handlers allocate or read that many bytes.
            bool ok = length <= capacity_ - k_min_capacity && handle_record(kind, advance(read, k_head_bytes), length);
            // Advanced even when the record failed, so that `drain` starts at the next one.
            read_pos_.store(advance(read, k_head_bytes + length), std::memory_order_release);
            if (!ok) {
                failed = true;
                break;
            }
            flush_due = segment_file_ != nullptr;
        }
        // Also reached on idle rounds, so the tail of a burst is flushed without waiting for
        // another record.
        if (flush_due && std::chrono::steady_clock::now() - last_flush >= k_flush_spacing) {
            bool ok = true;
            if (checkpoint_file_ && std::fflush(checkpoint_file_) != 0)
                ok = false;
            if (segment_file_ && std::fflush(segment_file_) != 0)
                ok = false;
            if (!ok) {
                failed = true;
                break;
            }
            last_flush = std::chrono::steady_clock::now();
            flush_due = false;
        }
    }
    if (failed) {
        // Set before draining, so that the producer stops adding records while the rest is
        // skipped.
        set_state(status_failed);
        drain();
    }
    // Closes a segment that was still open at the stop or the failure.
    if (!close_segment_files())
        set_state(status_failed);
    // The streams use these buffers until they are closed, so they are released last.
    segment_buffer_ = {};
    checkpoint_buffer_ = {};
}

}  // namespace quarn::diagnostics

// The link's pipe: connecting to the companion, the ring of outgoing lines and
// the write pump that drains it without ever blocking, reconnecting every 2 s
// while the companion is away, reading incoming lines, and the game module's
// own messages.
#include "runtime/achievements_internal.h"

#include "platform/clock.h"
#include "platform/session_pipe.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

// Carries messages between the game and the companion through one global state. Outgoing messages
// become text lines in a ring, and the write pump moves them into the pipe as far as it takes
// bytes, so a slow or absent companion costs the game no waiting during a frame. Incoming bytes
// are collected into lines and handed to the rules. ql_ach_init must come first, ql_ach_frame then
// drives reading, writing and the rules once a frame, and ql_ach_shutdown flushes briefly and
// frees everything. The lock covers the pipe and the ring, and is not held while a received line
// is handled.
QlAchLink ql_ach = [] {
    QlAchLink link{};
    link.pipe = -1;
    return link;
}();

namespace {

constexpr uint64_t k_reconnect_ms = 2000;

uint64_t now_ms()
{
    return plat_now_ns() / 1000000u;
}

void copy_text(char *out, size_t size, const char *text)
{
    // A null text becomes an empty one, and a text that is too long is cut to fit with its
    // terminator.
    std::snprintf(out, size, "%s", text ? text : "");
}

// The socket path a session name stands for: a name that is already a path is
// used unchanged, a bare name lives in the user's own runtime folder.
bool pipe_path(char *out, size_t size)
{
    // snprintf returns the length it wanted, so a result of `size` or more means the path was cut;
    // it is refused instead of connecting to a wrong path.
    if (ql_ach.pipe_name[0] == '/')
        return std::snprintf(out, size, "%s", ql_ach.pipe_name) < int(size);
    char folder[512];
    if (!plat_pipe_folder(folder, sizeof folder))
        return false;
    return std::snprintf(out, size, "%s/%s", folder, ql_ach.pipe_name) < int(size);
}

// Drops the connection but keeps the queued lines. With head_written back at 0, a line that was
// half sent goes out again from its first byte on the next connection, and a half received line is
// forgotten. Call it under the lock.
void close_pipe()
{
    plat_pipe_close(ql_ach.pipe);
    ql_ach.pipe = -1;
    ql_ach.head_written = 0;
    ql_ach.receive_len = 0;
    ql_ach.receive_discarding = false;
}

// Returns a malloc'd line that the ring will own, or null when memory is short. It is built here
// and not passed to ql_ach_send, which would put it behind the queued lines and take the lock
// again.
char *hello_line()
{
    cJSON *m = ql_ach_message("hello");
    if (!m)
        return nullptr;
    cJSON_AddNumberToObject(m, "sdk", 1);
    cJSON_AddStringToObject(m, "console", ql_ach.console);
    cJSON_AddBoolToObject(m, "memory", ql_ach.reader != nullptr);
    if (ql_ach.game_id[0])
        cJSON_AddStringToObject(m, "game", ql_ach.game_id);
    if (ql_ach.version[0])
        cJSON_AddStringToObject(m, "version", ql_ach.version);
    char *text = cJSON_PrintUnformatted(m);
    cJSON_Delete(m);
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    // Two bytes more than the text: the newline that ends the message and the terminator that the
    // write pump's strlen needs.
    char *line = static_cast<char *>(std::malloc(n + 2));
    if (line) {
        std::memcpy(line, text, n);
        line[n] = '\n';
        line[n + 1] = 0;
    }
    cJSON_free(text);
    return line;
}

// The hello goes in front of every queued line. A full ring gives up its
// newest line for it: the companion cannot read anything before its hello.
void queue_hello_front()
{
    char *line = hello_line();
    if (!line)
        return;
    if (ql_ach.count == k_ach_ring_slots) {
        const unsigned last = (ql_ach.head + ql_ach.count - 1) % k_ach_ring_slots;
        std::free(ql_ach.ring[last]);
        ql_ach.ring[last] = nullptr;
        ql_ach.count--;
    }
    // Steps the head back one slot, adding the ring size first so that the unsigned value cannot
    // go below zero: head 0 becomes 4095.
    ql_ach.head = (ql_ach.head + k_ach_ring_slots - 1) % k_ach_ring_slots;
    ql_ach.ring[ql_ach.head] = line;
    ql_ach.count++;
    // The head is now a different line, so nothing of it has been written yet.
    ql_ach.head_written = 0;
}

// One connection attempt (under the lock). A refused companion is reported
// once until some companion is accepted again.
int try_open()
{
    char path[512];
    if (!pipe_path(path, sizeof path))
        return PLAT_PIPE_FAILED;
    char why[256];
    int fd = -1;
    const int r = plat_pipe_connect(path, &fd, why, sizeof why);
    if (r == PLAT_PIPE_OK) {
        ql_ach.pipe = fd;
        // Accepting a companion arms the message again for a later refusal.
        ql_ach.refusal_reported = false;
    } else if (r == PLAT_PIPE_REFUSED && !ql_ach.refusal_reported) {
        std::fprintf(stderr, "[Quarn Achievements] refused the companion at %s: %s\n", path, why);
        ql_ach.refusal_reported = true;
    }
    return r;
}

// Drains the ring into the pipe as far as it takes bytes (under the lock).
void write_pump()
{
    // Only a named companion is tried again; in test mode or without a session the name is empty
    // and the pump does nothing.
    if (ql_ach.pipe_name[0] && ql_ach.pipe < 0) {
        const uint64_t now = now_ms();
        if (now < ql_ach.next_reconnect_ms)
            return;
        // Set before the attempt, so a failed one also waits the full 2 s and frames in between do
        // not try to connect.
        ql_ach.next_reconnect_ms = now + k_reconnect_ms;
        if (try_open() != PLAT_PIPE_OK)
            return;
        // A new connection starts with clean read and write positions, and the hello goes in
        // before the loop below sends older lines.
        ql_ach.head_written = 0;
        ql_ach.receive_len = 0;
        ql_ach.receive_discarding = false;
        ql_ach.last_presence[0] = 0;  // the new companion hears the presence again
        queue_hello_front();
    }
    while (ql_ach.count > 0 && ql_ach.pipe >= 0) {
        char *line = ql_ach.ring[ql_ach.head];
        const size_t len = std::strlen(line);
        const long n = plat_pipe_write(ql_ach.pipe, line + ql_ach.head_written, len - ql_ach.head_written);
        if (n < 0) {
            close_pipe();
            return;
        }
        // The pipe may take only part of a line. If it takes 60 bytes of 100, head_written is 60
        // and the next pump offers the last 40; a write of 0 bytes simply leaves the line for
        // later.
        ql_ach.head_written += size_t(n);
        if (ql_ach.head_written < len)
            return;  // the rest on the next pump
        std::free(line);
        // Emptied slots are kept null because ql_ach_shutdown frees every slot of the ring.
        ql_ach.ring[ql_ach.head] = nullptr;
        ql_ach.head = (ql_ach.head + 1) % k_ach_ring_slots;
        ql_ach.count--;
        ql_ach.head_written = 0;
    }
}

// Types that only matter to a companion listening now.
bool transient(const char *type)
{
    static const char *const kinds[] = {"progress", "presence", "mem", "lboard_start", "lboard_cancel",
                                        "list_ok"};
    // A message without a type counts as transient and is not kept for a later companion.
    if (!type)
        return true;
    for (const char *k : kinds)
        if (std::strcmp(type, k) == 0)
            return true;
    return false;
}

// Appends received bytes and handles every complete line. A line longer than
// the receive buffer is dropped whole, with a message, up to its newline.
void take_bytes(const char *p, size_t n)
{
    while (n > 0) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', n));
        const size_t part = nl ? size_t(nl - p) : n;
        // The newline is consumed but not stored: of "ab\ncd" the first round stores 2 bytes and
        // uses 3, the second keeps "cd" for the next read.
        const size_t used = nl ? part + 1 : part;
        if (ql_ach.receive_discarding) {
            if (nl)
                ql_ach.receive_discarding = false;
        } else if (ql_ach.receive_len + part > k_ach_receive_size) {
            std::fprintf(stderr, "[Quarn Achievements] dropped a received line longer than %zu bytes\n",
                         k_ach_receive_size);
            ql_ach.receive_len = 0;
            // If the newline is already in these bytes, the long line is over and the next one is
            // read normally; otherwise the rest is skipped until a newline comes.
            ql_ach.receive_discarding = nl == nullptr;
        } else {
            std::memcpy(ql_ach.receive + ql_ach.receive_len, p, part);
            ql_ach.receive_len += part;
            if (nl) {
                const size_t len = ql_ach.receive_len;
                // Emptied before the handler runs, so the next bytes start a new line. The handler
                // gets a length because the buffer has no terminator.
                ql_ach.receive_len = 0;
                ql_ach_handle_line(ql_ach.receive, len);
            }
        }
        p += used;
        n -= used;
    }
}

void receive_pending()
{
    static char chunk[k_ach_read_chunk];
    while (ql_ach.pipe >= 0 && ql_ach.receive) {
        plat_mutex_lock(&ql_ach.lock);
        // The pipe is checked again now that the lock is held. A negative result means the
        // connection is gone; 0 means nothing is waiting and ends the loop for this frame.
        long n = ql_ach.pipe >= 0 ? plat_pipe_read(ql_ach.pipe, chunk, sizeof chunk) : 0;
        if (n < 0)
            close_pipe();
        // Released before take_bytes, because handling a line can answer through ql_ach_send,
        // which takes the same lock.
        plat_mutex_unlock(&ql_ach.lock);
        if (n <= 0)
            return;
        take_bytes(chunk, size_t(n));
    }
}

}  // namespace

// The caller owns the result and normally passes it on to ql_ach_send, which frees it.
cJSON *ql_ach_message(const char *type)
{
    cJSON *m = cJSON_CreateObject();
    if (m && !cJSON_AddStringToObject(m, "t", type)) {
        cJSON_Delete(m);
        return nullptr;
    }
    return m;
}

// Call it before ql_ach_init: the names are sent only in the hello, so a later change reaches the
// companion at the next connection.
void ql_ach_set_game(const char *game_id, const char *version)
{
    copy_text(ql_ach.game_id, sizeof ql_ach.game_id, game_id);
    copy_text(ql_ach.version, sizeof ql_ach.version, version);
}

// Returns whether a companion is connected now. False is no error: with a session name and a
// receive buffer the write pump goes on trying. A second call changes nothing and only reports the
// connection.
bool ql_ach_init(const char *console, QlAchMemoryReader reader, void *user)
{
    const char *name = std::getenv("QL_SESSION");
    // The lock is made even when there is no companion, since ql_ach_frame takes it in any case.
    // It outlives ql_ach_shutdown and is not made twice.
    if (!ql_ach.lock_ready) {
        plat_mutex_init(&ql_ach.lock);
        ql_ach.lock_ready = true;
    }
    if (ql_ach.initialised)
        return ql_ach.pipe >= 0;
    ql_ach.reader = reader;
    ql_ach.reader_user = user;
    ql_ach.initialised = true;
    ql_ach.pipe = -1;
    copy_text(ql_ach.console, sizeof ql_ach.console, console);
    ql_ach_rules_reset();
    if (!name || !name[0]) {
        ql_ach_test_start();
        return false;
    }
    ql_ach.receive = static_cast<char *>(std::malloc(k_ach_receive_size));
    if (!ql_ach.receive)
        return false;
    ql_ach.receive_len = 0;
    ql_ach.receive_discarding = false;
    // The name turns on sending and reconnecting. It is set only after the receive buffer exists,
    // so without that buffer messages are dropped and no connection is tried.
    copy_text(ql_ach.pipe_name, sizeof ql_ach.pipe_name, name);
    plat_mutex_lock(&ql_ach.lock);
    // Only a busy companion is worth waiting for. Each of the first three rounds can wait about a
    // second, so start-up may take some 3 s; any other failure leaves the loop and hands over to
    // the 2 s reconnect.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int r = try_open();
        if (r == PLAT_PIPE_OK) {
            queue_hello_front();
            write_pump();
            break;
        }
        if (r != PLAT_PIPE_BUSY || attempt == 3) {
            ql_ach.next_reconnect_ms = now_ms() + k_reconnect_ms;
            break;
        }
        // A busy companion gets up to a second before the next try.
        for (int waited = 0; waited < 1000 && try_open() == PLAT_PIPE_BUSY; waited += 10)
            plat_sleep_ns(10000000u);
        if (ql_ach.pipe >= 0) {
            queue_hello_front();
            write_pump();
            break;
        }
    }
    const bool connected = ql_ach.pipe >= 0;
    plat_mutex_unlock(&ql_ach.lock);
    return connected;
}

void ql_ach_send(cJSON *message)
{
    if (!message)
        return;
    // Test mode comes before the check of the name, because it runs without a companion and would
    // otherwise lose its messages.
    if (ql_ach.test_mode) {
        ql_ach_test_report(message);
        cJSON_Delete(message);
        return;
    }
    if (!ql_ach.pipe_name[0]) {
        cJSON_Delete(message);
        return;
    }
    const cJSON *t = cJSON_GetObjectItemCaseSensitive(message, "t");
    const char *type = cJSON_IsString(t) ? t->valuestring : nullptr;
    const bool drop_when_away = transient(type);
    char *text = cJSON_PrintUnformatted(message);
    cJSON_Delete(message);
    if (!text)
        return;
    const size_t n = std::strlen(text);
    char *line = static_cast<char *>(std::malloc(n + 2));
    if (line) {
        std::memcpy(line, text, n);
        line[n] = '\n';
        line[n + 1] = 0;
    }
    cJSON_free(text);
    if (!line)
        return;
    plat_mutex_lock(&ql_ach.lock);
    // A full ring drops the new line and keeps the older ones. Lasting messages, such as an
    // unlock, are queued while the companion is away.
    if ((drop_when_away && ql_ach.pipe < 0) || ql_ach.count == k_ach_ring_slots) {
        std::free(line);
    } else {
        // The first free slot lies `count` places after the head: with head 4095 and count 2 it is
        // slot 1.
        ql_ach.ring[(ql_ach.head + ql_ach.count) % k_ach_ring_slots] = line;
        ql_ach.count++;
    }
    write_pump();
    plat_mutex_unlock(&ql_ach.lock);
}

void ql_ach_frame()
{
    if (!ql_ach.initialised)
        return;
    // Counted before anything else, so messages sent during this frame carry its number.
    ql_ach.frame += 1;
    // Reading comes before the rules, so a list that arrives now is already evaluated in this
    // frame.
    receive_pending();
    plat_mutex_lock(&ql_ach.lock);
    write_pump();
    plat_mutex_unlock(&ql_ach.lock);
    ql_ach_rules_frame();
}

void ql_ach_event(const char *name)
{
    if (!ql_ach.initialised || !name)
        return;
    cJSON *m = ql_ach_message("event");
    if (!m)
        return;
    cJSON_AddStringToObject(m, "name", name);
    cJSON_AddNumberToObject(m, "frame", double(ql_ach.frame));
    ql_ach_send(m);
}

void ql_ach_leaderboard(unsigned id, int value)
{
    if (!ql_ach.initialised)
        return;
    cJSON *m = ql_ach_message("lboard");
    if (!m)
        return;
    cJSON_AddNumberToObject(m, "id", id);
    cJSON_AddNumberToObject(m, "value", value);
    cJSON_AddNumberToObject(m, "frame", double(ql_ach.frame));
    ql_ach_send(m);
}

void ql_ach_presence(const char *text)
{
    // Repeated texts are not sent. The stored copy holds at most 255 characters, so two longer
    // texts that differ only after that count as the same.
    if (!ql_ach.initialised || !text || std::strncmp(text, ql_ach.last_presence, 255) == 0)
        return;
    copy_text(ql_ach.last_presence, sizeof ql_ach.last_presence, text);
    cJSON *m = ql_ach_message("presence");
    if (!m)
        return;
    cJSON_AddStringToObject(m, "text", ql_ach.last_presence);
    ql_ach_send(m);
}

void ql_ach_casual(const char *reason)
{
    if (!ql_ach.initialised)
        return;
    cJSON *m = ql_ach_message("casual");
    if (!m)
        return;
    cJSON_AddStringToObject(m, "reason", reason ? reason : "");
    ql_ach_send(m);
}

void ql_ach_save_loaded()
{
    if (!ql_ach.initialised)
        return;
    cJSON *m = ql_ach_message("save_loaded");
    if (!m)
        return;
    cJSON_AddNumberToObject(m, "frame", double(ql_ach.frame));
    ql_ach_send(m);
}

// Flushes for at most about 250 ms, then frees what is left. The lock stays usable, so ql_ach_init
// can be called again later.
void ql_ach_shutdown()
{
    if (!ql_ach.lock_ready)
        return;
    const uint64_t start = now_ms();
    plat_mutex_lock(&ql_ach.lock);
    for (;;) {
        write_pump();
        if (ql_ach.count == 0 || ql_ach.pipe < 0 || now_ms() - start >= 250)
            break;
        // The lock is let go during the 5 ms sleep, so others can take it while the pipe drains.
        plat_mutex_unlock(&ql_ach.lock);
        plat_sleep_ns(5000000u);
        plat_mutex_lock(&ql_ach.lock);
    }
    plat_pipe_close(ql_ach.pipe);
    ql_ach.pipe = -1;
    for (unsigned i = 0; i < k_ach_ring_slots; ++i) {
        std::free(ql_ach.ring[i]);
        ql_ach.ring[i] = nullptr;
    }
    ql_ach.head = ql_ach.count = 0;
    ql_ach.head_written = 0;
    // Without a name, ql_ach_send drops messages and the pump no longer reconnects.
    ql_ach.pipe_name[0] = 0;
    ql_ach.next_reconnect_ms = 0;
    ql_ach.refusal_reported = false;
    plat_mutex_unlock(&ql_ach.lock);
    ql_ach_rules_free();
    std::free(ql_ach.receive);
    ql_ach.receive = nullptr;
    ql_ach.receive_len = 0;
    ql_ach.receive_discarding = false;
    ql_ach_test_stop();
    ql_ach.initialised = false;
}

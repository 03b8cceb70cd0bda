// The link's rules: the companion's definitions activated in the rcheevos
// runtime, evaluated once a frame against game memory through the memory
// reader, and the incoming messages ("list", "peek"; others are ignored).
#include "runtime/achievements_internal.h"

#include <cjson/cJSON.h>
#include <rcheevos/rc_runtime.h>
#include <rcheevos/rc_runtime_types.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Turns the companion's definitions into active rules and reports what they do. A received line is
// parsed and, if it is a list, replaces the whole rules runtime; if it is a peek, it is answered
// with memory bytes. Once a frame the rules are evaluated, their events become messages through
// ql_ach_send, and the presence text is renewed at this interval, counted in frames. The active
// counts and the presence flag in the shared link state decide whether there is anything to
// evaluate, so they must follow each activation and deactivation.
constexpr uint64_t k_presence_interval = 300;

// A JSON number as a 32-bit id; false for anything else.
bool json_id(const cJSON *item, uint32_t *out)
{
    // The range is checked before the cast, since converting a double that does not fit is
    // undefined in C++. A fraction is cut off: 7.9 becomes id 7.
    if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble) || item->valuedouble < 0 ||
        item->valuedouble > 4294967295.0)
        return false;
    *out = uint32_t(item->valuedouble);
    return true;
}

// The rcheevos peek: little-endian bytes through the link's memory reader.
unsigned peek(unsigned address, unsigned num_bytes, void *)
{
    // Bytes the reader did not deliver count as zero: a read of 2 that yields 0x34 and 0x12 gives
    // 0x1234, and one that yields only 0x34 gives 0x0034.
    uint8_t bytes[4] = {};
    if (!ql_ach.reader || num_bytes == 0 || num_bytes > 4)
        return 0;
    uint32_t got = ql_ach.reader(address, bytes, num_bytes, ql_ach.reader_user);
    if (got > num_bytes)
        got = num_bytes;
    unsigned value = 0;
    for (uint32_t i = 0; i < got; ++i)
        value |= unsigned(bytes[i]) << (8 * i);
    return value;
}

// Tells the companion that a definition was refused or disabled. `key` says what kind of id
// follows, and null leaves the id out, as for the rich presence, which has none.
void send_broken(const char *key, uint32_t id, const char *why)
{
    cJSON *m = ql_ach_message("broken");
    if (!m)
        return;
    if (key)
        cJSON_AddNumberToObject(m, key, id);
    if (why)
        cJSON_AddStringToObject(m, "why", why);
    ql_ach_send(m);
}

void send_id_frame(const char *type, uint32_t id, const int *value)
{
    cJSON *m = ql_ach_message(type);
    if (!m)
        return;
    cJSON_AddNumberToObject(m, "id", id);
    // Null means that the event has no value, which keeps it apart from a score of 0.
    if (value)
        cJSON_AddNumberToObject(m, "value", *value);
    cJSON_AddNumberToObject(m, "frame", double(ql_ach.frame));
    ql_ach_send(m);
}

// Achievements that triggered during a frame; deactivated after it, so the
// runtime's own list never changes while it walks it.
std::vector<uint32_t> g_triggered;

// Runs inside rc_runtime_do_frame, so it only sends messages and notes unlocked ids;
// ql_ach_rules_frame changes the runtime afterwards.
void on_event(const rc_runtime_event_t *e)
{
    switch (e->type) {
    case RC_RUNTIME_EVENT_ACHIEVEMENT_TRIGGERED:
        send_id_frame("unlock", e->id, nullptr);
        g_triggered.push_back(e->id);
        break;
    case RC_RUNTIME_EVENT_LBOARD_STARTED:
        send_id_frame("lboard_start", e->id, nullptr);
        break;
    case RC_RUNTIME_EVENT_LBOARD_CANCELED:
        send_id_frame("lboard_cancel", e->id, nullptr);
        break;
    case RC_RUNTIME_EVENT_LBOARD_TRIGGERED:
        send_id_frame("lboard", e->id, &e->value);
        break;
    case RC_RUNTIME_EVENT_ACHIEVEMENT_DISABLED:
        send_broken("id", e->id, nullptr);
        break;
    case RC_RUNTIME_EVENT_LBOARD_DISABLED:
        send_broken("board", e->id, nullptr);
        break;
    case RC_RUNTIME_EVENT_ACHIEVEMENT_PROGRESS_UPDATED: {
        unsigned value = 0, target = 0;
        // The event itself is not used for the progress numbers; they are asked from the runtime.
        // A target of 0 means there is nothing measured to show.
        if (rc_runtime_get_achievement_measured(ql_ach.rules, e->id, &value, &target) && target != 0) {
            cJSON *m = ql_ach_message("progress");
            if (!m)
                break;
            cJSON_AddNumberToObject(m, "id", e->id);
            cJSON_AddNumberToObject(m, "value", value);
            cJSON_AddNumberToObject(m, "target", target);
            ql_ach_send(m);
        }
        break;
    }
    default:
        break;
    }
}

bool in_list(const cJSON *ids, uint32_t id)
{
    const cJSON *item;
    // A missing or empty list runs no rounds, so nothing counts as unlocked then.
    cJSON_ArrayForEach(item, ids)
    {
        uint32_t other;
        if (json_id(item, &other) && other == id)
            return true;
    }
    return false;
}

const char *nonempty_string(const cJSON *object, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(object, key);
    // Absent, of another type and empty all give null, so callers need one test. The text belongs
    // to the message and lives only as long as it.
    return cJSON_IsString(v) && v->valuestring && v->valuestring[0] ? v->valuestring : nullptr;
}

void handle_peek(const cJSON *msg)
{
    if (!ql_ach.reader)
        return;
    const cJSON *address = cJSON_GetObjectItemCaseSensitive(msg, "address");
    const cJSON *size = cJSON_GetObjectItemCaseSensitive(msg, "size");
    const cJSON *seq = cJSON_GetObjectItemCaseSensitive(msg, "seq");
    uint32_t count = 16;
    // Without a size 16 bytes are read. A negative size or one above 256 becomes 256, the size of
    // `bytes`.
    if (cJSON_IsNumber(size))
        count = (size->valuedouble < 0 || size->valuedouble > 256) ? 256 : uint32_t(size->valuedouble);
    uint8_t bytes[256];
    uint32_t got = 0;
    uint32_t at;
    // With an invalid address `got` stays 0 and the answer still goes out with an empty hex text,
    // so the companion is not left waiting for its `seq`.
    if (json_id(address, &at)) {
        got = ql_ach.reader(at, bytes, count, ql_ach.reader_user);
        if (got > count)
            got = count;  // a reader that claims more than it was asked for is not believed
    }
    char hex[2 * 256 + 1];
    // Each byte takes two digits, and the terminator snprintf adds is overwritten by the next
    // pair. 256 bytes fill 512 characters, plus the last terminator.
    for (uint32_t i = 0; i < got; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    hex[2 * got] = 0;
    cJSON *m = ql_ach_message("mem");
    if (!m)
        return;
    if (cJSON_IsNumber(seq))
        cJSON_AddNumberToObject(m, "seq", seq->valuedouble);
    cJSON_AddStringToObject(m, "hex", hex);
    ql_ach_send(m);
}

}  // namespace

void ql_ach_rules_free()
{
    if (ql_ach.rules) {
        // Destroy releases what the runtime holds; the struct itself was allocated by
        // ql_ach_rules_reset and is freed separately.
        rc_runtime_destroy(ql_ach.rules);
        std::free(ql_ach.rules);
        ql_ach.rules = nullptr;
    }
}

void ql_ach_rules_reset()
{
    ql_ach_rules_free();
    ql_ach.rules = static_cast<rc_runtime_t *>(std::malloc(sizeof(rc_runtime_t)));
    // If memory is short the rules stay null, and both ql_ach_handle_list and ql_ach_rules_frame
    // then return early.
    if (ql_ach.rules)
        rc_runtime_init(ql_ach.rules);
    ql_ach.active_achievements = 0;
    ql_ach.active_boards = 0;
    ql_ach.presence_active = false;
    // Forgetting the last text makes the next presence go out even if it is the same as before.
    ql_ach.last_presence[0] = 0;
}

// A list replaces all earlier definitions and does not add to them. A bad entry is reported or
// skipped and the others still load, so `list_ok` carries the counts that really became active.
void ql_ach_handle_list(const cJSON *list)
{
    ql_ach_rules_reset();
    if (!ql_ach.rules)
        return;
    const cJSON *unlocked = cJSON_GetObjectItemCaseSensitive(list, "unlocked");
    const cJSON *entry;
    cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(list, "achievements"))
    {
        uint32_t id;
        const char *trigger = nonempty_string(entry, "trigger");
        // Achievements the player already has are left out, so they cannot unlock again.
        if (!json_id(cJSON_GetObjectItemCaseSensitive(entry, "id"), &id) || !trigger || in_list(unlocked, id))
            continue;
        if (rc_runtime_activate_achievement(ql_ach.rules, id, trigger, nullptr, 0) != RC_OK)
            send_broken("id", id, "rule didn't parse");
        else
            ql_ach.active_achievements++;
    }
    cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(list, "leaderboards"))
    {
        uint32_t id;
        if (!json_id(cJSON_GetObjectItemCaseSensitive(entry, "id"), &id))
            continue;
        char *built = nullptr;
        const char *definition = nonempty_string(entry, "mem");
        if (!definition) {
            const char *parts[4];
            const char *keys[4] = {"start", "cancel", "submit", "value"};
            bool all = true;
            for (int k = 0; k < 4; ++k) {
                const cJSON *v = cJSON_GetObjectItemCaseSensitive(entry, keys[k]);
                // Once one part is missing `all` stays false, and the entry is skipped without a
                // `broken` message. Empty strings are accepted as parts.
                all = all && cJSON_IsString(v) && v->valuestring;
                parts[k] = all ? v->valuestring : nullptr;
            }
            if (!all)
                continue;
            // The first call only measures: it returns the length without the terminator, hence
            // the extra byte in the allocation.
            const int n = std::snprintf(nullptr, 0, "STA:%s::CAN:%s::SUB:%s::VAL:%s", parts[0], parts[1],
                                        parts[2], parts[3]);
            built = n >= 0 ? static_cast<char *>(std::malloc(size_t(n) + 1)) : nullptr;
            if (!built)
                continue;
            std::snprintf(built, size_t(n) + 1, "STA:%s::CAN:%s::SUB:%s::VAL:%s", parts[0], parts[1],
                          parts[2], parts[3]);
            definition = built;
        }
        // The length check must stand first: the || then keeps an over-long value term from
        // reaching the library's parser.
        if (!ql_ach_leaderboard_safe(definition) ||
            rc_runtime_activate_lboard(ql_ach.rules, id, definition, nullptr, 0) != RC_OK)
            send_broken("board", id, "leaderboard didn't parse");
        else
            ql_ach.active_boards++;
        // Null when the definition came from `mem`, which belongs to the message; free accepts
        // that.
        std::free(built);
    }
    if (const char *script = nonempty_string(list, "rich_presence")) {
        if (!ql_ach_presence_safe(script) ||
            rc_runtime_activate_richpresence(ql_ach.rules, script, nullptr, 0) != RC_OK)
            send_broken(nullptr, 0, "rich presence didn't parse");
        else
            ql_ach.presence_active = true;
    }
    cJSON *m = ql_ach_message("list_ok");
    if (!m)
        return;
    cJSON_AddNumberToObject(m, "rules", ql_ach.active_achievements);
    cJSON_AddNumberToObject(m, "boards", ql_ach.active_boards);
    cJSON_AddBoolToObject(m, "presence", ql_ach.presence_active);
    ql_ach_send(m);
}

void ql_ach_handle_line(const char *line, size_t len)
{
    // The line is not terminated, so its length must be given. Text that is not JSON is dropped
    // without an answer.
    cJSON *msg = cJSON_ParseWithLength(line, len);
    if (!msg)
        return;
    const cJSON *t = cJSON_GetObjectItemCaseSensitive(msg, "t");
    if (cJSON_IsObject(msg) && cJSON_IsString(t) && t->valuestring) {
        if (std::strcmp(t->valuestring, "list") == 0)
            ql_ach_handle_list(msg);
        else if (std::strcmp(t->valuestring, "peek") == 0)
            handle_peek(msg);
    }
    // Freed only after the handlers, which use strings inside the message.
    cJSON_Delete(msg);
}

void ql_ach_rules_frame()
{
    if (!ql_ach.rules || !ql_ach.reader)
        return;
    if (ql_ach.active_achievements > 0 || ql_ach.active_boards > 0 || ql_ach.presence_active) {
        // Holds the unlocks of one frame only; an id left from an earlier frame would be
        // deactivated and counted down twice.
        g_triggered.clear();
        rc_runtime_do_frame(ql_ach.rules, on_event, peek, nullptr, nullptr);
        for (uint32_t id : g_triggered) {
            // Takes the achievement out after its first unlock, so the message is sent once, and
            // keeps the count in step.
            rc_runtime_deactivate_achievement(ql_ach.rules, id);
            ql_ach.active_achievements--;
        }
    }
    // Counted from the last check, not from the list: if the rules become active at frame 1000 and
    // no check was made before, the text is read at once and next at frame 1300.
    if (ql_ach.presence_active && ql_ach.frame - ql_ach.last_presence_frame >= k_presence_interval) {
        ql_ach.last_presence_frame = ql_ach.frame;
        char text[256];
        text[0] = 0;
        rc_runtime_get_richpresence(ql_ach.rules, text, sizeof text, peek, nullptr, nullptr);
        text[255] = 0;
        // The stored text is shared with ql_ach_presence, so a text the game module has just sent
        // is not sent again from here.
        if (text[0] && std::strcmp(text, ql_ach.last_presence) != 0) {
            std::memcpy(ql_ach.last_presence, text, sizeof text);
            cJSON *m = ql_ach_message("presence");
            if (m) {
                cJSON_AddStringToObject(m, "text", text);
                ql_ach_send(m);
            }
        }
    }
}

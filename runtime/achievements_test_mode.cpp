// The link's test mode: with no companion named and QL_ACH_TEST set, every
// message the game sends becomes a readable line on standard error and in a
// log file, so a tester can check the game's events against a list of their own.
#include "runtime/achievements_internal.h"

#include <cjson/cJSON.h>

#include "platform/files.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Largest test list accepted, in bytes: one short of 4 MiB. It is the limit handed to
// plat_read_regular_file.
constexpr long k_list_max = 4194303;

// Returns null for a missing key and for a value of another type alike, so callers need one check.
// The text belongs to the cJSON tree and lives as long as the tree does.
const char *string_of(const cJSON *object, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(v) && v->valuestring ? v->valuestring : nullptr;
}

// `out` is written only on success, so a caller's default survives a missing or non-numeric key.
bool number_of(const cJSON *object, const char *key, double *out)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsNumber(v))
        return false;
    *out = v->valuedouble;
    return true;
}

// Ids and values print as integers.
long long integer_of(const cJSON *object, const char *key)
{
    double d = 0;
    // The bounds sit just inside the signed 64-bit range, because converting a double outside it
    // is undefined. The negated test also turns away NaN, which fails both comparisons. A missing,
    // non-numeric or out-of-range value gives 0, and a fraction is cut toward zero: 12.9 becomes
    // 12.
    if (!number_of(object, key, &d) || !(d > -9.2e18 && d < 9.2e18))
        return 0;
    return (long long)d;
}

unsigned id_of(const cJSON *object, const char *key)
{
    return unsigned(integer_of(object, key));
}

// The test list's entry whose `key` matches: a string for "event", an id for "id".
const cJSON *list_entry(const char *key, const char *text, unsigned id)
{
    const cJSON *entry;
    // With no list loaded the lookup yields null and the loop runs zero times, so the result is
    // null. When entries share a key, the first one wins.
    cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(ql_ach.test_list, "achievements"))
    {
        if (text) {
            const char *e = string_of(entry, key);
            // The number check comes first because id_of gives 0 for an absent key; without it, a
            // search for id 0 would match an entry that has no id.
            if (e && std::strcmp(e, text) == 0)
                return entry;
        } else if (cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(entry, key)) && id_of(entry, key) == id) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

void ql_ach_test_line(const char *format, ...)
{
    // Longer text is cut to 699 characters plus the terminating zero.
    char line[700];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::fprintf(stderr, "[Quarn Achievements] %s\n", line);
    // The log can be null when it couldn't be opened; standard error still gets the line.
    if (ql_ach.test_log) {
        std::fprintf(ql_ach.test_log, "%s\n", line);
        // Flushed line by line, so what was logged before a crash is already out of the stdio
        // buffer.
        std::fflush(ql_ach.test_log);
    }
}

void ql_ach_test_start()
{
    // Cleared before the early return, so a failure from an earlier start doesn't carry over.
    ql_ach.test_list_failed = false;
    const char *mode = std::getenv("QL_ACH_TEST");
    // Unset, empty and "0" all leave test mode off, and no log file is opened.
    if (!mode || !mode[0] || std::strcmp(mode, "0") == 0)
        return;
    ql_ach.test_mode = true;
    const char *log = std::getenv("QL_ACH_TEST_LOG");
    // Written as every file the program replaces: a link another user planted under the
    // name is not followed.
    ql_ach.test_log = plat_file_fopen_write(log && log[0] ? log : "ql_achievements_test.log", PLAT_OPEN_REPLACE, 0666,
                                            nullptr, 0);
    ql_ach_test_line("Test Mode: no launcher, every unlock is written here (console \"%s\", %s)",
                     ql_ach.console, ql_ach.reader ? "reads memory" : "no memory reader");
    // "1" means test mode without a list: events are printed as they come. Any other value is
    // taken as the path of the list file.
    if (std::strcmp(mode, "1") == 0)
        return;
    std::vector<uint8_t> text;
    char why[256];
    PlatReadResult r = plat_read_regular_file(mode, k_list_max, text, why, sizeof why);
    // An empty file is a successful read, so the reason shown below has to be written here.
    if (r == PLAT_READ_OK && text.empty())
        std::snprintf(why, sizeof why, "the file is empty");
    // The length is passed because the bytes in the vector have no terminating zero.
    cJSON *list = r == PLAT_READ_OK && !text.empty()
                      ? cJSON_ParseWithLength(reinterpret_cast<const char *>(text.data()), text.size())
                      : nullptr;
    // Test mode stays on after a bad list: test_list remains unset, and events are reported
    // unchecked as with "1".
    if (!list) {
        // The tester asked for this list: the run ends non-zero (ql_ach_test_failed).
        ql_ach.test_list_failed = true;
        if (r != PLAT_READ_OK || text.empty())
            ql_ach_test_line("PROBLEM: couldn't read the list at %s: %s", mode, why);
        else
            ql_ach_test_line("PROBLEM: couldn't read the list at %s (not valid JSON)", mode);
        return;
    }
    // ql_ach owns the parsed tree from here; ql_ach_test_stop frees it.
    ql_ach.test_list = list;
    ql_ach_handle_list(list);
    ql_ach_test_line("List: %d achievements, memory rules running: %d, leaderboards: %d",
                     cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(list, "achievements")),
                     ql_ach.active_achievements, ql_ach.active_boards);
}

// Picks the line to print by the message's "t" string. A message without one, or with a type not
// handled here, prints nothing.
void ql_ach_test_report(const cJSON *m)
{
    const char *type = string_of(m, "t");
    if (!type)
        return;
    if (std::strcmp(type, "event") == 0) {
        const char *name = string_of(m, "name");
        if (!name)
            return;
        const char *earlier = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(m, "earlier"))
                                  ? " (already had it: kept, never Ranked)"
                                  : "";
        // Without a list there is nothing to check the name against, so the bare event is shown.
        if (!ql_ach.test_list) {
            ql_ach_test_line("Event \"%s\"%s", name, earlier);
            return;
        }
        const cJSON *entry = list_entry("event", name, 0);
        if (!entry) {
            ql_ach_test_line("PROBLEM: event \"%s\" isn't on your list, so it unlocks nothing. Check the "
                             "spelling.",
                             name);
            return;
        }
        const char *title = string_of(entry, "title");
        ql_ach_test_line("Unlocked #%u \"%s\" from event \"%s\"%s", id_of(entry, "id"), title ? title : "",
                         name, earlier);
    } else if (std::strcmp(type, "unlock") == 0) {
        const unsigned id = id_of(m, "id");
        // The entry only supplies a title. An id the list lacks, or no list at all, still prints
        // the unlock, with an empty title.
        const cJSON *entry = list_entry("id", nullptr, id);
        const char *title = entry ? string_of(entry, "title") : nullptr;
        ql_ach_test_line("Unlocked #%u \"%s\" from a memory rule", id, title ? title : "");
    } else if (std::strcmp(type, "progress") == 0) {
        ql_ach_test_line("Progress on #%u: %d of %d", id_of(m, "id"), int(integer_of(m, "value")),
                         int(integer_of(m, "target")));
    } else if (std::strcmp(type, "lboard") == 0) {
        ql_ach_test_line("Leaderboard #%u: %d", id_of(m, "id"), int(integer_of(m, "value")));
    } else if (std::strcmp(type, "lboard_start") == 0 || std::strcmp(type, "lboard_cancel") == 0) {
        // Both names start with the seven characters of "lboard_", so index 7 is the first letter
        // that differs: 's' for start, 'c' for cancel.
        ql_ach_test_line("Leaderboard #%u %s", id_of(m, "id"),
                         type[7] == 's' ? "attempt started" : "attempt ended with no result");
    } else if (std::strcmp(type, "presence") == 0) {
        const char *text = string_of(m, "text");
        ql_ach_test_line("Now playing: %s", text ? text : "");
    } else if (std::strcmp(type, "save_loaded") == 0) {
        ql_ach_test_line("Save loaded: unlocks in the next few seconds count as Casual");
    } else if (std::strcmp(type, "casual") == 0) {
        const char *reason = string_of(m, "reason");
        ql_ach_test_line("From now on unlocks count as Casual (%s)", reason ? reason : "");
    } else if (std::strcmp(type, "broken") == 0) {
        const char *why = string_of(m, "why");
        double board;
        // Only the presence of a numeric "board" matters here: it decides whether the line names a
        // leaderboard or an achievement, and the number itself is read again through id_of.
        const bool is_board = number_of(m, "board", &board);
        ql_ach_test_line("PROBLEM: %s #%u: %s", is_board ? "leaderboard" : "achievement",
                         is_board ? id_of(m, "board") : id_of(m, "id"),
                         why ? why : "it reads memory this game doesn't have");
    }
}

// Still answers correctly after ql_ach_test_stop, which leaves this flag alone; the next
// ql_ach_test_start resets it.
bool ql_ach_test_failed()
{
    return ql_ach.test_list_failed;
}

void ql_ach_test_stop()
{
    // The last line goes out before the log is closed, so it reaches the file too.
    if (ql_ach.test_mode)
        ql_ach_test_line("Test Mode: game closed");
    // cJSON_Delete accepts null, so a run without a list needs no check. Clearing both pointers
    // afterwards lets a second stop pass harmlessly.
    cJSON_Delete(ql_ach.test_list);
    ql_ach.test_list = nullptr;
    if (ql_ach.test_log)
        std::fclose(ql_ach.test_log);
    ql_ach.test_log = nullptr;
    ql_ach.test_mode = false;
}

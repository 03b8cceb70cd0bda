// The moderation list. The file is replaced whole on every change, and no id or
// label that could break its line format (a line feed, a section bracket, an '='
// in an id) is ever stored.
#include "launcher/services/moderation.h"

#include "launcher/model/model.h"
#include "launcher/model/text_util.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps account ids and their states in a fixed array and mirrors them in an ini file.
// qui_moderation_load fills the array and sets the path; until it has run, qui_moderation_set
// changes only the memory copy, because saving is refused. A set edits the array and then writes
// the list out from scratch, while the query functions scan memory and do not touch the disk.
// Removal reorders the array, so an index is good only until the next set or load.
QuiModerationEntry entries[QUI_MODERATION_MAX];
// Entries 0 to entry_count - 1 are live; a slot above that may still hold the bytes of a removed
// entry.
int entry_count = 0;
char file_path[1024] = "";
// Set even when there is no file to read, so qui_moderation_save does not refuse the first change
// after that.
bool loaded = false;

// Each line starts with '#', which the loader skips. A save writes this text anew, so comments
// added by hand are lost.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

int find(const char *id)
{
    if (!id || !*id)
        return -1;
    for (int i = 0; i < entry_count; ++i)
        if (strcmp(entries[i].account_id, id) == 0)
            return i;
    return -1;
}

bool line_safe(const char *text) { return !strpbrk(text, "\r\n[]"); }

} // namespace

// Works in place and may return a pointer past the start of text, so keep the original pointer
// where it is still needed.
char *qui_moderation_trim(char *text)
{
    if (!text)
        return text;
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t n = strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = '\0';
    return text;
}

void qui_moderation_load(const char *folder)
{
    entry_count = 0;
    memset(entries, 0, sizeof entries);
    loaded = true;
    const char *base = folder && *folder ? folder : ".";
    // snprintf returns the length it wanted, so 1024 or more means a cut path. Clearing it makes
    // saving fail rather than write to a wrong name.
    if (snprintf(file_path, sizeof file_path, "%s/moderation.ini", base) >= static_cast<int>(sizeof file_path)) {
        file_path[0] = '\0';
        return;
    }
    FILE *f = plat_open_regular_file(file_path, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0);
    if (!f)
        return;
    int section = 0; // 0 none or unknown, else the state its entries get
    char line[512];
    while (entry_count < QUI_MODERATION_MAX && fgets(line, sizeof line, f)) {
        const size_t len = strlen(line);
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            // The rest of an overlong line is dropped, not read as a line of its own.
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {
            }
        }
        char *t = qui_moderation_trim(line);
        if (!*t || *t == '#' || *t == ';')
            continue;
        if (*t == '[') {
            section = strcmp(t, "[ignored]") == 0   ? QUI_MODERATION_IGNORED
                      : strcmp(t, "[blocked]") == 0 ? QUI_MODERATION_BLOCKED
                                                    : 0;
            continue;
        }
        if (!section)
            continue;
        // Only the first '=' splits: "abc = x=y" gives the id abc and the label x=y.
        char *eq = strchr(t, '=');
        const char *label = "";
        if (eq) {
            *eq = '\0';
            label = qui_moderation_trim(eq + 1);
        }
        const char *id = qui_moderation_trim(t);
        // An id of 40 or more characters is dropped, since a cut id could match a different
        // account.
        if (!*id || strlen(id) >= sizeof entries[0].account_id)
            continue;
        QuiModerationEntry &e = entries[entry_count++];
        qui_copy_into(e.account_id, id);
        qui_copy_into(e.label, label);
        e.state = section;
    }
    fclose(f);
}

int qui_moderation_save()
{
    if (!loaded || !file_path[0])
        return -1;
    std::string text = kHeader;
    static const struct {
        const char *name;
        int state;
    } sections[] = {{"ignored", QUI_MODERATION_IGNORED}, {"blocked", QUI_MODERATION_BLOCKED}};
    // One pass per state puts its entries under a single heading, so the order in the file can
    // differ from the order in memory.
    for (const auto &s : sections) {
        bool any = false;
        for (int i = 0; i < entry_count; ++i) {
            if (entries[i].state != s.state)
                continue;
            if (!any)
                text += std::string("\n[") + s.name + "]\n";
            any = true;
            text += std::string(entries[i].account_id) + " = " + entries[i].label + "\n";
        }
    }
    char err[256];
    return plat_file_rewrite(file_path, QUI_TEXT_FILE_MAX, text.data(), text.size(), err, sizeof err) ? 0 : -1;
}

void qui_moderation_set(const char *id, const char *label, int state)
{
    if (!id || !*id)
        return;
    // An id is the start of its line: nothing in it may end the line, open a
    // section or end the key.
    if (!line_safe(id) || strchr(id, '='))
        return;
    // A label that would break its line is not stored; the entry is kept all the same.
    const bool label_ok = label && *label && line_safe(label);
    const int i = find(id);
    if (state != 0) {
        if (i >= 0) {
            entries[i].state = state;
            if (label_ok)
                qui_copy_into(entries[i].label, label);
        } else {
            if (entry_count >= QUI_MODERATION_MAX)
                return;
            QuiModerationEntry &e = entries[entry_count++];
            // The slot may hold a removed entry, and without the wipe its label would survive when
            // no usable label comes in.
            memset(&e, 0, sizeof e);
            qui_copy_into(e.account_id, id);
            if (label_ok)
                qui_copy_into(e.label, label);
            e.state = state;
        }
    } else {
        if (i < 0)
            return;
        // The last entry fills the gap: removing A from A, B, C leaves C, B.
        entries[i] = entries[entry_count - 1];
        --entry_count;
    }
    // The result is dropped: when saving fails, the change still holds in memory.
    qui_moderation_save();
}

int qui_moderation_count() { return entry_count; }

bool qui_moderation_get(int index, char *id_out, size_t id_size, char *label_out, size_t label_size, int *state_out)
{
    if (index < 0 || index >= entry_count)
        return false;
    if (id_out && id_size)
        snprintf(id_out, id_size, "%s", entries[index].account_id);
    if (label_out && label_size)
        snprintf(label_out, label_size, "%s", entries[index].label);
    if (state_out)
        *state_out = entries[index].state;
    return true;
}

int qui_moderation_state(const char *id)
{
    const int i = find(id);
    return i < 0 ? 0 : entries[i].state;
}

bool qui_moderation_is_blocked(const char *id) { return qui_moderation_state(id) == QUI_MODERATION_BLOCKED; }

bool qui_moderation_is_listed(const char *id) { return qui_moderation_state(id) != 0; }

// Joins the blocked ids with ';' and returns the full length without the terminator, even when the
// buffer is too small. The ids ab and cde need 6 characters and a 7-byte buffer; with 6 bytes the
// buffer gets ab and the result is still 6.
size_t qui_moderation_blocked_ids(char *buffer, size_t size)
{
    if (buffer && size)
        buffer[0] = '\0';
    size_t needed = 0, used = 0;
    bool full = false;
    for (int i = 0; i < entry_count; ++i) {
        if (entries[i].state != QUI_MODERATION_BLOCKED)
            continue;
        const size_t sep = needed ? 1 : 0;
        const size_t len = strlen(entries[i].account_id);
        needed += sep + len;
        // Once an id does not fit, later shorter ones are skipped too, so the buffer holds the
        // leading ids, none of them cut.
        if (full || !buffer || used + sep + len + 1 > size) {
            full = true;
            continue;
        }
        if (sep)
            buffer[used++] = ';';
        memcpy(buffer + used, entries[i].account_id, len + 1);
        used += len;
    }
    return needed;
}

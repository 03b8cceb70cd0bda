// The settings menu model: sections and folders from the rows' paths, the
// cursor and its navigation, value changes through the host's callbacks, the
// press-twice confirmations, toasts, text entry and the notice.
#include "launcher/shell/menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Used in two ways: rows without a section are grouped under this name, and a row that spells out
// "Settings" lands in the same section.
const char k_default_section[] = "Settings";

// Host strings may be null, so comparisons and copies go through here instead of passing null on
// to the C string functions.
const char *text_or_empty(const char *s)
{
    return s ? s : "";
}

// The row's path with the empty path read as "Settings"; null for a hidden
// path (leading '/') or one with an empty component.
const char *row_path(const QuiMenuItem *item)
{
    const char *p = item->section;
    if (!p || !*p)
        return k_default_section;
    if (p[0] == '/')
        return nullptr;
    // Both "Video//HDR" and "Video/" are rejected here, so folder names cut from an accepted path
    // have at least one character. Reading c[1] stays inside the string because c[0] is not the
    // terminator.
    for (const char *c = p; *c; c++)
        if (c[0] == '/' && (c[1] == '/' || c[1] == '\0'))
            return nullptr;
    return p;
}

// Text longer than the buffer is cut and still terminated; null becomes an empty string.
void copy_cut(char *out, size_t size, const char *text)
{
    std::snprintf(out, size, "%s", text_or_empty(text));
}

// The prefix rows of the current place start with: the section, then '/'
// and the folder path when a folder is open.
bool current_prefix(const QuiMenu *m, char *out, size_t size)
{
    // Fails when there is no section to stand in, for example when each row has a hidden path. The
    // row walk then reports 0 rows.
    if (m->section < 0 || size_t(m->section) >= m->section_count)
        return false;
    if (m->depth > 0)
        std::snprintf(out, size, "%s/%s", m->sections[m->section], m->folder);
    else
        std::snprintf(out, size, "%s", m->sections[m->section]);
    return true;
}

// The name points into the item's own section string, so it must be used together with length and
// lives only as long as the host's array.
struct Row {
    const QuiMenuItem *item; // null for a folder row
    const char *name;        // folder name (not terminated)
    size_t length;
};

// The folder component an item contributes below `prefix`, or none.
bool folder_below(const char *path, const char *prefix, size_t plen, const char **name, size_t *length)
{
    // Once the first plen characters match, path[plen] is at worst the terminator. With prefix
    // "Video", the path "Video/HDR/Tone" gives "HDR" with length 3, while "VideoX" fails on the
    // 'X'.
    if (std::strncmp(path, prefix, plen) != 0 || path[plen] != '/')
        return false;
    const char *start = path + plen + 1;
    const char *end = std::strchr(start, '/');
    *name = start;
    *length = end ? size_t(end - start) : std::strlen(start);
    return true;
}

// Walks the visible rows: returns their count, and fills *found with row
// `want` when it exists.
int walk_rows(const QuiMenu *m, int want, Row *found)
{
    // Nothing about the rows is cached: each call derives them again from the item array and the
    // current section and folder. A row index therefore means something only until either of those
    // changes.
    char prefix[256];
    if (!current_prefix(m, prefix, sizeof prefix))
        return 0;
    const size_t plen = std::strlen(prefix);
    int count = 0;
    for (uint64_t i = 0; i < m->desc.item_count; i++) {
        const QuiMenuItem *item = &m->desc.items[i];
        const char *path = row_path(item);
        if (!path)
            continue;
        Row row = {};
        // An exact match is an item of this place, a longer path contributes a folder, and
        // anything else belongs elsewhere.
        if (std::strcmp(path, prefix) == 0) {
            row.item = item;
        } else if (folder_below(path, prefix, plen, &row.name, &row.length)) {
            // Each folder is listed once, at the place of its first item.
            bool seen = false;
            // Searches the earlier items for the same folder. With the prefix "A", items at "A",
            // "A/B", "A/C" and "A/B" make three rows: the item, folder B and folder C.
            for (uint64_t j = 0; j < i && !seen; j++) {
                const char *other = row_path(&m->desc.items[j]);
                const char *name;
                size_t length;
                seen = other && folder_below(other, prefix, plen, &name, &length) && length == row.length &&
                       std::strncmp(name, row.name, length) == 0;
            }
            if (seen)
                continue;
        } else {
            continue;
        }
        // The walk goes on after the match, so the result is the full count, and callers detect a
        // missing row by index >= count. A want of -1 matches nothing and only counts.
        if (count == want && found)
            *found = row;
        count++;
    }
    return count;
}

void end_text_entry(QuiMenu *m)
{
    m->text_active = 0;
}

// The flag changes before the callback runs, so a host that asks qui_menu_is_open from on_open
// gets the new state.
void set_open(QuiMenu *m, bool open)
{
    m->open = open ? 1 : 0;
    if (m->desc.on_open)
        m->desc.on_open(m->desc.user, open ? 1 : 0);
}

const char *confirmation_of(const QuiMenu *m, const QuiMenuItem *item)
{
    // The confirm array runs parallel to built_items, so the item's position is its pointer's
    // distance from the start. Rows outside that array, and menus without a built list, have no
    // confirmation.
    if (!m->confirm || !m->built_items || item < m->built_items || item >= m->built_items + m->desc.item_count)
        return nullptr;
    return m->confirm[item - m->built_items];
}

bool same_key(const QuiMenuItem *a, const QuiMenuItem *b)
{
    return std::strcmp(text_or_empty(a->key), text_or_empty(b->key)) == 0;
}

// After a change the host took. A toast the host gave while taking it (what else the
// change switched, why it came out otherwise) says more than "Saved" and stays.
void stored(QuiMenu *m, uint32_t toasts_before)
{
    // The serial is compared rather than the text, so a host toast counts even when it repeats the
    // wording already on screen.
    if (m->toast_serial == toasts_before) {
        qui_menu_toast_for(m, "Saved", 90);
        // Must follow qui_menu_toast_for, which resets the tone to plain.
        m->toast_tone = QUI_MENU_TONE_GOOD;
    }
    // A stored change also drops a waiting confirmation, so the action asked about before it needs
    // two presses again.
    m->pending = nullptr;
    if (m->desc.on_saved)
        m->desc.on_saved(m->desc.user);
}

// The new value of a value row stepped by `step` from v, or v for no change. The
// arithmetic is wide: limits and values may span the whole 64-bit range.
int64_t stepped_value(const QuiMenuItem *item, int64_t v, int step, int repeat, bool *change)
{
    *change = false;
    // A step of 0 counts as forward.
    const int d = step < 0 ? -1 : 1;
    if (item->kind == QUI_MENU_TOGGLE) {
        // A held key must not flip the switch back and forth, so only the first press counts.
        if (repeat)
            return v;
        *change = true;
        return v == 0 ? 1 : 0;
    }
    if (item->kind == QUI_MENU_CHOICE) {
        // With no explicit count, min 0 and max 3 give 4 choices. The 128-bit type keeps max - min
        // + 1 from overflowing when the limits span the whole 64-bit range.
        const __int128 n = item->choice_count ? __int128(item->choice_count) : __int128(item->max) - item->min + 1;
        if (n <= 0)
            return v;
        __int128 next;
        if (item->choice_values) {
            __int128 at = -1;
            // If a value is listed twice, the first position is used.
            for (__int128 i = 0; i < n && at < 0; i++)
                if (item->choice_values[size_t(i)] == v)
                    at = i;
            // A value outside the list goes to the second value forward, the last backward.
            next = at >= 0 ? item->choice_values[size_t((at + n + d) % n)] : item->choice_values[size_t((n + d) % n)];
        } else {
            // C++'s % keeps the sign of its left side, so n is added and the remainder taken
            // again. With min 0, n 3 and a stored -5, a forward step gives -1 after the first %
            // and 2 after the second.
            const __int128 offset = ((__int128(v) - item->min + n + d) % n + n) % n;
            next = item->min + offset;
        }
        *change = true;
        return int64_t(next);
    }
    const __int128 s = item->step > 0 ? item->step : 1;
    __int128 next = step < 0 ? __int128(v) - s : __int128(v) + s;
    // Clamping makes the last step shorter: with max 100 and step 30, 90 goes to 100, not 120. A
    // stored 250 stepped down becomes 220 and then 100. At a limit the result equals v, which
    // qui_menu_activate treats as nothing to store.
    if (next < item->min)
        next = item->min;
    if (next > item->max)
        next = item->max;
    *change = true;
    return int64_t(next);
}

void move_in_sections(QuiMenu *m, int d)
{
    const int n = int(m->section_count);
    if (n <= 0) {
        m->section = 0;
        return;
    }
    int s = m->section < 0 || m->section >= n ? 0 : m->section;
    // Adding n keeps the sum from going negative: from section 0 of 3, up gives (0 - 1 + 3) % 3 =
    // 2, the last one.
    m->section = (s + d + n) % n;
}

void move_in_rows(QuiMenu *m, int d)
{
    const int n = qui_menu_row_count(m);
    if (n <= 0)
        return;
    // The host can't be relied on to keep the row count steady against a stored cursor, so an
    // index outside the present rows starts from 0.
    const int start = m->row < 0 || m->row >= n ? 0 : m->row;
    // Wraps past both ends and tries each row once, the starting row last. If no row is
    // selectable, the cursor stays where it is.
    for (int k = 1; k <= n; k++) {
        const int r = ((start + d * k) % n + n) % n;
        if (qui_menu_row_selectable(m, r)) {
            m->row = r;
            return;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

QuiMenu *qui_menu_create(const QuiMenuSpec *spec)
{
    if (!spec || !spec->items || spec->item_count == 0)
        return nullptr;
    QuiMenu *m = static_cast<QuiMenu *>(std::calloc(1, sizeof(QuiMenu)));
    if (!m)
        return nullptr;
    // A shallow copy: the item array and the strings still belong to the host and must outlive the
    // menu. The zeroed allocation leaves the menu closed, in the first section, with no folder,
    // toast or notice.
    m->desc = *spec;
    m->dim = 150.0f / 255.0f;
    m->opacity = 1.0f;
    // Sections in the order of the first item that names them.
    m->sections = static_cast<char **>(std::calloc(size_t(spec->item_count), sizeof(char *)));
    if (!m->sections) {
        std::free(m);
        return nullptr;
    }
    for (uint64_t i = 0; i < spec->item_count; i++) {
        const char *path = row_path(&spec->items[i]);
        if (!path)
            continue;
        const char *slash = std::strchr(path, '/');
        const size_t len = slash ? size_t(slash - path) : std::strlen(path);
        bool known = false;
        // Both length and characters are compared because the section part of the path is not
        // terminated; otherwise "Vid" would match "Video".
        for (size_t s = 0; s < m->section_count && !known; s++)
            known = std::strlen(m->sections[s]) == len && std::strncmp(m->sections[s], path, len) == 0;
        if (known)
            continue;
        char *name = static_cast<char *>(std::malloc(len + 1));
        if (!name)
            continue; // a section whose name cannot be kept is left out
        std::memcpy(name, path, len);
        name[len] = '\0';
        // The array has one slot per item and an item adds at most one section, so this index
        // cannot run past it.
        m->sections[m->section_count++] = name;
    }
    return m;
}

void qui_menu_destroy(QuiMenu *m)
{
    if (!m)
        return;
    // An open menu reports its closing through on_open while it is still whole, so the host's user
    // pointer must still be valid here.
    if (m->open)
        set_open(m, false);
    for (size_t s = 0; s < m->section_count; s++)
        std::free(m->sections[s]);
    std::free(m->sections);
    // These stay null in a menu from plain qui_menu_create, and free accepts null.
    std::free(m->built_items);
    std::free(m->view_labels);
    std::free(m->view_values);
    std::free(m->confirm);
    std::free(m);
}

// ---------------------------------------------------------------------------
// Open and close

void qui_menu_open(QuiMenu *m)
{
    if (!m)
        return;
    // The section is kept, so reopening returns to the one last used, with the cursor in the
    // sections list. Calling this on an open menu resets the place but does not call on_open
    // again.
    m->in_items = 0;
    m->row = 0;
    m->folder[0] = '\0';
    m->depth = 0;
    if (!m->open)
        set_open(m, true);
}

int qui_menu_close(QuiMenu *m)
{
    if (!m)
        return 0;
    end_text_entry(m);
    // The prompt goes together with the pending row, so reopening the menu cannot complete an old
    // confirmation. Other toasts keep running after the close.
    if (m->pending) {
        m->pending = nullptr;
        qui_menu_toast_for(m, "", 0);
    }
    if (m->open) {
        m->in_items = 0;
        m->folder[0] = '\0';
        m->depth = 0;
        set_open(m, false);
    }
    return 0;
}

int qui_menu_is_open(const QuiMenu *m)
{
    return m && m->open ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Rows

int qui_menu_row_at(const QuiMenu *m, int index, const QuiMenuItem **item, const char **folder_name,
                    size_t *name_length)
{
    if (!m)
        return 0;
    if (index < 0)
        return walk_rows(m, -1, nullptr);
    Row row = {};
    // walk_rows returns the total, so an index at or beyond it was never filled into row.
    if (index >= walk_rows(m, index, &row))
        return -1;
    if (item)
        *item = row.item;
    // An item row yields a null name and a folder row a null item, which is how callers tell them
    // apart.
    if (folder_name)
        *folder_name = row.item ? nullptr : row.name;
    if (name_length)
        *name_length = row.item ? 0 : row.length;
    return index;
}

int qui_menu_row_count(const QuiMenu *m)
{
    return m ? walk_rows(m, -1, nullptr) : 0;
}

const QuiMenuItem *qui_menu_row_info(const QuiMenu *m, int index, char *name_out, size_t name_size)
{
    if (name_out && name_size)
        name_out[0] = '\0';
    const QuiMenuItem *item = nullptr;
    const char *name = nullptr;
    size_t length = 0;
    // Null is returned for a folder row and for a missing row alike; only the folder leaves a name
    // in name_out.
    if (!m || qui_menu_row_at(m, index, &item, &name, &length) < 0)
        return nullptr;
    if (!item && name_out && name_size)
        std::snprintf(name_out, name_size, "%.*s", int(length), name);
    return item;
}

int qui_menu_item_value(const QuiMenu *m, const QuiMenuItem *item, int64_t *out)
{
    if (!m || !item || !m->desc.get_value)
        return 0;
    return m->desc.get_value(m->desc.user, item, out) ? 1 : 0;
}

int qui_menu_item_refusal(const QuiMenu *m, const QuiMenuItem *item, char *value, size_t value_size, char *why,
                          size_t why_size)
{
    char scratch_value[QUI_MENU_TEXT_SIZE], scratch_why[QUI_MENU_NOTICE_BODY_SIZE];
    if (!value || value_size == 0)
        value = scratch_value, value_size = sizeof scratch_value;
    if (!why || why_size == 0)
        why = scratch_why, why_size = sizeof scratch_why;
    value[0] = '\0';
    why[0] = '\0';
    // The buffers are emptied again on a 0 result because the callback may have written into them
    // before deciding.
    if (!m || !item || !m->desc.get_refusal || !m->desc.get_refusal(m->desc.user, item, value, value_size, why,
                                                                    why_size)) {
        value[0] = '\0';
        why[0] = '\0';
        return 0;
    }
    // Guards against a callback that fills the buffer to its last byte without a terminator.
    value[value_size - 1] = '\0';
    why[why_size - 1] = '\0';
    return 1;
}

int qui_menu_row_enabled(const QuiMenu *m, const QuiMenuItem *item)
{
    if (!m || !item)
        return 0;
    if (std::strcmp(text_or_empty(item->key), "display.window_scale") == 0) {
        // A window size means nothing while the output is fullscreen.
        for (uint64_t i = 0; i < m->desc.item_count; i++) {
            const QuiMenuItem *other = &m->desc.items[i];
            if (std::strcmp(text_or_empty(other->key), "display.fullscreen") != 0)
                continue;
            int64_t v = 0;
            if (qui_menu_item_value(m, other, &v) && v != 0)
                return 0;
            // Only the first fullscreen row is asked, whichever section it is in. If its value
            // cannot be read, the decision falls to the host's is_enabled below.
            break;
        }
    }
    return !m->desc.is_enabled || m->desc.is_enabled(m->desc.user, item) ? 1 : 0;
}

int qui_menu_row_selectable(const QuiMenu *m, int index)
{
    if (!m)
        return 0;
    const QuiMenuItem *item = nullptr;
    if (qui_menu_row_at(m, index, &item, nullptr, nullptr) < 0)
        return 0;
    // Without the flag, the cursor may rest on disabled rows, and qui_menu_activate refuses them
    // instead. Folder rows can be selected in either case.
    if (!(m->desc.nav_flags & 1u) || !item)
        return 1;
    return qui_menu_row_enabled(m, item);
}

void qui_menu_select_first_row(QuiMenu *m)
{
    if (!m)
        return;
    const int n = qui_menu_row_count(m);
    // Row 0 remains the cursor when no row is selectable.
    m->row = 0;
    for (int r = 0; r < n; r++)
        if (qui_menu_row_selectable(m, r)) {
            m->row = r;
            return;
        }
}

void qui_menu_select_section(QuiMenu *m, int index)
{
    if (!m || index < 0 || size_t(index) >= m->section_count)
        return;
    m->section = index;
    m->in_items = 1;
    // The folder must be cleared before the first row is chosen, since the rows are worked out
    // from the section and folder.
    m->folder[0] = '\0';
    m->depth = 0;
    qui_menu_select_first_row(m);
}

int qui_menu_enter_folder(QuiMenu *m, const char *name, size_t length)
{
    // The depth limit also keeps the write to folder_rows within its array.
    if (!m || !name || m->depth >= QUI_MENU_MAX_DEPTH)
        return 0;
    const size_t have = std::strlen(m->folder);
    // In folder "A" at depth 1, entering "HDR" needs 1 + 1 + 3 = 5 characters for "A/HDR". The
    // total must stay below the buffer size to leave room for the terminator.
    const size_t need = have + (m->depth > 0 ? 1 : 0) + length;
    if (need >= QUI_MENU_FOLDER_SIZE)
        return 0;
    // Saved before the cursor moves, so qui_menu_folder_up can put it back on this folder's row.
    m->folder_rows[m->depth] = m->row;
    if (m->depth > 0)
        m->folder[have] = '/';
    std::memcpy(m->folder + have + (m->depth > 0 ? 1 : 0), name, length);
    m->folder[need] = '\0';
    m->depth += 1;
    m->in_items = 1;
    qui_menu_select_first_row(m);
    return 1;
}

void qui_menu_folder_up(QuiMenu *m)
{
    if (!m || m->depth <= 0)
        return;
    // Cuts the last component: "A/B" becomes "A", and a path without a slash becomes empty, which
    // is the section itself.
    char *slash = std::strrchr(m->folder, '/');
    if (slash)
        *slash = '\0';
    else
        m->folder[0] = '\0';
    m->depth -= 1;
    m->row = m->folder_rows[m->depth];
}

void qui_menu_leave_items(QuiMenu *m)
{
    if (!m)
        return;
    m->in_items = 0;
    m->row = 0;
    m->folder[0] = '\0';
    m->depth = 0;
}

void qui_menu_breadcrumb(const QuiMenu *m, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    char prefix[256];
    if (!m || !current_prefix(m, prefix, sizeof prefix))
        return;
    size_t n = 0;
    // One pass writes at most three characters, so requiring five free bytes always leaves room
    // for the terminator. A long path is cut short; "Video/HDR" reads "Video > HDR".
    for (const char *c = prefix; *c && size - n >= 5; c++) {
        if (*c == '/') {
            std::memcpy(out + n, " > ", 3);
            n += 3;
        } else {
            out[n++] = *c;
        }
    }
    out[n] = '\0';
}

int qui_menu_item_text(const QuiMenu *m, const QuiMenuItem *item, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    if (!m || !item || !m->desc.get_text)
        return 0;
    // On failure the buffer is emptied, so text the host wrote only in part is not shown.
    if (!m->desc.get_text(m->desc.user, item, out, size)) {
        out[0] = '\0';
        out[size - 1] = '\0';
        return 0;
    }
    out[size - 1] = '\0';
    return 1;
}

int qui_menu_commit_text(QuiMenu *m, const QuiMenuItem *item, const char *text)
{
    if (!m || !item || !text || !m->desc.set_text)
        return 0;
    // Taken before the callback so that stored() can tell whether the host gave its own toast
    // meanwhile. A refused text changes nothing in the model and calls no on_saved.
    const uint32_t toasts = m->toast_serial;
    if (!m->desc.set_text(m->desc.user, item, text))
        return 0;
    stored(m, toasts);
    return 1;
}

// ---------------------------------------------------------------------------
// Toasts and the notice

void qui_menu_toast_for(QuiMenu *m, const char *text, uint32_t frames)
{
    if (!m)
        return;
    copy_cut(m->toast, sizeof m->toast, text);
    // Counts empty toasts too, so a host that clears the toast during a change also suppresses
    // "Saved".
    m->toast_serial++;
    m->toast_frames = m->toast[0] ? frames : 0;
    m->toast_fraction = 0.0f;
    m->toast_tone = QUI_MENU_TONE_PLAIN;
}

void qui_menu_toast(QuiMenu *m, const char *text)
{
    qui_menu_toast_tone(m, text, QUI_MENU_TONE_PLAIN);
}

void qui_menu_toast_tone(QuiMenu *m, const char *text, int32_t tone)
{
    if (!m)
        return;
    qui_menu_toast_for(m, text, 180);
    m->toast_tone = tone;
    // This toast replaces any confirmation prompt on screen, so the next press must ask again
    // rather than run the action. qui_menu_toast_for leaves pending alone because the prompt
    // itself is shown through it.
    m->pending = nullptr;
}

void qui_menu_toast_advance(QuiMenu *m, float seconds)
{
    if (!m || m->toast_frames == 0)
        return;
    const float frames = 60.0f * seconds;
    // Written as a negated test so that NaN is rejected along with zero and negative times.
    if (!(frames > 0.0f))
        return;
    // The fraction is carried so that short frames add up: at 144 Hz each call is worth about
    // 0.417 frames, and the third reaches 1.25, taking off one frame and keeping 0.25.
    const float sum = frames + m->toast_fraction;
    // Checked before the conversion, so a very long pause neither overflows the integer nor takes
    // the counter below zero.
    if (sum >= float(m->toast_frames)) {
        m->toast_frames = 0;
        m->toast_fraction = 0.0f;
        return;
    }
    const uint32_t whole = uint32_t(sum);
    m->toast_frames -= whole;
    m->toast_fraction = sum - float(whole);
}

void qui_menu_set_notice(QuiMenu *m, const char *title, const char *body)
{
    qui_menu_set_notice_tone(m, title, body, QUI_MENU_TONE_PLAIN);
}

void qui_menu_set_notice_tone(QuiMenu *m, const char *title, const char *body, int32_t tone)
{
    if (!m)
        return;
    // Null or empty texts for both title and body remove the notice, since qui_menu_has_notice
    // looks only at these buffers.
    copy_cut(m->notice_title, sizeof m->notice_title, title);
    copy_cut(m->notice_body, sizeof m->notice_body, body);
    m->notice_tone = tone;
}

int qui_menu_has_notice(const QuiMenu *m)
{
    return m && (m->notice_title[0] || m->notice_body[0]) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Input

void qui_menu_activate(QuiMenu *m, int step, int accept, int repeat)
{
    const QuiMenuItem *item = nullptr;
    const char *name = nullptr;
    size_t length = 0;
    if (qui_menu_row_at(m, m->row, &item, &name, &length) < 0)
        return;
    if (!item) {
        // Only a fresh Accept enters a folder; Left and Right do nothing on a folder row.
        if (accept && !repeat)
            qui_menu_enter_folder(m, name, length);
        return;
    }
    if (!qui_menu_row_enabled(m, item))
        return;
    if (item->kind == QUI_MENU_ACTION) {
        if (!accept || repeat || !m->desc.run_action)
            return;
        const char *confirm = confirmation_of(m, item);
        if (confirm) {
            // The first press shows the prompt and remembers the row. A second press runs the
            // action only while that toast still shows, at most 180 frames or 3 seconds, and only
            // on a row with the same key. Expiry rests on toast_frames, as pending itself is not
            // cleared when the time runs out.
            if (!m->pending || m->toast_frames == 0 || !same_key(m->pending, item)) {
                qui_menu_toast_for(m, confirm, 180);
                m->pending = item;
                return;
            }
            // Cleared before the action runs, so one that returns 0 has to be confirmed afresh.
            m->pending = nullptr;
        }
        // Unlike stored(), success shows "Done" even over a toast given by the action. On 0 the
        // model adds no toast, leaving the host's own in place.
        if (m->desc.run_action(m->desc.user, item)) {
            qui_menu_toast_for(m, "Done", 90);
            m->toast_tone = QUI_MENU_TONE_GOOD;
            m->pending = nullptr;
        }
        return;
    }
    if (item->kind == QUI_MENU_TEXT) {
        if (!accept || repeat)
            return;
        // Entry starts even if the text cannot be read, with an empty buffer. Nothing reaches the
        // host until qui_menu_commit_text.
        qui_menu_item_text(m, item, m->text, sizeof m->text);
        m->text_active = 1;
        return;
    }
    if (!m->desc.set_value || !m->desc.get_value)
        return;
    int64_t v = 0;
    if (!m->desc.get_value(m->desc.user, item, &v))
        return;
    bool change = false;
    const int64_t next = stepped_value(item, v, step, repeat, &change);
    // At a range limit, or with a single choice, the value stays the same, so the host is not
    // called and no "Saved" appears.
    if (!change || next == v)
        return;
    const uint32_t toasts = m->toast_serial;
    if (m->desc.set_value(m->desc.user, item, next, v))
        stored(m, toasts);
}

int qui_menu_input(QuiMenu *m, int action, int pressed, int repeat)
{
    if (!m)
        return 0;
    // While closed, only a fresh Menu press is taken; the 0 for everything else tells the caller
    // that the menu did not use it.
    if (!m->open) {
        if (action == QUI_MENU_INPUT_MENU && pressed && !repeat) {
            qui_menu_open(m);
            return 1;
        }
        return 0;
    }
    // Releases are reported as taken while the menu is open, but they trigger nothing.
    if (!pressed)
        return 1;
    switch (action) {
    case QUI_MENU_INPUT_MENU:
        if (!repeat)
            qui_menu_close(m);
        break;
    case QUI_MENU_INPUT_BACK:
        if (repeat)
            break;
        // Back goes up one level at a time: out of each folder, then from the rows to the sections
        // list, then out of the menu. Repeats are dropped above, so holding the key climbs only
        // one level.
        if (!m->in_items)
            qui_menu_close(m);
        else if (m->depth > 0)
            qui_menu_folder_up(m);
        else
            qui_menu_leave_items(m);
        break;
    case QUI_MENU_INPUT_UP:
    case QUI_MENU_INPUT_DOWN: {
        const int d = action == QUI_MENU_INPUT_UP ? -1 : 1;
        // Repeats are let through here, so holding Up or Down keeps scrolling.
        if (m->in_items)
            move_in_rows(m, d);
        else
            move_in_sections(m, d);
        break;
    }
    case QUI_MENU_INPUT_LEFT:
    case QUI_MENU_INPUT_RIGHT:
        // In the sections list Left and Right do nothing, yet still count as taken.
        if (m->in_items)
            qui_menu_activate(m, action == QUI_MENU_INPUT_LEFT ? -1 : 1, 0, repeat);
        break;
    case QUI_MENU_INPUT_ACCEPT:
        if (!m->in_items) {
            if (!repeat && m->section >= 0 && size_t(m->section) < m->section_count) {
                m->in_items = 1;
                m->folder[0] = '\0';
                m->depth = 0;
                qui_menu_select_first_row(m);
            }
        } else {
            // Accept passes step 1, so on toggles, choices and ranges it acts like Right.
            qui_menu_activate(m, 1, 1, repeat);
        }
        break;
    default:
        break;
    }
    return 1;
}

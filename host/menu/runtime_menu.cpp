// The in-game menu's rows and what each one reads, writes and does: the
// host's own rows, the disk drive, the shortcut bindings, the game's option
// rows, the installed mods, the Zapper and the system actions, over the menu
// library's standard rows. Every change goes into the settings record, is
// applied to the running window and saved.
#include "host/host.h"
#include "host/menu/menu_internal.h"

#include "launcher/pages/mods_page.h"
#include "launcher/shell/menu.h"
#include "machine/machine.h"
#include "mods/mod_provider.h"
#include "mods/provider_cascade.h"
#include "mods/quarn_mods.h"
#include "runtime/runtime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Builds one flat table of menu rows from the host's context, then answers the menu library's
// callbacks for them. host_menu_create copies the context, appends the rows, fills the changing
// labels and hands the table over; afterwards the library calls back with a row, and the row's key
// decides which setting, drive call, game hook or mod option is used. Rows hold pointers into the
// static buffers here, so these must stay in place while the menu lives, and one menu exists at a
// time. A mod row's key carries its index in host_mod_rows, which names the package, feature and
// option to ask the provider for.
RuntimeModRow host_mod_rows[HOST_MENU_MAX_MOD_ROWS];
// Rows in use, and also the bound that host_menu_mod_row checks a key's number against, so an
// entry must be filled in before this is raised.
int32_t host_mod_row_count;

namespace {

QuiMenuItem g_rows[HOST_MENU_MAX_ROWS];
int g_row_count;
QuiMenu *g_menu;
uint64_t g_quit_press; // ms of the last Quit press, 0 none
// A copy of the caller's context, all zero when none was given. The function pointers in it may be
// null and are tested before each call; what its other pointers refer to must outlive the menu.
HostMenuContext g_ctx;

// The drive's status and eject texts are rewritten in place by host_menu_refresh_texts. The rows
// in g_rows point at these buffers, so no row has to be rebuilt when the drive changes.
char g_drive_status[128];
char g_eject_label[48];
// Seventeen entries are "Empty" plus at most sixteen sides; host_menu_create cuts the side count
// to 16 to stay inside them.
char g_side_labels[17][24];
const char *g_side_label_ptrs[17];
int32_t g_side_values[17];
int g_side_count;
char g_shortcut_keys[HOST_SHORTCUT_COUNT][24];
char g_shortcut_labels[HOST_SHORTCUT_COUNT][96];

// The position is the stored value: index 0 is synthesis 0 and index 1 is synthesis 1. A new entry
// needs a wider maximum and count in its row and a wider check in host_menu_set_value.
const char *const k_synthesis[] = {"Legacy (default)", "Band-limited"};
// The order is shared with row_value and host_menu_set_value, which turn 0, 1 and 2 into the
// linear_filter and sharp_filter flags.
const char *const k_filters[] = {"Nearest", "Linear", "Sharp"};
const char k_binding_help[] = "Change bindings in the launcher's Controls page.";
const char k_pinned_help[] = "Change this mod in the launcher, then restart the game.";

// Copies the item, but the key, label, help and choice pointers inside it still refer to the
// caller's storage, which must therefore be static or owned by the game.
void append(const QuiMenuItem &item)
{
    // A full table drops the row without a word; the system rows come last.
    if (g_row_count < HOST_MENU_MAX_ROWS)
        g_rows[g_row_count++] = item;
}

QuiMenuItem make(const char *key, const char *section, const char *label, const char *help, int32_t kind,
                 int64_t min = 0, int64_t max = 0, int64_t step = 0)
{
    return QuiMenuItem{key, section, label, help, kind, min, max, step, nullptr, 0, nullptr};
}

// "a: b" cut to the buffer; the texts may be longer than it.
void join(char *out, size_t size, const char *a, const char *b)
{
    // The test n + 1 < size keeps one byte for the terminator: with size 6, "ab" and "cd" give
    // "ab: c". The size must be at least 1, because the terminator is written even when no text
    // fits.
    size_t n = 0;
    for (const char *part : {a, ": ", b})
        for (const char *c = part; *c && n + 1 < size; c++)
            out[n++] = *c;
    out[n] = '\0';
}

// A toast reads in the colour of its kind: a success as "Saved" does, a problem as a warning.
int32_t tone_of(bool ok)
{
    return ok ? QUI_MENU_TONE_GOOD : QUI_MENU_TONE_WARN;
}

bool starts(const char *key, const char *prefix)
{
    // A null key matches no prefix, so callers may pass a row's key unchecked.
    return key && std::strncmp(key, prefix, std::strlen(prefix)) == 0;
}

const QuarnModProvider *mods()
{
    return g_ctx.mods;
}

bool feature_at(int index, ModFeatureInfo *out)
{
    const QuarnModProvider *p = mods();
    // The record is cleared first, so a caller sees empty strings and not stale ones when the
    // provider lacks the call or has no such feature. The same holds for option_at.
    std::memset(out, 0, sizeof *out);
    return p && p->feature_info && p->feature_info(p->context, index, out) != 0;
}

bool option_at(const RuntimeModRow *r, int index, ModOptionInfo *out)
{
    // The row supplies the package and feature ids, so these must be set before the call, while
    // the option id is not needed yet. A false result is what ends the callers' walks over the
    // options.
    const QuarnModProvider *p = mods();
    std::memset(out, 0, sizeof *out);
    return p && p->option_info && p->option_info(p->context, r->package_id, r->feature_id, index, out) != 0;
}

bool read_drive(CycDiskStatus *status)
{
    // Cleared before the query, so that callers which ignore the result still read defined fields.
    // Without a clock the query is made for time 0.
    std::memset(status, 0, sizeof *status);
    const uint64_t now = g_ctx.ticks_ms ? g_ctx.ticks_ms() : 0;
    return cyc_disk_query_drive(cyc_disk_host_state(), now, status);
}

int frame_now()
{
    return g_ctx.frame_counter ? g_ctx.frame_counter() : 0;
}

void apply()
{
    if (g_ctx.apply)
        g_ctx.apply();
}

bool states_usable()
{
    // Both saving and loading must be present; a missing states_allowed counts as permission.
    return g_ctx.serialize_state && g_ctx.load_state && (!g_ctx.states_allowed || g_ctx.states_allowed());
}

// The menu library's calling forms.
int cb_get(void *user, const QuiMenuItem *item, int64_t *out)
{
    // The forwarders turn the library's int results and untyped user pointer into the host_menu_
    // functions, which do not use that pointer and work from the file's static state.
    return host_menu_get_value(user, item, out) ? 1 : 0;
}
int cb_set(void *user, const QuiMenuItem *item, int64_t value, int64_t)
{
    return host_menu_set_value(user, item, value) ? 1 : 0;
}
int cb_action(void *user, const QuiMenuItem *item)
{
    return host_menu_run_action(user, item) ? 1 : 0;
}
int cb_enabled(void *user, const QuiMenuItem *item)
{
    return host_menu_is_enabled(user, item) ? 1 : 0;
}

void cb_open(void *user, int opening)
{
    host_menu_on_open(user, opening != 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Mods rows

bool host_menu_is_game_key(const char *key)
{
    // A game's key is whatever carries none of these prefixes, so an empty or null key counts as
    // the game's too. A new group of host rows needs its prefix here, or its unhandled keys would
    // be passed to the game's hooks.
    static const char *const k_host[] = {"cyc.", "display.", "graphics.", "audio.", "system."};
    for (const char *prefix : k_host)
        if (starts(key, prefix))
            return false;
    return true;
}

// Turns a key back into its row: "cyc.mod.12" gives index 12 if more than 12 rows exist, otherwise
// null. Null is also how callers learn that a key belongs to no mod.
RuntimeModRow *host_menu_mod_row(const char *key)
{
    if (!starts(key, "cyc.mod."))
        return nullptr;
    // Eight is the length of "cyc.mod.". The first character must be a digit because strtol would
    // also accept blanks or a sign there.
    const char *digits = key + 8;
    if (*digits < '0' || *digits > '9')
        return nullptr;
    char *end = nullptr;
    long n = std::strtol(digits, &end, 10);
    // Text left after the number, as in "cyc.mod.3x", rejects the key. A number too large for long
    // comes back as LONG_MAX and fails the count check.
    if (*end || n < 0 || n >= host_mod_row_count)
        return nullptr;
    return &host_mod_rows[n];
}

// Looks the feature up afresh by its two ids instead of keeping an index, so the answer shows the
// provider's present state. When nothing matches, out holds the last record looked at or a cleared
// one, so use it only after a true result.
bool host_menu_find_feature(const RuntimeModRow *r, ModFeatureInfo *out)
{
    const QuarnModProvider *p = mods();
    if (!p || !p->feature_count)
        return false;
    const int count = p->feature_count(p->context);
    for (int i = 0; i < count; i++)
        if (feature_at(i, out) && std::strcmp(out->package_id, r->package_id) == 0 &&
            std::strcmp(out->feature_id, r->feature_id) == 0)
            return true;
    return false;
}

bool host_menu_find_option(const RuntimeModRow *r, ModOptionInfo *out)
{
    // The walk has no count to go by: it ends at the first index the provider refuses, so options
    // are expected at consecutive indices from 0.
    for (int i = 0; option_at(r, i, out); i++)
        if (std::strcmp(out->id, r->option_id) == 0)
            return true;
    return false;
}

// An option row whose stored value its option does not take (state.toml edited by
// hand, a value an older package allowed), with the option's record and why in the
// launcher's own words: the row shows it, and takes a value even while its feature
// is off, as the launcher's Mods page does.
static bool option_refused(const RuntimeModRow *r, ModOptionInfo *option, char *why, size_t why_size)
{
    ModFeatureInfo feature;
    // A kind below 0 is a feature's own switch, which has no option value to refuse. Both records
    // are looked up here, and option stays filled for the caller when the result is true.
    if (!r || r->kind < 0 || !host_menu_find_feature(r, &feature) || !host_menu_find_option(r, option))
        return false;
    char line[400];
    if (!qui_mod_option_refusal(mods(), &feature, option, line, sizeof line))
        return false;
    // The reason is led by the feature's name, as in "Name: reason", and cut to the caller's
    // buffer. A caller that only needs the verdict passes null and 0, as host_menu_is_enabled
    // does.
    if (why && why_size)
        join(why, why_size, feature.feature_name, line);
    return true;
}

// The menu's refusal callback: the stored value and why, for the row to show.
static int cb_refusal(void *, const QuiMenuItem *item, char *value, size_t value_size, char *why, size_t why_size)
{
    ModOptionInfo option;
    // A row that is no mod row gives a null RuntimeModRow, which option_refused answers with
    // false, so this callback can be asked about host and game rows as well.
    if (!item || !option_refused(host_menu_mod_row(item->key), &option, why, why_size))
        return 0;
    if (value && value_size)
        std::snprintf(value, value_size, "%s", option.value);
    return 1;
}

// The highest value on an integer option's grid (min + k * step): stepping past it
// would ask the mod system for a value it refuses.
static int64_t top_of_grid(int64_t min, int64_t max, int64_t step)
{
    if (step <= 1 || max <= min)
        return max;
    // The difference is taken in 128 bits because max - min can exceed 64 bits when the option
    // spans the whole range. For min 0, max 10 and step 3 the span is 10, the remainder 1 and the
    // result 9.
    const __int128 span = __int128(max) - min;
    return int64_t(max - span % step);
}

// Fills host_mod_rows and appends the matching menu rows, each feature's switch followed by its
// options. It starts the mod count over but not g_row_count, so it must run once per build, after
// host_menu_create has emptied the table.
void host_menu_build_mod_rows()
{
    host_mod_row_count = 0;
    const QuarnModProvider *p = mods();
    if (!p || !p->feature_count || !p->feature_info || !p->option_info)
        return;
    const int features = p->feature_count(p->context);
    for (int f = 0; f < features && host_mod_row_count < HOST_MENU_MAX_MOD_ROWS; f++) {
        ModFeatureInfo feature;
        // A restricted feature gets a row only while it is on. A skipped feature uses up no slot,
        // so the numbers in the keys stay without gaps.
        if (!feature_at(f, &feature) || (feature.restricted && !feature.enabled))
            continue;
        RuntimeModRow *r = &host_mod_rows[host_mod_row_count];
        std::memset(r, 0, sizeof *r);
        // The number in the key is the row's own index, which host_menu_mod_row relies on to find
        // it again; key and count must therefore be written from the same value.
        std::snprintf(r->key, sizeof r->key, "cyc.mod.%d", host_mod_row_count);
        // With its package's name, as the launcher lists it: two packages may both have
        // a "Palette".
        if (feature.package_name[0] && std::strcmp(feature.package_name, feature.feature_name) != 0)
            std::snprintf(r->label, sizeof r->label, "%s",
                          (std::string(feature.feature_name) + " (" + feature.package_name + ")").c_str());
        else
            std::snprintf(r->label, sizeof r->label, "%s", feature.feature_name);
        // This only picks the help text, once, at build time. Whether the row can be used is asked
        // again in host_menu_is_enabled.
        const bool pinned = quarn_mods_feature_pinned(feature.package_id, feature.feature_id) == 1;
        std::snprintf(r->help, sizeof r->help, "%s", pinned ? k_pinned_help : feature.description);
        std::snprintf(r->package_id, sizeof r->package_id, "%s", feature.package_id);
        std::snprintf(r->feature_id, sizeof r->feature_id, "%s", feature.feature_id);
        // The kind steers reading and writing later: -1 is the feature's switch, 0 an on/off
        // option, 1 a choice and 2 an integer.
        r->kind = -1;
        append(make(r->key, "Mods", r->label, r->help, QUI_MENU_TOGGLE, 0, 1, 1));
        host_mod_row_count++;

        for (int o = 0; host_mod_row_count < HOST_MENU_MAX_MOD_ROWS; o++) {
            RuntimeModRow *orow = &host_mod_rows[host_mod_row_count];
            // The slot is cleared on every pass because an option that gets no row leaves its
            // half-filled data here, and the next option then takes the same slot.
            std::memset(orow, 0, sizeof *orow);
            // The ids go in before the option is fetched, since option_at reads them from the row.
            std::snprintf(orow->package_id, sizeof orow->package_id, "%s", feature.package_id);
            std::snprintf(orow->feature_id, sizeof orow->feature_id, "%s", feature.feature_id);
            ModOptionInfo option;
            if (!option_at(orow, o, &option))
                break;
            std::snprintf(orow->key, sizeof orow->key, "cyc.mod.%d", host_mod_row_count);
            std::snprintf(orow->option_id, sizeof orow->option_id, "%s", option.id);
            std::snprintf(orow->label, sizeof orow->label, "%s", option.label);
            if (option.description[0])
                join(orow->help, sizeof orow->help, feature.feature_name, option.description);
            else
                std::snprintf(orow->help, sizeof orow->help, "%s", feature.feature_name);
            QuiMenuItem item = make(orow->key, "Mods", orow->label, orow->help, QUI_MENU_TOGGLE, 0, 1, 1);
            if (option.type == 0) {
                orow->kind = 0;
            } else if (option.type == 1) {
                orow->kind = 1;
                // Choices beyond HOST_MENU_MOD_CHOICES are not offered. The menu works with the
                // index c, while choice_values keeps the text the provider expects for it, so the
                // two arrays must keep the same order.
                for (int c = 0; c < HOST_MENU_MOD_CHOICES && p->option_choice; c++) {
                    ModChoiceInfo choice;
                    std::memset(&choice, 0, sizeof choice);
                    if (!p->option_choice(p->context, orow->package_id, orow->feature_id, orow->option_id, c,
                                          &choice))
                        break;
                    std::snprintf(orow->choice_values[c], sizeof orow->choice_values[c], "%s", choice.value);
                    std::snprintf(orow->choice_labels[c], sizeof orow->choice_labels[c], "%s", choice.label);
                    orow->choice_label_ptrs[c] = orow->choice_labels[c];
                    orow->choice_count = c + 1;
                }
                if (orow->choice_count == 0)
                    continue; // an option without choices gets no row
                item.kind = QUI_MENU_CHOICE;
                // The row's value is a choice index, so three choices run from 0 to 2.
                item.max = orow->choice_count - 1;
                item.choices = orow->choice_label_ptrs;
                item.choice_count = uint64_t(orow->choice_count);
            } else if (option.type == 2) {
                orow->kind = 2;
                item.kind = QUI_MENU_RANGE;
                item.min = option.min;
                item.max = top_of_grid(option.min, option.max, option.step);
                // A step of 0 or less becomes 1, so that the row can still be moved.
                item.step = option.step > 0 ? option.step : 1;
            } else {
                continue;
            }
            append(item);
            // Counted only once the row is complete; the continue paths above skip this and leave
            // the slot free for the next option.
            host_mod_row_count++;
        }
    }
}

// Which features are on: switching one can switch others (an exclusive group, a
// requirement), and a change the session refuses puts all of them back.
static std::vector<ModFeatureInfo> features_now()
{
    return quarn_mods_features_now(mods());
}

static void restore_features(const std::vector<ModFeatureInfo> &before)
{
    const QuarnModProvider *p = mods();
    if (!p || !p->set_feature_enabled)
        return;
    // Read once, before anything is switched back. Only features whose state differs from the
    // earlier list are touched, and one missing from either list is left alone.
    const std::vector<ModFeatureInfo> now = features_now();
    // Off first, then on: a feature switched back on takes its group back from the others.
    for (int on = 0; on <= 1; on++)
        for (const ModFeatureInfo &b : before)
            for (const ModFeatureInfo &n : now)
                if (std::strcmp(b.package_id, n.package_id) == 0 && std::strcmp(b.feature_id, n.feature_id) == 0 &&
                    int(b.enabled != 0) == on && n.enabled != b.enabled)
                    p->set_feature_enabled(p->context, b.package_id, b.feature_id, on);
}

// Applies a mod change in stages: store it with the provider, judge the features it switched
// along, have prepare_play accept the new selection, then reset rewind. A failure after the store
// step puts the earlier state back, and most outcomes are told to the player in a toast.
bool host_menu_set_mod_value(RuntimeModRow *r, int64_t value)
{
    const QuarnModProvider *p = mods();
    // What the rows hold now: a change the session cannot take is put back, so
    // that the menu shows what is really in force.
    const std::vector<ModFeatureInfo> features_before = features_now();
    ModOptionInfo option_before;
    // For an option, this says whether its earlier value was read and can be put back. A feature's
    // switch does not need it, because features_before covers that case.
    const bool known = r->kind == -1 || host_menu_find_option(r, &option_before);
    bool ok = false;
    std::string also; // what else the switch switched, for the toast
    if (r->kind == -1) {
        ok = p && p->set_feature_enabled &&
             p->set_feature_enabled(p->context, r->package_id, r->feature_id, value != 0 ? 1 : 0) != 0;
        if (ok) {
            // Another feature switched with this one is judged as that feature's own
            // change: one the running game holds fixed refuses the whole switch.
            const std::vector<ModFeatureInfo> after = features_now();
            // Compares the two lists to find what changed besides the feature that was asked for.
            const std::vector<ModFeatureInfo> switched =
                quarn_mods_switched_with(features_before, after, r->package_id, r->feature_id);
            ModFeatureInfo asked{};
            host_menu_find_feature(r, &asked);
            for (const ModFeatureInfo &f : switched) {
                // Only a result of exactly 1 counts as held fixed; any other result lets the
                // switch stand. One fixed feature is enough to undo the whole switch, and this
                // happens before prepare_play is called.
                if (quarn_mods_feature_pinned(f.package_id, f.feature_id) != 1)
                    continue;
                restore_features(features_before);
                char toast[QUI_MENU_TOAST_SIZE];
                std::snprintf(toast, sizeof toast, "%s %s",
                              quarn_mods_cascade_text(after, asked, value != 0, switched, true).c_str(), k_pinned_help);
                qui_menu_toast_tone(g_menu, toast, QUI_MENU_TONE_WARN);
                return false;
            }
            also = quarn_mods_cascade_text(after, asked, value != 0, switched, false);
        }
    } else {
        // The provider takes option values as text: "true" or "false", the chosen entry's value,
        // or a decimal number.
        char text[128];
        if (r->kind == 0) {
            std::snprintf(text, sizeof text, "%s", value ? "true" : "false");
        } else if (r->kind == 1) {
            // The index is checked before it is used on choice_values. Nothing has been stored
            // yet, so there is nothing to undo.
            if (value < 0 || value >= r->choice_count)
                return false;
            std::snprintf(text, sizeof text, "%s", r->choice_values[value]);
        } else {
            // A step from a refused value off the option's grid lands on the grid.
            if (known)
                value = qui_mod_integer_snap(&option_before, value);
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        }
        ok = p && p->set_option && p->set_option(p->context, r->package_id, r->feature_id, r->option_id, text) != 0;
    }
    // Kept apart from ok because it tells whether the provider took the change. If it did not,
    // there is nothing to put back, and if prepare_play then fails, there is.
    const bool changed = ok;
    // A missing ROM path is passed as an empty string, here and when the earlier selection is
    // prepared again.
    if (ok)
        ok = p->prepare_play && p->prepare_play(p->context, g_ctx.rom_path ? g_ctx.rom_path : "") != 0;
    if (!ok) {
        const char *err = p && p->last_error ? p->last_error(p->context) : nullptr;
        // What the plan finds wrong, in place of PLAY's words for the launcher.
        const std::string problems = changed ? host_mod_problems(p, 1, " ") : std::string();
        // The first text found wins: the plan's problems, then the provider's last error, then a
        // fixed sentence. It is copied before the undo below, which calls the provider again and
        // would otherwise be described in place of the failed change.
        char reason[QUI_MENU_TOAST_SIZE];
        std::snprintf(reason, sizeof reason, "%s",
                      !problems.empty() ? problems.c_str() : err && err[0] ? err : "The mod setting was not applied");
        if (changed && known) {
            if (r->kind == -1)
                restore_features(features_before);
            else
                p->set_option(p->context, r->package_id, r->feature_id, r->option_id, option_before.value);
            // The selection in force before the click is the committed one again.
            if (p->prepare_play)
                p->prepare_play(p->context, g_ctx.rom_path ? g_ctx.rom_path : "");
        }
        qui_menu_toast_tone(g_menu, reason, QUI_MENU_TONE_WARN);
        return false;
    }
    // Reached only after prepare_play accepted the change; a refused change has returned above,
    // and the rewind history is left as it was.
    if (g_ctx.rewind_reset)
        g_ctx.rewind_reset();
    if (also.empty()) {
        qui_menu_toast_tone(g_menu, "Mod setting applied", QUI_MENU_TONE_GOOD);
    } else {
        char toast[QUI_MENU_TOAST_SIZE];
        std::snprintf(toast, sizeof toast, "Mod setting applied. %s", also.c_str());
        qui_menu_toast_tone(g_menu, toast, QUI_MENU_TONE_GOOD);
    }
    return true;
}

// Reads from the provider and not from the row, so the menu follows a change made by another row,
// such as a feature switched off by its group.
static bool mod_value(const RuntimeModRow *r, int64_t *out)
{
    ModFeatureInfo feature;
    if (r->kind == -1) {
        if (!host_menu_find_feature(r, &feature))
            return false;
        *out = feature.enabled ? 1 : 0;
        return true;
    }
    ModOptionInfo option;
    if (!host_menu_find_option(r, &option))
        return false;
    if (r->kind == 0) {
        *out = std::strcmp(option.value, "true") == 0 || std::strcmp(option.value, "1") == 0;
    } else if (r->kind == 1) {
        *out = 0;
        // The stored text is matched against the row's choices to find its index. A text that
        // matches none shows as index 0, while cb_refusal can supply the stored text itself.
        for (int c = 0; c < r->choice_count; c++)
            if (std::strcmp(r->choice_values[c], option.value) == 0) {
                *out = c;
                break;
            }
    } else {
        *out = int64_t(std::strtoll(option.value, nullptr, 10));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Building and texts

QuiMenu *host_menu_create(const HostMenuContext *context)
{
    // An existing menu is destroyed before the context and the row table it was built from are
    // overwritten.
    if (g_menu)
        host_menu_destroy();
    std::memset(&g_ctx, 0, sizeof g_ctx);
    if (context)
        g_ctx = *context;
    g_quit_press = 0;
    g_row_count = 0;
    append(QuiMenuItem{"audio.synthesis", "Audio", "Audio synthesis",
                       "Applies immediately. Legacy keeps the current sound.", QUI_MENU_CHOICE, 0, 1, 1, k_synthesis,
                       2, nullptr});
    append(QuiMenuItem{"cyc.scaling_filter", "Graphics", "Scaling filter",
                       "Nearest: hard pixels. Linear: smooth. Sharp: whole-pixel blocks, then a light smoothing of the "
                       "rest.",
                       QUI_MENU_CHOICE, 0, 2, 1, k_filters, 3, nullptr});
    append(make("cyc.vsync", "Graphics", "VSync",
                "Wait for the display before each picture: no tearing. Not needed with FreeSync / G-Sync below the "
                "monitor's top rate. Never slows the game (fast-forward skips it).",
                QUI_MENU_TOGGLE, 0, 1, 1));

    if (g_ctx.disk_system) {
        // A negative count becomes 0 and one above 16 becomes 16, which with "Empty" fills the
        // seventeen entries.
        int sides = cyc_disk_null_zero();
        g_side_count = sides < 0 ? 0 : sides > 16 ? 16 : sides;
        std::snprintf(g_side_labels[0], sizeof g_side_labels[0], "Empty");
        g_side_values[0] = -1;
        for (int k = 0; k < g_side_count; k++) {
            // Two sides make a disk: k = 0 gives "Disk 1 Side A" and k = 3 gives "Disk 2 Side B".
            std::snprintf(g_side_labels[k + 1], sizeof g_side_labels[k + 1], "Disk %u Side %c", unsigned(k / 2 + 1),
                          'A' + k % 2);
            g_side_values[k + 1] = k;
        }
        for (int k = 0; k <= g_side_count; k++)
            g_side_label_ptrs[k] = g_side_labels[k];
        // Entry 0 stands for the empty drive and carries the value -1, so labels and values are
        // one position apart. With two sides the values are -1, 0 and 1, the maximum is 1 and
        // there are three choices.
        append(QuiMenuItem{"cyc.disk.side", "Disk Drive", "In the drive", g_drive_status, QUI_MENU_CHOICE, -1,
                           g_side_count - 1, 1, g_side_label_ptrs, uint64_t(g_side_count + 1), g_side_values});
        append(make("cyc.disk.next", "Disk Drive", "Swap to the next side", "Eject, turn the disk over, insert.",
                    QUI_MENU_ACTION));
        append(make("cyc.disk.eject", "Disk Drive", g_eject_label, "Take the disk out, or put the selected side in.",
                    QUI_MENU_ACTION));
    }
    // Without a disk system the list starts at 1, so shortcut 0 has a row only for disk games.
    for (int s = g_ctx.disk_system ? 0 : 1; s < HOST_SHORTCUT_COUNT; s++) {
        std::snprintf(g_shortcut_keys[s], sizeof g_shortcut_keys[s], "cyc.shortcut.%d", s);
        // Always disabled: the label shows the binding, which changes in the launcher.
        append(make(g_shortcut_keys[s], "Controls", g_shortcut_labels[s], k_binding_help, QUI_MENU_ACTION));
    }
    const GameHooks *hooks = g_ctx.hooks;
    if (hooks && hooks->options)
        for (size_t i = 0; i < hooks->option_count; i++)
            append(hooks->options[i]);
    // The mod rows come after the game's own, so a game with many options leaves them less room in
    // the shared table.
    host_menu_build_mod_rows();
    CycZapperState zapper = {};
    cyc_zapper_state(&zapper);
    // The two Zapper rows exist only if a port was reported when the menu was built; a later
    // change needs a new menu.
    if (zapper.port != 0) {
        append(make("cyc.zapper.mouse", "Zapper", "Mouse aiming", "Aim with the mouse and fire with the left button.",
                    QUI_MENU_TOGGLE, 0, 1, 1));
        append(make("cyc.zapper.crosshair", "Zapper", "Crosshair", "Show the aiming marker.", QUI_MENU_TOGGLE, 0, 1,
                    1));
    }
    append(make("cyc.quit", "System", "Quit", "Close the game (the disk save is written first).", QUI_MENU_ACTION));
    append(make("cyc.states", "System", "Save states", "Browse twelve save slots with thumbnails (F7).",
                QUI_MENU_ACTION));
    append(make("cyc.rewind", "System", "Rewind", "Choose an earlier moment and resume there (F8).", QUI_MENU_ACTION));

    // Called directly because host_menu_refresh does nothing while g_menu is null, as it is here.
    // The labels must be filled before the library receives the rows.
    host_menu_refresh_texts();

    QuiRuntimeMenuOptions o;
    std::memset(&o, 0, sizeof o);
    o.desc.title = g_ctx.title;
    o.desc.subtitle = g_ctx.disk_system ? "FAMICOM DISK SYSTEM" : "NES";
    o.desc.theme_key = "nes";
    o.desc.select_label = "Enter / A";
    o.desc.back_label = "Backspace / B";
    o.desc.get_value = cb_get;
    o.desc.set_value = cb_set;
    o.desc.run_action = cb_action;
    o.desc.is_enabled = cb_enabled;
    o.desc.on_saved = host_menu_on_saved;
    o.desc.on_open = cb_open;
    o.desc.get_refusal = cb_refusal;
    o.item_flags = 0x1C13;
    // The view mode row needs both a non-zero set of modes and a way to switch them. The two flag
    // values differ only in bit 0x4.
    if (hooks && hooks->view_modes != 0 && hooks->set_view_mode) {
        o.item_flags = 0x1C17;
        o.view_modes = hooks->view_modes;
    }
    o.extra_items = g_rows;
    o.extra_count = uint64_t(g_row_count);
    g_menu = qui_menu_create_runtime(&o);
    return g_menu;
}

void host_menu_destroy()
{
    // The pointer is cleared first, so that host_menu_get and host_menu_refresh find no menu while
    // this one is being taken down.
    QuiMenu *m = g_menu;
    g_menu = nullptr;
    qui_menu_destroy(m);
}

QuiMenu *host_menu_get()
{
    return g_menu;
}

void host_menu_refresh()
{
    if (g_menu)
        host_menu_refresh_texts();
}

void host_menu_refresh_texts()
{
    if (g_ctx.disk_system) {
        CycDiskStatus status;
        read_drive(&status);
        // The order sets which state is told: a pending write hides a swap, and a swap hides the
        // empty drive it causes.
        if (status.write_pending)
            std::snprintf(g_drive_status, sizeof g_drive_status, "Waiting for the disk write to finish.");
        else if (status.swapping)
            std::snprintf(g_drive_status, sizeof g_drive_status, "Swapping: the drive is empty for a moment.");
        else if (status.side < 0)
            std::snprintf(g_drive_status, sizeof g_drive_status, "The drive is empty.");
        else {
            const char *label = cyc_disk_save_label();
            const bool named = label && label[0];
            std::snprintf(g_drive_status, sizeof g_drive_status, "Motor %s.%s%s", status.motor ? "on" : "off",
                          named ? " Save: " : "", named ? label : "");
        }
        // Must agree with the eject action in host_menu_run_action: a disk in the drive or on its
        // way reads as "Eject", an empty drive as "Insert" with the side that action would choose.
        if (status.side >= 0 || status.swapping) {
            std::snprintf(g_eject_label, sizeof g_eject_label, "Eject the disk");
        } else {
            // A count of at least 1 keeps the remainder below from dividing by zero. The remainder
            // keeps the last side within the set: side 1 of 2 stays 1.
            const int count = status.side_count > 0 ? status.side_count : 1;
            char name[40]; // "Insert " and the name fit the label
            cyc_disk_side_name(name, sizeof name, unsigned(cyc_disk_last_side() % count));
            std::snprintf(g_eject_label, sizeof g_eject_label, "Insert %s", name);
        }
    }
    HostSettings *s = g_ctx.settings;
    for (int k = 0; k < HOST_SHORTCUT_COUNT; k++) {
        // Stays "unbound" when there are no settings or when neither a key nor a pad button is
        // set.
        char text[64] = "unbound";
        if (s) {
            const HostBinding &b = s->bindings.shortcuts[k];
            if (b.key != 0 || b.pad != 0)
                host_binding_label(&b, text, sizeof text);
        }
        join(g_shortcut_labels[k], sizeof g_shortcut_labels[k], host_shortcut_label(k), text);
    }
}

// ---------------------------------------------------------------------------
// Callbacks

// The host's own rows, the disk drive and the game's rows: 32-bit values.
static bool row_value(const QuiMenuItem *item, int *out);

bool host_menu_get_value(void *, const QuiMenuItem *item, int64_t *out)
{
    if (!item || !out)
        return false;
    // A mod's integer option may use the whole 64-bit range.
    if (const RuntimeModRow *r = host_menu_mod_row(item->key))
        return mod_value(r, out);
    int value = 0;
    if (!row_value(item, &value))
        return false;
    *out = value;
    return true;
}

static bool row_value(const QuiMenuItem *item, int *out)
{
    HostSettings *s = g_ctx.settings;
    const char *key = item->key ? item->key : "";
    const GameHooks *hooks = g_ctx.hooks;
    if (s) {
        // The table is rebuilt on each call because it points into the current settings record.
        // Rows whose value is a plain integer field need only an entry here; those worked out from
        // several sources follow below.
        struct Field {
            const char *key;
            int32_t *value;
        } const fields[] = {
            {"display.fullscreen", &s->fullscreen},     {"display.window_scale", &s->window_scale},
            {"graphics.integer_scale", &s->integer_scale}, {"cyc.vsync", &s->vsync},
            {"audio.enabled", &s->audio_enabled},       {"audio.volume", &s->volume},
            {"audio.synthesis", &s->synthesis},         {"cyc.zapper.mouse", &s->zapper_mouse},
            {"cyc.zapper.crosshair", &s->zapper_crosshair},
        };
        for (const Field &f : fields)
            if (std::strcmp(key, f.key) == 0) {
                *out = *f.value;
                // Without a sound device the sound is off, whatever the setting wants.
                if (f.value == &s->audio_enabled && host_audio_problem[0])
                    *out = 0;
                return true;
            }
        if (std::strcmp(key, "cyc.scaling_filter") == 0) {
            *out = s->sharp_filter ? 2 : s->linear_filter ? 1 : 0;
            return true;
        }
        if (std::strcmp(key, "display.view_mode") == 0) {
            *out = hooks && hooks->get_view_mode ? hooks->get_view_mode(hooks->user) : s->view_mode;
            return true;
        }
    }
    if (std::strcmp(key, "cyc.disk.side") == 0) {
        CycDiskStatus status;
        read_drive(&status);
        *out = status.swapping ? status.target : status.side;
        return true;
    }
    if (host_menu_is_game_key(key)) {
        // The game reads its own options; the host keeps no copy of their values, and without a
        // get hook the row has none.
        if (hooks && hooks->option_ops && hooks->option_ops->get)
            return hooks->option_ops->get(hooks->option_ops->user, item, out);
        return false;
    }
    return false;
}

static int32_t clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Stores a row's new value and applies it. A false result means the value was not taken. Saving is
// not done here but in host_menu_on_saved, which the library is given as its own callback.
bool host_menu_set_value(void *, const QuiMenuItem *item, int64_t wide)
{
    HostSettings *s = g_ctx.settings;
    if (!item)
        return false;
    const char *key = item->key ? item->key : "";
    if (RuntimeModRow *r = host_menu_mod_row(key))
        return host_menu_set_mod_value(r, wide);
    // Every other row holds a 32-bit value; one beyond it is no value of the row.
    if (wide < INT32_MIN || wide > INT32_MAX)
        return false;
    const int value = int(wide);
    const GameHooks *hooks = g_ctx.hooks;
    if (s) {
        // Assumed true and cleared only when no settings key matched, which lets the disk and game
        // keys be tried below. Branches that refuse a value return at once, so that apply does not
        // run for them.
        bool stored = true;
        if (std::strcmp(key, "display.fullscreen") == 0)
            s->fullscreen = clamp(value, 0, 2);
        else if (std::strcmp(key, "display.window_scale") == 0) {
            // A larger scale the display has no room for is not taken: the row keeps
            // the scale in effect and the menu says why.
            char why[HOST_SCALE_WHY_SIZE];
            // Only growth is checked, so a smaller scale is accepted even if the present one no
            // longer fits. A value such as 12 is tested, and then stored, as 8.
            if (value > s->window_scale && !host_window_scale_fits(clamp(value, 1, 8), why, sizeof why)) {
                qui_menu_toast_tone(g_menu, why, QUI_MENU_TONE_WARN);
                std::printf("[cyc ui] window scale %d not taken: %s\n", clamp(value, 1, 8), why);
                std::fflush(stdout);
                return false;
            }
            s->window_scale = clamp(value, 1, 8);
        }
        else if (std::strcmp(key, "graphics.integer_scale") == 0)
            s->integer_scale = value != 0;
        else if (std::strcmp(key, "cyc.scaling_filter") == 0)
            s->linear_filter = value == 1, s->sharp_filter = value == 2;
        else if (std::strcmp(key, "cyc.vsync") == 0)
            s->vsync = value != 0;
        else if (std::strcmp(key, "audio.enabled") == 0) {
            // Switched on without a device, the device is asked for once more; the row
            // stays off, and says why, while there is none.
            if (value != 0 && host_audio_problem[0]) {
                // The call's success is read from host_audio_problem: an empty text afterwards
                // means that there is a device, and the setting is then stored as usual.
                host_audio_open();
                if (host_audio_problem[0]) {
                    qui_menu_toast_tone(g_menu, host_audio_problem, QUI_MENU_TONE_WARN);
                    return false;
                }
            }
            s->audio_enabled = value != 0;
        }
        else if (std::strcmp(key, "audio.volume") == 0)
            s->volume = clamp(value, 0, 100);
        else if (std::strcmp(key, "audio.synthesis") == 0) {
            if (value != 0 && value != 1)
                return false;
            s->synthesis = value;
        } else if (std::strcmp(key, "cyc.zapper.mouse") == 0)
            s->zapper_mouse = value != 0;
        else if (std::strcmp(key, "cyc.zapper.crosshair") == 0)
            s->zapper_crosshair = value != 0;
        else if (std::strcmp(key, "display.view_mode") == 0) {
            // The game has to accept the mode before it is stored, so the settings do not keep one
            // it refused.
            if (!hooks || !hooks->set_view_mode || !hooks->set_view_mode(hooks->user, value))
                return false;
            s->view_mode = value;
        } else
            stored = false;
        if (stored) {
            apply();
            return true;
        }
    }
    if (std::strcmp(key, "cyc.disk.side") == 0) {
        const int frame = frame_now();
        // -1 is the "Empty" entry and takes the disk out; other values name the side to select.
        // This needs no settings record, and drive changes do not pass through apply.
        if (value < 0)
            return cyc_disk_eject(frame);
        return cyc_disk_select_side(g_ctx.ticks_ms ? g_ctx.ticks_ms() : 0, frame, value) != 0;
    }
    if (host_menu_is_game_key(key)) {
        if (hooks && hooks->option_ops && hooks->option_ops->set)
            return hooks->option_ops->set(hooks->option_ops->user, item, value);
        return false;
    }
    return false;
}

bool host_menu_run_action(void *, const QuiMenuItem *item)
{
    if (!item)
        return false;
    const int frame = frame_now();
    const char *key = item->key ? item->key : "";
    const uint64_t now = g_ctx.ticks_ms ? g_ctx.ticks_ms() : 0;
    if (std::strcmp(key, "system.resume") == 0) {
        qui_menu_close(g_menu);
        return true;
    }
    if (std::strcmp(key, "cyc.states") == 0 || std::strcmp(key, "cyc.rewind") == 0) {
        // The argument is true for rewind and false for save states. The menu closes only when the
        // browser did open.
        if (!host_browser_open(std::strcmp(key, "cyc.rewind") == 0))
            return false;
        qui_menu_close(g_menu);
        return true;
    }
    if (std::strcmp(key, "cyc.disk.eject") == 0) {
        CycDiskStatus status;
        read_drive(&status);
        if (status.side >= 0)
            return cyc_disk_eject(frame);
        // While a swap is under way the press changes nothing and counts as handled.
        if (status.swapping)
            return true;
        const int count = cyc_disk_null_zero();
        if (count <= 0)
            return false;
        // The last side is put back in, reduced to the number of sides, which was checked above to
        // be more than 0.
        return cyc_disk_insert_side(frame, unsigned(cyc_disk_last_side() % count));
    }
    if (std::strcmp(key, "cyc.disk.next") == 0) {
        CycDiskStatus status;
        if (!read_drive(&status))
            cyc_disk_run_action(now, frame);
        return cyc_disk_run_action(now, frame) != 0;
    }
    if (std::strcmp(key, "system.save_state") == 0) {
        const bool ok = g_ctx.quick_save && g_ctx.quick_save();
        qui_menu_toast_tone(g_menu, ok ? "State saved" : "The state was not saved", tone_of(ok));
        return ok;
    }
    if (std::strcmp(key, "system.load_state") == 0) {
        const bool ok = g_ctx.quick_load && g_ctx.quick_load();
        qui_menu_toast_tone(g_menu, ok ? "State loaded" : "No state to load for this game", tone_of(ok));
        // Closing shows the loaded moment at once; after a failure the menu stays open.
        if (ok)
            qui_menu_close(g_menu);
        return ok;
    }
    if (std::strcmp(key, "cyc.quit") == 0) {
        // The second press must come less than 3000 ms after the first: after a press at 10000,
        // one at 12999 quits, while one at 13000 counts as a new first press. The difference is
        // unsigned, so a clock that went back also starts over.
        if (g_quit_press != 0 && now - g_quit_press < 3000) {
            if (g_ctx.quit)
                g_ctx.quit();
            return true;
        }
        // A clock that reads 0 still counts as a press.
        g_quit_press = now ? now : 1;
        qui_menu_toast(g_menu, "Press again to quit");
        return false;
    }
    if (host_menu_is_game_key(key)) {
        const GameHooks *hooks = g_ctx.hooks;
        if (!hooks || !hooks->option_ops || !hooks->option_ops->action)
            return false;
        const int result = hooks->option_ops->action(hooks->option_ops->user, item);
        // The menu makes way when the game reports an overlay after a successful action, and stays
        // open otherwise.
        if (result && hooks->overlay_active && hooks->overlay_active(hooks->user))
            qui_menu_close(g_menu);
        return result != 0;
    }
    return false;
}

// Tells whether a row can be used at the moment. Rows without a rule of their own are enabled.
bool host_menu_is_enabled(void *, const QuiMenuItem *item)
{
    if (!item)
        return false;
    const char *key = item->key ? item->key : "";
    if ((std::strcmp(key, "cyc.states") == 0 || std::strcmp(key, "cyc.rewind") == 0) && !states_usable())
        return false;
    if (starts(key, "cyc.shortcut."))
        return false;
    // The window scale can be changed only in windowed mode, which is fullscreen 0, and not at all
    // without settings.
    if (std::strcmp(key, "display.window_scale") == 0)
        return g_ctx.settings && g_ctx.settings->fullscreen == 0;
    if (const RuntimeModRow *r = host_menu_mod_row(key)) {
        // Comes before the other mod checks, so a pinned feature locks its switch and all its
        // option rows, even one whose stored value is refused.
        if (quarn_mods_feature_pinned(r->package_id, r->feature_id) == 1)
            return false;
        if (r->kind == -1)
            return true;
        ModFeatureInfo feature;
        ModOptionInfo option;
        // A refused value can be replaced with the feature off: switching the feature on
        // is what it refuses.
        if (option_refused(r, &option, nullptr, 0))
            return !option.read_only;
        // In the usual case an option can be changed only while its feature is on and the provider
        // does not mark it read-only.
        return host_menu_find_feature(r, &feature) && feature.enabled && host_menu_find_option(r, &option) &&
               !option.read_only;
    }
    if (host_menu_is_game_key(key)) {
        const GameHooks *hooks = g_ctx.hooks;
        // A game without an enabled hook leaves its rows usable.
        if (hooks && hooks->option_ops && hooks->option_ops->enabled)
            return hooks->option_ops->enabled(hooks->option_ops->user, item);
        return true;
    }
    return true;
}

void host_menu_on_saved(void *)
{
    if (g_ctx.save_settings)
        g_ctx.save_settings();
}

void host_menu_on_open(void *, bool opening)
{
    // Cleared on both opening and closing, so that a first Quit press made in one visit to the
    // menu cannot be completed in the next.
    g_quit_press = 0;
    // The drive and the bindings may have changed while the menu was closed, so the texts are
    // written again before they are read.
    if (opening)
        host_menu_refresh_texts();
}

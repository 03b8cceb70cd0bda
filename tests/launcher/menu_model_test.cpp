// The settings menu model without a window: sections and folders from paths,
// the cursor's moves, value steps through the callbacks, toasts and the
// press-twice rows, and the standard runtime rows.
#include "launcher/shell/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// A host whose values live in a map; it counts the callbacks it gets.
struct FakeHost {
    // A key that is missing here stands for a value the host cannot read: get_value then reports
    // failure. Tests leave a key out, or erase it, to get that case.
    std::map<std::string, int64_t> values;
    // A key counts as disabled only when it is present and true, so an empty map means every row
    // is enabled as far as the host is concerned.
    std::map<std::string, bool> disabled;
    // Item keys in the order their actions ran, so a test can check both which actions ran and
    // that none ran too early.
    std::vector<std::string> actions;
    // sets counts every call of set_value, refused ones included, while saved counts on_saved.
    // Comparing the two shows whether the model reported a save for a change the host turned down.
    int sets = 0, saved = 0, opened = 0, closed = 0;
    bool refuse_set = false;
    QuiMenu *menu = nullptr;            // where the host's own toast goes
    const char *toast_on_set = nullptr; // a toast the host gives while taking a value
};

// Returns 0 and leaves out untouched when the key has no entry, which is how an unreadable value
// is simulated. The user pointer is the FakeHost that desc_for put into the spec.
int get_value(void *user, const QuiMenuItem *item, int64_t *out)
{
    auto *h = static_cast<FakeHost *>(user);
    auto it = h->values.find(item->key);
    if (it == h->values.end())
        return 0;
    *out = it->second;
    return 1;
}

// Works in a fixed order: count the call, refuse if told to, store the value, then give the host's
// own toast. A refused call therefore changes neither the map nor the toast.
int set_value(void *user, const QuiMenuItem *item, int64_t value, int64_t)
{
    auto *h = static_cast<FakeHost *>(user);
    // Counted before the refusal check, so a test can tell a refused change (sets is 1) from one
    // the model never offered to the host (sets is 0).
    h->sets++;
    if (h->refuse_set)
        return 0;
    h->values[item->key] = value;
    // The toast is raised while the model is still inside its call to the host, so the model must
    // notice it afterwards and not put "Saved" over it.
    if (h->toast_on_set)
        qui_menu_toast(h->menu, h->toast_on_set);
    return 1;
}

// Records the key and reports success, which is what lets the model show its "Done" toast after an
// action.
int run_action(void *user, const QuiMenuItem *item)
{
    static_cast<FakeHost *>(user)->actions.push_back(item->key);
    return 1;
}

// An absent key means enabled, and so does a key stored as false. The window scale test relies on
// the second form to state that the host itself has no objection.
int is_enabled(void *user, const QuiMenuItem *item)
{
    auto *h = static_cast<FakeHost *>(user);
    auto it = h->disabled.find(item->key);
    return it == h->disabled.end() || !it->second;
}

void on_saved(void *user)
{
    static_cast<FakeHost *>(user)->saved++;
}

// One callback serves both directions: a non-zero open counts as an opening, zero as a closing.
// The conditional picks which counter is incremented.
void on_open(void *user, int open)
{
    auto *h = static_cast<FakeHost *>(user);
    (open ? h->opened : h->closed)++;
}

// Builds a spec wired to the fake callbacks, with every field not set here left at zero, nav_flags
// among them. The spec keeps a plain pointer to h, so the host must outlive the menu; even
// qui_menu_destroy can call back into it. Runtime menu tests pass a null item list with count 0
// and let the model supply the rows.
QuiMenuSpec desc_for(FakeHost *h, const QuiMenuItem *items, uint64_t count)
{
    QuiMenuSpec s = {};
    s.title = "Test";
    s.items = items;
    s.item_count = count;
    s.user = h;
    s.get_value = get_value;
    s.set_value = set_value;
    s.run_action = run_action;
    s.is_enabled = is_enabled;
    s.on_saved = on_saved;
    s.on_open = on_open;
    return s;
}

// Defaults describe a toggle: range 0 to 1 with step 1. The initialiser is positional, so it
// depends on the field order of QuiMenuItem, and the last three fields are left empty for tests
// that need choices to fill in afterwards.
QuiMenuItem row(const char *key, const char *section, int32_t kind = QUI_MENU_TOGGLE, int64_t min = 0,
                int64_t max = 1, int64_t step = 1)
{
    return QuiMenuItem{key, section, key, nullptr, kind, min, max, step, nullptr, 0, nullptr};
}

// The visible rows as text: item keys, folder names as "[name]".
std::vector<std::string> rows(const QuiMenu *m)
{
    std::vector<std::string> out;
    for (int i = 0; i < qui_menu_row_count(m); i++) {
        // Needs no initial value because it is read only when qui_menu_row_info returns no item,
        // that is, for a folder row, whose name is written here.
        char name[96];
        const QuiMenuItem *item = qui_menu_row_info(m, i, name, sizeof name);
        std::string text = item ? item->key : name;
        if (!item)
            text.insert(text.begin(), '['), text.push_back(']');
        out.push_back(text);
    }
    return out;
}

// Copies the names into strings so that EXPECT_EQ compares their text and prints readable lists
// when a test fails.
std::vector<std::string> sections(const QuiMenu *m)
{
    return std::vector<std::string>(m->sections, m->sections + m->section_count);
}

using Rows = std::vector<std::string>;

// Covers each form of path: an empty one goes to the section "Settings", the first part names the
// section, and later parts name folders. A leading slash or an empty part in the middle keeps the
// row out of the menu altogether, so "hidden" and "broken" appear in no list below.
TEST(MenuModel, PathsMakeSectionsFoldersAndHiddenRows)
{
    FakeHost h;
    const QuiMenuItem items[] = {
        row("plain", ""),          row("direct", "Video"),   row("folded", "Video/Advanced"),
        row("deep", "Video/Advanced/More"), row("hidden", "/Video"), row("broken", "Video//Advanced"),
    };
    QuiMenuSpec s = desc_for(&h, items, 6);
    QuiMenu *m = qui_menu_create(&s);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(sections(m), (Rows{"Settings", "Video"}));
    qui_menu_select_section(m, 0);
    EXPECT_EQ(rows(m), (Rows{"plain"}));
    qui_menu_select_section(m, 1);
    EXPECT_EQ(rows(m), (Rows{"direct", "[Advanced]"}));
    // Row 1 is the folder [Advanced], so activating it must enter the folder. The list then holds
    // the folder's own item and the next folder down, not the item "deep" itself.
    m->row = 1;
    qui_menu_activate(m, 1, 1, 0);
    EXPECT_EQ(rows(m), (Rows{"folded", "[More]"}));
    char crumb[256];
    qui_menu_breadcrumb(m, crumb, sizeof crumb);
    EXPECT_STREQ(crumb, "Video > Advanced");
    qui_menu_destroy(m);
}

// Items a and c share the folder F with b between them. The folder takes the place of its first
// item, so [F] comes before b, and c adds no second folder row.
TEST(MenuModel, AFolderIsListedOnceAtItsFirstItem)
{
    FakeHost h;
    const QuiMenuItem items[] = {row("a", "S/F"), row("b", "S"), row("c", "S/F")};
    QuiMenuSpec s = desc_for(&h, items, 3);
    QuiMenu *m = qui_menu_create(&s);
    qui_menu_select_section(m, 0);
    EXPECT_EQ(rows(m), (Rows{"[F]", "b"}));
    qui_menu_destroy(m);
}

// Goes two folders deep and back out by input alone. Each BACK undoes one level and puts the
// cursor on the folder row that was entered, not on row 0; after the folders come the sections
// list and then the closed menu.
TEST(MenuModel, BackWalksOutOfNestedFoldersToTheSectionsList)
{
    FakeHost h;
    const QuiMenuItem items[] = {row("top", "S"), row("x", "S/A"), row("mid", "S/A"), row("inner", "S/A/B")};
    QuiMenuSpec s = desc_for(&h, items, 4);
    QuiMenu *m = qui_menu_create(&s);
    // The menu opens on the sections list, so the ACCEPT that follows enters section S before any
    // row can be reached.
    qui_menu_input(m, QUI_MENU_INPUT_MENU, 1, 0);
    qui_menu_input(m, QUI_MENU_INPUT_ACCEPT, 1, 0); // into S
    qui_menu_input(m, QUI_MENU_INPUT_DOWN, 1, 0);   // onto [A]
    qui_menu_input(m, QUI_MENU_INPUT_ACCEPT, 1, 0); // into A
    EXPECT_EQ(rows(m), (Rows{"x", "mid", "[B]"}));
    // The cursor starts at row 0 on entering a folder, so one UP in this three-row list goes round
    // to row 2.
    qui_menu_input(m, QUI_MENU_INPUT_UP, 1, 0); // wraps to [B]
    EXPECT_EQ(m->row, 2);
    qui_menu_input(m, QUI_MENU_INPUT_ACCEPT, 1, 0); // into B
    EXPECT_EQ(m->depth, 2);
    EXPECT_STREQ(m->folder, "A/B");
    qui_menu_input(m, QUI_MENU_INPUT_BACK, 1, 0);
    EXPECT_EQ(m->depth, 1);
    EXPECT_EQ(m->row, 2); // the [B] row inside A
    qui_menu_input(m, QUI_MENU_INPUT_BACK, 1, 0);
    EXPECT_EQ(m->depth, 0);
    EXPECT_EQ(m->row, 1); // the [A] row at the top
    qui_menu_input(m, QUI_MENU_INPUT_BACK, 1, 0);
    // At the top of a section BACK only leaves the rows: the menu stays open on its sections list,
    // and it takes one more BACK to close it.
    EXPECT_FALSE(m->in_items);
    EXPECT_TRUE(qui_menu_is_open(m));
    qui_menu_input(m, QUI_MENU_INPUT_BACK, 1, 0);
    EXPECT_FALSE(qui_menu_is_open(m));
    EXPECT_EQ(h.opened, 1);
    EXPECT_EQ(h.closed, 1);
    qui_menu_destroy(m);
}

TEST(MenuModel, FolderEntryStopsAtEightLevels)
{
    FakeHost h;
    // Nine folders below section S, one more than can be entered, so the item itself stays out of
    // reach.
    const QuiMenuItem items[] = {row("deep", "S/1/2/3/4/5/6/7/8/9")};
    QuiMenuSpec s = desc_for(&h, items, 1);
    QuiMenu *m = qui_menu_create(&s);
    qui_menu_select_section(m, 0);
    // Each pass sees exactly one row, the next folder, and enters it. After eight passes the depth
    // is 8 and the remaining row is [9].
    for (int level = 0; level < 8; level++) {
        ASSERT_EQ(rows(m).size(), 1u);
        qui_menu_activate(m, 1, 1, 0);
    }
    EXPECT_EQ(m->depth, 8);
    EXPECT_EQ(rows(m), (Rows{"[9]"}));
    qui_menu_activate(m, 1, 1, 0); // refused: the cursor stays on the folder row
    EXPECT_EQ(m->depth, 8);
    qui_menu_destroy(m);
}

TEST(MenuModel, UpAndDownWrapAndSkipDisabledRowsOnlyWhenAsked)
{
    FakeHost h;
    const QuiMenuItem items[] = {row("a", "S"), row("b", "S"), row("c", "S")};
    QuiMenuSpec s = desc_for(&h, items, 3);
    QuiMenu *m = qui_menu_create(&s);
    qui_menu_select_section(m, 0);
    qui_menu_open(m);
    // Set by hand so that UP and DOWN move through rows, not sections: the section was chosen
    // before the menu was opened.
    m->in_items = 1;
    qui_menu_input(m, QUI_MENU_INPUT_UP, 1, 0);
    EXPECT_EQ(m->row, 2);
    qui_menu_input(m, QUI_MENU_INPUT_DOWN, 1, 0);
    EXPECT_EQ(m->row, 0);
    h.disabled["b"] = true;
    qui_menu_input(m, QUI_MENU_INPUT_DOWN, 1, 0);
    EXPECT_EQ(m->row, 1); // no skipping without the flag
    // Changed on the menu's own desc after creation; the next input already follows it.
    m->desc.nav_flags = 1;
    qui_menu_input(m, QUI_MENU_INPUT_DOWN, 1, 0);
    EXPECT_EQ(m->row, 2);
    qui_menu_input(m, QUI_MENU_INPUT_DOWN, 1, 0);
    EXPECT_EQ(m->row, 0);
    // With b still disabled from above, no row can take the cursor. A plain step would land on row
    // 1, so staying on row 0 shows that the search looked for an enabled row and ended after
    // finding none.
    h.disabled["a"] = h.disabled["c"] = true;
    qui_menu_input(m, QUI_MENU_INPUT_DOWN, 1, 0);
    EXPECT_EQ(m->row, 0); // nothing selectable: the row stays
    qui_menu_destroy(m);
}

// Each case sets a stored value, sends one input and checks the new value, the number of callbacks
// and the toast. Toggles and choices go round at their ends, whereas ranges stop at their limits.
TEST(MenuModel, ValueStepsOfEachKind)
{
    // Explicit values for the labelled choice. They differ from the positions 0 to 2, so a model
    // that stored the index instead of the value would fail.
    static const int32_t tens[] = {10, 20, 30};
    static const char *const tens_labels[] = {"ten", "twenty", "thirty"};
    static const char *const abc[] = {"a", "b", "c"};
    QuiMenuItem choice = row("choice", "S", QUI_MENU_CHOICE, 0, 2);
    choice.choices = tens_labels;
    choice.choice_count = 3;
    choice.choice_values = tens;
    // Has labels but no value list, so its values run from min to max: 5, 6, 7. A step right from
    // 7 gives 5 and a step left from 5 gives 7.
    QuiMenuItem plain_choice = row("plain", "S", QUI_MENU_CHOICE, 5, 7);
    plain_choice.choices = abc;
    plain_choice.choice_count = 3;
    // The step of 5 does not fit every start value: 98 + 5 is cut to 100 and 3 - 5 to 0. The last
    // item has step 0, which must act as 1, so 4 becomes 5.
    const QuiMenuItem items[] = {row("toggle", "S"), row("volume", "S", QUI_MENU_RANGE, 0, 100, 5), choice,
                                 plain_choice, row("nostep", "S", QUI_MENU_RANGE, 0, 9, 0)};

    struct Case {
        const char *key;
        int start;
        int action;
        int repeat;
        int want;
        // False means that the host must not be called at all, not that it is called with the same
        // value again.
        bool stored;
    } cases[] = {
        {"toggle", 0, QUI_MENU_INPUT_RIGHT, 0, 1, true},
        {"toggle", 1, QUI_MENU_INPUT_ACCEPT, 0, 0, true},
        {"toggle", 0, QUI_MENU_INPUT_RIGHT, 1, 0, false}, // never on a repeat
        {"volume", 50, QUI_MENU_INPUT_RIGHT, 1, 55, true}, // a range follows repeats
        {"volume", 50, QUI_MENU_INPUT_LEFT, 0, 45, true},
        {"volume", 100, QUI_MENU_INPUT_RIGHT, 0, 100, false}, // at the top: no callback
        {"volume", 3, QUI_MENU_INPUT_LEFT, 0, 0, true},
        {"volume", 98, QUI_MENU_INPUT_RIGHT, 0, 100, true},
        {"choice", 20, QUI_MENU_INPUT_RIGHT, 0, 30, true},
        {"choice", 20, QUI_MENU_INPUT_LEFT, 0, 10, true},
        {"choice", 30, QUI_MENU_INPUT_RIGHT, 0, 10, true},
        {"choice", 25, QUI_MENU_INPUT_RIGHT, 0, 20, true}, // not in the list: second value forward
        {"choice", 25, QUI_MENU_INPUT_LEFT, 0, 30, true},  // and the last backward
        {"plain", 7, QUI_MENU_INPUT_RIGHT, 0, 5, true},
        {"plain", 5, QUI_MENU_INPUT_LEFT, 0, 7, true},
        {"nostep", 4, QUI_MENU_INPUT_RIGHT, 0, 5, true},
    };
    // A fresh host and menu for each case, so that the counters and the toast start empty and no
    // case can affect the next.
    for (const Case &c : cases) {
        FakeHost h;
        QuiMenuSpec s = desc_for(&h, items, 5);
        QuiMenu *m = qui_menu_create(&s);
        qui_menu_open(m);
        qui_menu_select_section(m, 0);
        auto r = rows(m);
        // Finds the row by its key, so the cases do not depend on the order of the items.
        m->row = int(std::find(r.begin(), r.end(), c.key) - r.begin());
        // Stored after the menu was built, which works because the model asks get_value for the
        // current value when the input arrives.
        h.values[c.key] = c.start;
        qui_menu_input(m, c.action, 1, c.repeat);
        EXPECT_EQ(h.values[c.key], c.want) << c.key << " from " << c.start;
        EXPECT_EQ(h.sets, c.stored ? 1 : 0) << c.key << " from " << c.start;
        EXPECT_EQ(h.saved, c.stored ? 1 : 0) << c.key;
        EXPECT_STREQ(m->toast, c.stored ? "Saved" : "") << c.key;
        // A "Saved" toast lasts 90 frames, which at 60 counted per second is one and a half
        // seconds.
        EXPECT_EQ(m->toast_frames, c.stored ? 90u : 0u) << c.key;
        if (c.stored)
            EXPECT_EQ(m->toast_tone, QUI_MENU_TONE_GOOD) << c.key; // a success, not a problem
        qui_menu_destroy(m);
    }
}

// Limits, steps and values may span the whole signed 64-bit range: a step never wraps
// past either end, and a choice over the whole range goes round it.
TEST(MenuModel, ValueStepsAcrossTheWholeSixtyFourBitRange)
{
    // Adding or subtracting a step directly at these ends would overflow a signed integer, which
    // is undefined behaviour in C++, so the model has to compare before it moves.
    const int64_t lo = INT64_MIN, hi = INT64_MAX;
    const QuiMenuItem items[] = {
        row("whole", "S", QUI_MENU_RANGE, lo, hi, 1),
        row("giant", "S", QUI_MENU_RANGE, lo, hi, hi), // a step as wide as the range's half
        row("huge", "S", QUI_MENU_RANGE, 0, 4000000000, 1000000000),
        row("round", "S", QUI_MENU_CHOICE, lo, hi, 1), // 2^64 values without labels
    };
    // For "giant" the step is 2^63 - 1. From 1 to the right it passes the top and is held at hi;
    // from -2 to the left it misses the bottom by one and is held at lo; from lo to the right it
    // fits and gives exactly -1.
    const struct {
        const char *key;
        int64_t start;
        int action;
        int64_t want;
        bool stored;
    } cases[] = {
        {"whole", hi, QUI_MENU_INPUT_RIGHT, hi, false},
        {"whole", lo, QUI_MENU_INPUT_LEFT, lo, false},
        {"whole", hi, QUI_MENU_INPUT_LEFT, hi - 1, true},
        {"whole", lo, QUI_MENU_INPUT_RIGHT, lo + 1, true},
        {"giant", 1, QUI_MENU_INPUT_RIGHT, hi, true},
        {"giant", -2, QUI_MENU_INPUT_LEFT, lo, true},
        {"giant", lo, QUI_MENU_INPUT_RIGHT, -1, true},
        {"huge", 3000000000, QUI_MENU_INPUT_RIGHT, 4000000000, true},
        {"huge", 4000000000, QUI_MENU_INPUT_RIGHT, 4000000000, false},
        {"huge", 3000000000, QUI_MENU_INPUT_LEFT, 2000000000, true},
        {"round", hi, QUI_MENU_INPUT_RIGHT, lo, true},
        {"round", lo, QUI_MENU_INPUT_LEFT, hi, true},
    };
    for (const auto &c : cases) {
        // Adds the key and the start value to any failure in this pass, since the cases share the
        // same checks.
        SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.start));
        FakeHost h;
        QuiMenuSpec s = desc_for(&h, items, 4);
        QuiMenu *m = qui_menu_create(&s);
        qui_menu_open(m);
        qui_menu_select_section(m, 0);
        auto r = rows(m);
        m->row = int(std::find(r.begin(), r.end(), c.key) - r.begin());
        h.values[c.key] = c.start;
        qui_menu_input(m, c.action, 1, 0);
        EXPECT_EQ(h.values[c.key], c.want);
        EXPECT_EQ(h.sets, c.stored ? 1 : 0);
        qui_menu_destroy(m);
    }
}

// Two ways a change can fail: the host refuses the value, or the present value cannot be read.
// Neither may announce a save, and in the second the host is not even asked to store anything.
TEST(MenuModel, RefusedOrUnreadableValuesShowNoToast)
{
    FakeHost h;
    const QuiMenuItem items[] = {row("known", "S"), row("unknown", "S")};
    QuiMenuSpec s = desc_for(&h, items, 2);
    QuiMenu *m = qui_menu_create(&s);
    qui_menu_open(m);
    qui_menu_select_section(m, 0);
    // Only "known" gets a value. "unknown" stays out of the map, so get_value fails for it.
    h.values["known"] = 0;
    h.refuse_set = true;
    qui_menu_input(m, QUI_MENU_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(h.sets, 1);
    EXPECT_EQ(h.saved, 0);
    EXPECT_EQ(m->toast_frames, 0u);
    m->row = 1; // its value cannot be read: nothing is stored
    qui_menu_input(m, QUI_MENU_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(h.sets, 1);
    qui_menu_destroy(m);
}

TEST(MenuModel, WindowScaleIsDisabledWhileFullscreen)
{
    FakeHost h;
    QuiRuntimeMenuOptions o = {};
    o.desc = desc_for(&h, nullptr, 0);
    o.item_flags = 0x1C13;
    QuiMenu *m = qui_menu_create_runtime(&o);
    ASSERT_NE(m, nullptr);
    const QuiMenuItem *scale = &m->desc.items[1];
    // Guards the fixed index above: if the order of the runtime rows changes, the test stops here
    // and does not go on to check the wrong row.
    ASSERT_STREQ(scale->key, "display.window_scale");
    h.values["display.window_scale"] = 2;
    h.values["display.fullscreen"] = 1;
    // The host explicitly allows the row, so the refusal below can come only from the fullscreen
    // value.
    h.disabled["display.window_scale"] = false;
    EXPECT_FALSE(qui_menu_row_enabled(m, scale));
    qui_menu_open(m);
    qui_menu_select_section(m, 0);
    m->row = 1;
    // A disabled row must also ignore input, so the value stays at 2.
    qui_menu_input(m, QUI_MENU_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(h.values["display.window_scale"], 2);
    h.values["display.fullscreen"] = 0;
    EXPECT_TRUE(qui_menu_row_enabled(m, scale));
    h.values.erase("display.fullscreen"); // an unreadable fullscreen does not disable it
    EXPECT_TRUE(qui_menu_row_enabled(m, scale));
    qui_menu_destroy(m);
}

TEST(MenuModel, APressTwiceRowAsksFirstAndAgainAfterItsToast)
{
    FakeHost h;
    QuiRuntimeMenuOptions o = {};
    o.desc = desc_for(&h, nullptr, 0);
    // This bit alone builds a single row, system.quit, and with it a single section, System, so
    // the first ACCEPT enters it without any cursor moves.
    o.item_flags = 1ull << 18;
    QuiMenu *m = qui_menu_create_runtime(&o);
    ASSERT_NE(m, nullptr);
    qui_menu_open(m);
    qui_menu_input(m, QUI_MENU_INPUT_ACCEPT, 1, 0); // into System
    EXPECT_EQ(rows(m), (Rows{"system.quit"}));
    // The first press on the row only asks; the empty action list proves that nothing has run yet.
    qui_menu_input(m, QUI_MENU_INPUT_ACCEPT, 1, 0);
    EXPECT_TRUE(h.actions.empty());
    EXPECT_STREQ(m->toast, "Press again to quit");
    EXPECT_EQ(m->toast_tone, QUI_MENU_TONE_PLAIN);
    EXPECT_EQ(m->toast_frames, 180u);
    // Leaves 120 frames of the question, so the next press still counts as the answer.
    qui_menu_toast_advance(m, 1.0f); // 60 frames of the 180
    qui_menu_input(m, QUI_MENU_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(h.actions, (Rows{"system.quit"}));
    EXPECT_STREQ(m->toast, "Done");
    EXPECT_EQ(m->toast_tone, QUI_MENU_TONE_GOOD);
    EXPECT_EQ(m->toast_frames, 90u);
    // Running the action clears the pending question, so a third press starts over instead of
    // quitting again.
    EXPECT_EQ(m->pending, nullptr);
    // Once the question has run out, the next press asks again.
    qui_menu_input(m, QUI_MENU_INPUT_ACCEPT, 1, 0);
    EXPECT_STREQ(m->toast, "Press again to quit");
    // Three seconds are 180 frames, exactly the life of the question. The press after it must ask
    // once more, and the count of actions stays at 1.
    qui_menu_toast_advance(m, 3.0f);
    EXPECT_EQ(m->toast_frames, 0u);
    qui_menu_input(m, QUI_MENU_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(h.actions.size(), 1u);
    EXPECT_STREQ(m->toast, "Press again to quit");
    // Closing drops the question with its toast.
    qui_menu_close(m);
    // Closing has to clear both parts. A question left pending would let the first press after
    // reopening act as its answer.
    EXPECT_EQ(m->pending, nullptr);
    EXPECT_EQ(m->toast_frames, 0u);
    qui_menu_destroy(m);
}

// A toast the host gives while it takes a change (what else the change switched)
// is what the player reads; "Saved" stands only where the host said nothing.
TEST(MenuModel, TheHostsOwnToastOnAChangeIsNotCoveredBySaved)
{
    FakeHost h;
    const QuiMenuItem items[] = {row("toggle", "S")};
    QuiMenuSpec s = desc_for(&h, items, 1);
    QuiMenu *m = qui_menu_create(&s);
    // The host needs the menu to raise its toast, and the menu needs the spec first, so this link
    // can only be made after creation.
    h.menu = m;
    qui_menu_open(m);
    qui_menu_select_section(m, 0);
    h.values["toggle"] = 0;
    h.toast_on_set = "Mod setting applied. Switching on Palette also switched off Monochrome.";
    qui_menu_input(m, QUI_MENU_INPUT_RIGHT, 1, 0);
    // The host's message does not stand in for the save itself: the value is stored and on_saved
    // still runs.
    EXPECT_EQ(h.values["toggle"], 1);
    EXPECT_EQ(h.saved, 1);
    EXPECT_STREQ(m->toast, "Mod setting applied. Switching on Palette also switched off Monochrome.");
    // A toast given without a length lasts 180 frames, twice as long as "Saved", so the count also
    // shows that the host's toast was left as it was.
    EXPECT_EQ(m->toast_frames, 180u);
    // Without a host message the model falls back to "Saved", which must also replace the longer
    // text still showing.
    h.toast_on_set = nullptr;
    qui_menu_input(m, QUI_MENU_INPUT_LEFT, 1, 0);
    EXPECT_EQ(h.saved, 2);
    EXPECT_STREQ(m->toast, "Saved");
    EXPECT_EQ(m->toast_tone, QUI_MENU_TONE_GOOD);
    qui_menu_destroy(m);
}

// Toast lengths are in sixtieths of a second, whatever the drawing rate. At 30 drawn frames a
// second each advance takes off 2, so 90 is used up after 45 advances, not 90.
TEST(MenuModel, ToastsCountElapsedTimeNotDrawnFrames)
{
    FakeHost h;
    const QuiMenuItem items[] = {row("a", "S")};
    QuiMenuSpec s = desc_for(&h, items, 1);
    QuiMenu *m = qui_menu_create(&s);
    qui_menu_toast_for(m, "Saved", 90);
    for (int frame = 0; frame < 44; frame++) // 30 frames a second
        qui_menu_toast_advance(m, 1.0f / 30.0f);
    // After 44 advances about 2 of the 90 frames are left. Two more advances follow, one beyond
    // the exact end, so that rounding of 1/30 cannot leave a remainder.
    EXPECT_GT(m->toast_frames, 0u);
    qui_menu_toast_advance(m, 1.0f / 30.0f);
    qui_menu_toast_advance(m, 1.0f / 30.0f);
    EXPECT_EQ(m->toast_frames, 0u);
    qui_menu_toast(m, "");
    EXPECT_EQ(m->toast_frames, 0u);
    // A refusal with its reason shows whole; only past 255 characters is a toast cut.
    const std::string reason = "The selected ROM does not match this mod catalog target. (The selected image's "
                               "CRC-32 is 1a2b3c4d; the catalog expects 00000000.)";
    qui_menu_toast(m, reason.c_str());
    EXPECT_EQ(std::string(m->toast), reason);
    qui_menu_toast(m, std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(m->toast).size(), 255u);
    EXPECT_EQ(m->toast_frames, 180u);
    qui_menu_destroy(m);
}

// The return value tells the caller whether the menu took the input. While closed it takes nothing
// but a new press of MENU, so other actions, repeats and releases stay with the host.
TEST(MenuModel, ClosedMenusTakeOnlyAFreshMenuPress)
{
    FakeHost h;
    const QuiMenuItem items[] = {row("a", "S")};
    QuiMenuSpec s = desc_for(&h, items, 1);
    QuiMenu *m = qui_menu_create(&s);
    // Actions 1 to 6 are those other than MENU.
    for (int action = 1; action <= 6; action++)
        EXPECT_EQ(qui_menu_input(m, action, 1, 0), 0) << action;
    EXPECT_EQ(qui_menu_input(m, QUI_MENU_INPUT_MENU, 1, 1), 0);
    EXPECT_EQ(qui_menu_input(m, QUI_MENU_INPUT_MENU, 0, 0), 0);
    EXPECT_EQ(qui_menu_input(m, QUI_MENU_INPUT_MENU, 1, 0), 1);
    EXPECT_TRUE(qui_menu_is_open(m));
    // An open menu takes releases as well, though they do nothing, so they do not reach the host
    // behind it.
    EXPECT_EQ(qui_menu_input(m, QUI_MENU_INPUT_DOWN, 0, 0), 1); // a release changes nothing
    EXPECT_EQ(qui_menu_input(nullptr, QUI_MENU_INPUT_MENU, 1, 0), 0);
    qui_menu_destroy(m);
}

TEST(MenuModel, NoticeIsCutAndCountsWhenEitherPartIsSet)
{
    FakeHost h;
    const QuiMenuItem items[] = {row("a", "S")};
    QuiMenuSpec s = desc_for(&h, items, 1);
    QuiMenu *m = qui_menu_create(&s);
    EXPECT_FALSE(qui_menu_has_notice(m));
    // A null title is accepted, and the body alone is enough to count as a notice.
    qui_menu_set_notice(m, nullptr, "body only");
    EXPECT_TRUE(qui_menu_has_notice(m));
    // Both texts are longer than their limits and are cut to 95 and 319 characters.
    qui_menu_set_notice(m, std::string(200, 't').c_str(), std::string(400, 'b').c_str());
    EXPECT_EQ(std::string(m->notice_title).size(), 95u);
    EXPECT_EQ(std::string(m->notice_body).size(), 319u);
    // Empty and null both clear a part, and with both parts gone there is no notice any more.
    qui_menu_set_notice(m, "", nullptr);
    EXPECT_FALSE(qui_menu_has_notice(m));
    qui_menu_destroy(m);
}

// Checks which rows the bits of item_flags build, in which order and with which limits, then the
// view-mode and extra-item options and the flag word that gives no menu.
TEST(MenuModel, RuntimeRowsOfTheNesWord)
{
    FakeHost h;
    QuiRuntimeMenuOptions o = {};
    o.desc = desc_for(&h, nullptr, 0);
    // Six bits are set in this word (0, 1, 4, 10, 11 and 12), and six rows come out.
    o.item_flags = 0x1C13;
    QuiMenu *m = qui_menu_create_runtime(&o);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->desc.item_count, 6u);
    const char *keys[] = {"display.fullscreen", "display.window_scale", "graphics.integer_scale",
                          "audio.enabled",      "audio.volume",         "system.resume"};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(m->desc.items[i].key, keys[i]);
    // Nobody lists the sections: they follow from the rows, in the order in which each first
    // appears.
    EXPECT_EQ(sections(m), (Rows{"Display", "Graphics", "Audio", "System"}));
    EXPECT_EQ(m->desc.items[1].max, 8);
    EXPECT_EQ(m->desc.items[4].step, 5);
    EXPECT_EQ(m->confirm, nullptr);
    EXPECT_FLOAT_EQ(m->dim, 150.0f / 255.0f);
    qui_menu_destroy(m);

    // The view-mode row carries only the offered modes; bit 19 builds two rows.
    o.item_flags = (1ull << 2) | (1ull << 19);
    // Only bit 2 is set, and that mode shows up as the choice with value 2. The list still has two
    // entries, because the first is there without a bit of its own.
    o.view_modes = 4;
    m = qui_menu_create_runtime(&o);
    // One row from bit 2 and two from bit 19.
    ASSERT_EQ(m->desc.item_count, 3u);
    EXPECT_EQ(m->desc.items[0].choice_count, 2u);
    EXPECT_STREQ(m->desc.items[0].choices[1], "Adaptive");
    EXPECT_EQ(m->desc.items[0].choice_values[1], 2);
    EXPECT_STREQ(m->desc.items[1].key, "display.menu_dim");
    EXPECT_STREQ(m->desc.items[2].key, "display.menu_opacity");
    qui_menu_destroy(m);

    // With no flags at all, creation returns null, so there is nothing to destroy here.
    o.item_flags = 0;
    EXPECT_EQ(qui_menu_create_runtime(&o), nullptr);
    o.item_flags = 1ull << 40; // builds nothing, but counts
    const QuiMenuItem extra[] = {row("mine", "Mine")};
    o.extra_items = extra;
    o.extra_count = 1;
    m = qui_menu_create_runtime(&o);
    ASSERT_NE(m, nullptr);
    // The host's extra item is the whole menu, and its path makes the only section.
    EXPECT_EQ(m->desc.item_count, 1u);
    EXPECT_EQ(sections(m), (Rows{"Mine"}));
    qui_menu_destroy(m);
}

// One session driven action by action, as the host's keys drive it: each
// step names the action and repeat flag and what the model shows after it.
TEST(MenuModel, AnInputSessionOverTheRuntimeRows)
{
    FakeHost h;
    // system.resume has no entry because it is an action and is run, not read.
    h.values = {{"display.fullscreen", 0}, {"display.window_scale", 3}, {"graphics.integer_scale", 1},
                {"audio.enabled", 1},      {"audio.volume", 80}};
    QuiRuntimeMenuOptions o = {};
    o.desc = desc_for(&h, nullptr, 0);
    o.item_flags = 0x1C13;
    QuiMenu *m = qui_menu_create_runtime(&o);
    ASSERT_NE(m, nullptr);
    struct Step {
        int action, repeat;
        // The fields from here on are the state expected after the input, not before it.
        bool open, in_items;
        int section, row, volume;
        const char *toast;
    } steps[] = {
        {QUI_MENU_INPUT_MENU, 0, true, false, 0, 0, 80, ""},
        {QUI_MENU_INPUT_DOWN, 0, true, false, 1, 0, 80, ""},
        {QUI_MENU_INPUT_DOWN, 0, true, false, 2, 0, 80, ""},
        {QUI_MENU_INPUT_ACCEPT, 1, true, false, 2, 0, 80, ""}, // a repeat does not enter
        {QUI_MENU_INPUT_ACCEPT, 0, true, true, 2, 0, 80, ""},
        {QUI_MENU_INPUT_DOWN, 0, true, true, 2, 1, 80, ""},
        {QUI_MENU_INPUT_RIGHT, 0, true, true, 2, 1, 85, "Saved"},
        {QUI_MENU_INPUT_RIGHT, 1, true, true, 2, 1, 90, "Saved"},
        {QUI_MENU_INPUT_LEFT, 0, true, true, 2, 1, 85, "Saved"},
        {QUI_MENU_INPUT_DOWN, 0, true, true, 2, 0, 85, "Saved"}, // two rows: wraps
        {QUI_MENU_INPUT_BACK, 0, true, false, 2, 0, 85, "Saved"},
        {QUI_MENU_INPUT_UP, 0, true, false, 1, 0, 85, "Saved"},
        {QUI_MENU_INPUT_UP, 0, true, false, 0, 0, 85, "Saved"},
        {QUI_MENU_INPUT_UP, 0, true, false, 3, 0, 85, "Saved"},
        {QUI_MENU_INPUT_ACCEPT, 0, true, true, 3, 0, 85, "Saved"},
        {QUI_MENU_INPUT_ACCEPT, 0, true, true, 3, 0, 85, "Done"}, // system.resume runs
        {QUI_MENU_INPUT_MENU, 0, false, false, 3, 0, 85, "Done"},
        {QUI_MENU_INPUT_MENU, 0, true, false, 3, 0, 85, "Done"}, // reopening keeps the section
    };
    int n = 0;
    // All steps run on one menu, each from the state the one before it left, so after a first
    // failure the later ones may fail as well.
    for (const Step &s : steps) {
        qui_menu_input(m, s.action, 1, s.repeat);
        EXPECT_EQ(bool(m->open), s.open) << "step " << n;
        EXPECT_EQ(bool(m->in_items), s.in_items) << "step " << n;
        EXPECT_EQ(m->section, s.section) << "step " << n;
        EXPECT_EQ(m->row, s.row) << "step " << n;
        EXPECT_EQ(h.values["audio.volume"], s.volume) << "step " << n;
        // Compares the text alone, not its remaining frames. No time is advanced here, and the
        // text stays in place even after the menu closes, as the last two steps expect.
        EXPECT_STREQ(m->toast, s.toast) << "step " << n;
        n++;
    }
    EXPECT_EQ(h.actions, (Rows{"system.resume"}));
    // The three volume changes, 80 to 85, 85 to 90 and back to 85. Running an action does not
    // count as a save.
    EXPECT_EQ(h.saved, 3);
    qui_menu_destroy(m);
    // One closing came from the MENU press near the end, the other from qui_menu_destroy on the
    // reopened menu.
    EXPECT_EQ(h.closed, 2); // destroying an open menu closes it first
}

} // namespace

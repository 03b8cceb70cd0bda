// The standard rows of a runtime menu (display, graphics, audio, system),
// one bit each, built in front of the host's own rows.
#include "launcher/shell/menu.h"

#include <cstdlib>
#include <cstring>

namespace {

// Each of these arrays must hold as many entries as the choice_count of its row, and the row's max
// is the last index: three labels here, range 0 to 2.
const char *const k_fullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char *const k_texture_filter[] = {"Nearest", "Linear"};
const char *const k_fmv_filter[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// What a standard row's limits come from.
enum Limit { FIXED, WINDOW_SCALE, RESOLUTION_SCALE, STATE_SLOT, VIEW_MODES };

// A fixed template for one menu item. The builder copies most fields straight into a QuiMenuItem,
// but bit decides whether the row appears at all, limit picks which host values replace part of
// it, and confirm goes into a separate array.
struct StandardRow {
    // Position of the row's flag in item_flags. Two rows may share a bit, as the dimming and
    // opacity rows do with 19, but the slot count in the builder must then be raised to match.
    int bit;
    const char *key;
    const char *section;
    const char *label;
    const char *help;
    int32_t kind;
    // For the window scale, resolution scale and state slot rows, max is overwritten by the host's
    // limit, or by the same number as in the table when the host gives none.
    int32_t min, max, step;
    // Null for the view mode row although it is a choice, because its list is built at run time.
    const char *const *choices;
    uint64_t choice_count;
    Limit limit;
    // Set on the rows of bits 17 and 18 alone. The builder allocates its confirm array just for
    // those bits, so giving another row a text also means widening that test.
    const char *confirm;
};

// In the order they are built, which is not bit order.
const StandardRow k_rows[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", QUI_MENU_CHOICE, 0, 2,
     1, k_fullscreen, 3, FIXED, nullptr},
    {1, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", QUI_MENU_RANGE,
     1, 8, 1, nullptr, 0, WINDOW_SCALE, nullptr},
    {2, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.",
     QUI_MENU_CHOICE, 0, 2, 1, nullptr, 0, VIEW_MODES, nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", QUI_MENU_TOGGLE,
     0, 1, 1, nullptr, 0, FIXED, nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", QUI_MENU_RANGE, 0, 100,
     10, nullptr, 0, FIXED, nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", QUI_MENU_RANGE, 0,
     100, 10, nullptr, 0, FIXED, nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.",
     QUI_MENU_TOGGLE, 0, 1, 1, nullptr, 0, FIXED, nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", QUI_MENU_TOGGLE, 0, 1, 1,
     nullptr, 0, FIXED, nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.",
     QUI_MENU_CHOICE, 0, 1, 1, k_texture_filter, 2, FIXED, nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.",
     QUI_MENU_CHOICE, 0, 3, 1, k_fmv_filter, 4, FIXED, nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.",
     QUI_MENU_RANGE, 1, 8, 1, nullptr, 0, RESOLUTION_SCALE, nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
     QUI_MENU_TOGGLE, 0, 1, 1, nullptr, 0, FIXED, nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", QUI_MENU_TOGGLE, 0,
     1, 1, nullptr, 0, FIXED, nullptr},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", QUI_MENU_TOGGLE, 0, 1, 1, nullptr, 0,
     FIXED, nullptr},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", QUI_MENU_RANGE, 0, 100, 5, nullptr, 0,
     FIXED, nullptr},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.", QUI_MENU_ACTION, 0, 0, 0,
     nullptr, 0, FIXED, nullptr},
    {21, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.", QUI_MENU_RANGE, 1, 10,
     1, nullptr, 0, STATE_SLOT, nullptr},
    {13, "system.save_state", "System", "Save state", "Save the current state.", QUI_MENU_ACTION, 0, 0, 0, nullptr, 0,
     FIXED, nullptr},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", QUI_MENU_ACTION, 0, 0, 0, nullptr,
     0, FIXED, nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.", QUI_MENU_TOGGLE, 0, 1,
     1, nullptr, 0, FIXED, nullptr},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", QUI_MENU_ACTION, 0, 0, 0, nullptr, 0,
     FIXED, nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher",
     "Close the game, open the launcher. Press twice.", QUI_MENU_ACTION, 0, 0, 0, nullptr, 0, FIXED,
     "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", "Close the game. Press twice.", QUI_MENU_ACTION, 0, 0, 0, nullptr, 0,
     FIXED, "Press again to quit"},
};

// Zero and negative host values count as not set: a max_window_scale of 6 stays 6, while 0 or -1
// becomes 8.
int32_t or_default(int32_t v, int32_t fallback)
{
    return v > 0 ? v : fallback;
}

} // namespace

// Sizes the item array first, fills it in one pass over k_rows, appends the host's rows and
// creates the menu from a copy of the host's spec. Returns null for null options, for an empty
// menu, and when an allocation or qui_menu_create fails.
QuiMenu *qui_menu_create_runtime(const QuiRuntimeMenuOptions *o)
{
    if (!o)
        return nullptr;
    const uint64_t flags = o->item_flags;
    uint64_t total = 0;
    // The number of set bits is an upper bound for the standard rows. A bit with no entry in
    // k_rows leaves a spare slot at the end, which is why item_count is later taken from n and not
    // from total.
    for (int b = 0; b < 64; b++)
        total += (flags >> b) & 1u;
    // Bit 19 selects two rows and needs a second slot. With bits 0 and 19 set the total is 2 + 1 =
    // 3; without this step the fill loop could write past the array.
    if (flags & (1ull << 19))
        total += 1;
    total += o->extra_count;
    if (total == 0)
        return nullptr;

    // The zero fill matters: choice_values is assigned for the view mode row alone and has to read
    // as null in the other standard rows.
    QuiMenuItem *items = static_cast<QuiMenuItem *>(std::calloc(size_t(total), sizeof(QuiMenuItem)));
    const char **confirm = nullptr;
    const char **labels = nullptr;
    int32_t *values = nullptr;
    // Captures by reference, so it frees whatever the four pointers hold at the time of the call.
    // Those not allocated yet are still null, which free ignores.
    auto fail = [&]() -> QuiMenu * {
        std::free(items);
        std::free(confirm);
        std::free(labels);
        std::free(values);
        return nullptr;
    };
    if (!items)
        return fail();
    // Runs parallel to items, so confirm[i] belongs to items[i]. The zero fill leaves null for the
    // host's own rows.
    if (flags & ((1ull << 17) | (1ull << 18))) {
        confirm = static_cast<const char **>(std::calloc(size_t(total), sizeof(const char *)));
        if (!confirm)
            return fail();
    }
    uint64_t view_count = 0;
    if (flags & (1ull << 2)) {
        labels = static_cast<const char **>(std::calloc(3, sizeof(const char *)));
        values = static_cast<int32_t *>(std::calloc(3, sizeof(int32_t)));
        if (!labels || !values)
            return fail();
        // Native needs no bit in view_modes, so the list has at least one entry. Three slots are
        // enough for it and the two optional modes.
        labels[view_count] = o->native_label ? o->native_label : "Native";
        values[view_count++] = 0;
        // List position and mode number can differ, so values keeps the number for each label.
        // With view_modes 4 the labels are Native and Adaptive and the values 0 and 2, so position
        // 1 stands for mode 2.
        if (o->view_modes & 2u) {
            labels[view_count] = o->fixed_label ? o->fixed_label : "16:9 fixed";
            values[view_count++] = 1;
        }
        if (o->view_modes & 4u) {
            labels[view_count] = o->adaptive_label ? o->adaptive_label : "Adaptive";
            values[view_count++] = 2;
        }
    }

    uint64_t n = 0;
    for (const StandardRow &r : k_rows) {
        if (!(flags & (1ull << r.bit)))
            continue;
        QuiMenuItem &item = items[n];
        item.key = r.key;
        item.section = r.section;
        item.label = r.label;
        item.help = r.help;
        item.kind = r.kind;
        item.min = r.min;
        item.max = r.max;
        item.step = r.step;
        item.choices = r.choices;
        item.choice_count = r.choice_count;
        switch (r.limit) {
        case WINDOW_SCALE:
            item.max = or_default(o->max_window_scale, 8);
            break;
        case RESOLUTION_SCALE:
            item.max = or_default(o->max_resolution_scale, 8);
            break;
        case STATE_SLOT:
            item.max = or_default(o->max_state_slot, 10);
            break;
        // The item points into these arrays instead of copying them, so they must outlive this
        // function.
        case VIEW_MODES:
            item.choices = labels;
            item.choice_count = view_count;
            item.choice_values = values;
            break;
        case FIXED:
            break;
        }
        if (confirm)
            confirm[n] = r.confirm;
        n++;
    }
    // A plain structure copy: strings and lists the host's rows point to are shared, not
    // duplicated.
    for (uint64_t i = 0; i < o->extra_count && o->extra_items; i++)
        items[n++] = o->extra_items[i];

    // Working on a copy leaves the caller's desc unchanged. Any item list it carried is replaced
    // by the built one.
    QuiMenuSpec spec = o->desc;
    spec.items = items;
    spec.item_count = n;
    QuiMenu *m = qui_menu_create(&spec);
    if (!m)
        return fail();
    // From here on the menu holds the arrays and nothing in this function frees them. confirm and
    // the two view arrays are null when their bits are off.
    m->built_items = items;
    m->confirm = confirm;
    m->view_labels = labels;
    m->view_values = values;
    return m;
}

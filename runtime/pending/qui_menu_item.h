// The settings menu model's row record, as the launcher's menu library defines
// it; the game module fills its option rows with it. The launcher's own header
// replaces this one when the menu library is part of the build.
#pragma once
#include <cstdint>

struct QuiMenuItem {
    const char *key;      // dotted key; the callbacks tell rows apart by it
    const char *section;  // section path ("Section/Folder"); empty: "Settings"
    const char *label;
    const char *help;
    int32_t kind;         // 0 toggle, 1 range, 2 choice, 3 action, 4 text
    int32_t min;
    int32_t max;
    int32_t step;
    const char *const *choices;
    uint64_t choice_count;
    const int32_t *choice_values;
};

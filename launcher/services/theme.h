// The theme file's overrides: which of the sixteen colours a game replaces, and with what.
#pragma once

#include "launcher/services/services.h"

struct QuiThemeOverrides {
    uint16_t mask;                           // bit i: colour i is overridden
    QuiColor colors[QUI_THEME_COLOR_COUNT];
    bool loaded;
};

// One theme_game.ini line (without its line end), in the colour section: 1 when a
// colour was accepted into `overrides`.
int qui_theme_parse(const char *start, const char *end, QuiThemeOverrides *overrides);

// The process-wide overrides (for tests: cleared by qui_theme_read_file).
QuiThemeOverrides *qui_theme_overrides();

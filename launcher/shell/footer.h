// The footer and PLAY.
#pragma once
#include <cstddef>

struct QuiModel;
struct QuiTheme;

void qui_footer(QuiModel *model, const QuiTheme *theme, float height);
// 1 when the launch was accepted (requested, or committed while the game runs), 0 when refused.
int qui_play_action(QuiModel *model);
bool qui_play_enabled(const QuiModel *model);
const char *qui_play_label(const QuiModel *model, bool enabled);
// The tooltip of a disabled PLAY: the first reason that applies.
void qui_play_disabled_reason(const QuiModel *model, char *out, size_t size);
// The lobby browser's "Network Settings" and automatch actions.
void qui_footer_network_settings(QuiModel *model);
void qui_footer_automatch(QuiModel *model);

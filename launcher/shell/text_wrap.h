// Text wrapped at blanks only. Dear ImGui's own wrap also breaks after punctuation,
// which cuts a file name or a version in two ("state.toml." / "bad", "1." / "0"); these
// break between words, so names and paths stay whole on their line.
#pragma once
#include <imgui.h>

#include <string>

struct QuiColor;

// `text` with a line break put in place of the blank before each word that would run
// past `width` (the blanks at the break are dropped), as `measure` sizes a stretch of
// text. The text's own line breaks stay. A word wider than the whole width is broken
// after its last '/' or '\' that fits, else after the last character that fits.
std::string qui_wrap_at_blanks(const char *text, float width, float (*measure)(const char *begin, const char *end,
                                                                               void *user),
                               void *user);
// The same, measured with the current font.
std::string qui_wrap_at_blanks(const char *text, float width);

// As ImGui::TextUnformatted under the current text wrap position (the content region's
// right edge when none is pushed), wrapped at blanks: one item.
void qui_text_wrapped(const char *text);
void qui_text_wrapped_colored(const QuiColor &color, const char *text);
void qui_text_wrapped_colored(const ImVec4 &color, const char *text);

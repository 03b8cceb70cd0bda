// Tooltips that stand beside what they explain instead of under the pointer, where
// Dear ImGui puts them: there they cover the row they explain, the rows below it and
// the status line a click has just written.
//
// A tooltip is asked for while the page draws and placed when the frame ends, once
// the whole row it explains and the status lines of the frame are known.
#pragma once
#include <imgui.h>

struct QuiTipRect {
    ImVec2 min, max;
};

// Where a tooltip of this size goes for the row or widget `explained`, inside `area`,
// clear of the `keep_clear` rectangles (status lines): to the right of it, level with
// its top; else below it; else to its left; else above it; sliding along that side
// only as far as a status line or the edge of the area asks. Never over `explained`
// itself while any side has room.
ImVec2 qui_tooltip_place(ImVec2 size, QuiTipRect explained, const QuiTipRect *keep_clear, int keep_clear_count,
                         QuiTipRect area);

// As ImGui::SetTooltip, for the last item drawn, or for the row around it (below).
// The item the pointer is not on (a region the page tests itself) stands for the
// pointer's own spot.
void qui_tooltip(const char *format, ...) IM_FMTARGS(1);
// A tooltip of a longer text, wrapped at blanks at `wrap_width`.
void qui_tooltip_wrapped(float wrap_width, const char *text);
// As ImGui::BeginTooltip, placed beside the last item drawn with the tooltip's size of
// the last frame, clear of the last frame's status lines. Prefer the two above.
void qui_begin_tooltip();

// A row of widgets that one tooltip explains (a check box and its name, a label with
// its controls): a tooltip asked for by any widget of the row stands beside the whole
// row. The row is an ImGui group.
void qui_tooltip_row_begin();
void qui_tooltip_row_end();

// The tooltip just asked for explains this rectangle too (a label's help explains the
// whole row of the label and its control).
void qui_tooltip_explains(ImVec2 min, ImVec2 max);

// A status line drawn this frame at this rectangle: no tooltip covers it.
void qui_tooltip_keep_clear(ImVec2 min, ImVec2 max);

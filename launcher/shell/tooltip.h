// Tooltips that stand beside what they explain instead of under the pointer,
// where Dear ImGui puts them: there they cover the rows below the hovered one
// and the status line a click has just written.
#pragma once
#include <imgui.h>

// Where a tooltip of this size goes for the hovered item from `item_min` to
// `item_max`, with the pointer at `mouse`, inside `area_min`..`area_max`: to the
// right of the item and level with its top; to its left when the right has no
// room; beside the pointer, still level with the row, when neither side has.
// An item the pointer is not on (a region the page tests itself) stands for
// the pointer's own spot.
ImVec2 qui_tooltip_place(ImVec2 size, ImVec2 item_min, ImVec2 item_max, ImVec2 mouse, ImVec2 area_min,
                         ImVec2 area_max);

// As ImGui::SetTooltip and ImGui::BeginTooltip, placed by qui_tooltip_place for
// the last item drawn.
void qui_tooltip(const char *format, ...) IM_FMTARGS(1);
void qui_begin_tooltip();

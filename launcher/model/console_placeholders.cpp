// Placeholder bodies: replaced service by service.
#include "launcher/launcher.h"


// Fixed answers for the renderer and internal-resolution calls: feature tests say false, counts
// and the index are 0, and texts are a static string rather than null. The two setters ignore
// their arguments, so the model stays as it was.
bool qui_model_has_renderer_choice(const QuiModel *) { return false; }
int qui_model_renderer_count(const QuiModel *) { return 0; }
const char * qui_model_renderer_name(const QuiModel *, int) { return ""; }
const char * qui_model_renderer_label(const QuiModel *) { return ""; }
const char * qui_model_renderer_note(const QuiModel *) { return ""; }
void qui_model_set_renderer(QuiModel *, int) {}
bool qui_model_has_render_thread(const QuiModel *) { return false; }
bool qui_model_has_present_thread(const QuiModel *) { return false; }
bool qui_model_has_resolution_list(const QuiModel *) { return false; }
int qui_model_resolution_list_count(const QuiModel *) { return 0; }
// With a count of 0 this index names no entry, so the count has to be tested first.
int qui_model_resolution_list_index(const QuiModel *) { return 0; }
const char * qui_model_resolution_list_label(const QuiModel *) { return ""; }
const char * qui_model_resolution_list_name(const QuiModel *, int) { return ""; }
const char * qui_model_resolution_list_note(const QuiModel *) { return ""; }
void qui_model_set_internal_resolution(QuiModel *, int) {}

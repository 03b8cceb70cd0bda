// Placeholder bodies: replaced service by service.
#include "launcher/launcher.h"


int qui_model_psx_pad_types(const QuiModel *, QuiPadTypeEntry *, int) { return 0; }
int qui_model_psx_pad_type_index(const QuiModel *, int) { return 0; }
const char * qui_model_psx_pad_type_label(const QuiModel *, int) { return ""; }
const char * qui_model_psx_pad_type_refusal(const QuiModel *, int, int) { return ""; }
void qui_model_set_psx_pad_type(QuiModel *, int, int) {}
void qui_model_set_pad_type(QuiModel *, int, int) {}
int qui_model_player_mouse_device(const QuiModel *, int) { return 0; }
bool qui_model_mouse_free_for_player(const QuiModel *, int) { return false; }
bool qui_model_has_ps1_mouse(const QuiModel *) { return false; }
bool qui_model_has_guncon(const QuiModel *) { return false; }
bool qui_model_mouse_port_choice(const QuiModel *) { return false; }
int qui_model_mouse_port(const QuiModel *) { return 0; }
void qui_model_set_mouse_port(QuiModel *, int) {}
bool qui_model_has_multitap(const QuiModel *) { return false; }
bool qui_model_multitap_on(const QuiModel *) { return false; }
bool qui_model_has_multitap_analog(const QuiModel *) { return false; }
bool qui_model_multitap_analog_on(const QuiModel *) { return false; }
void qui_model_toggle_multitap(QuiModel *) {}
void qui_model_toggle_multitap_analog(QuiModel *) {}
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
int qui_model_resolution_list_index(const QuiModel *) { return 0; }
const char * qui_model_resolution_list_label(const QuiModel *) { return ""; }
const char * qui_model_resolution_list_name(const QuiModel *, int) { return ""; }
const char * qui_model_resolution_list_note(const QuiModel *) { return ""; }
void qui_model_set_internal_resolution(QuiModel *, int) {}

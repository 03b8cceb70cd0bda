// The window module's one entry: the host's surface towards the program.
#include "host/host.h"
#include "host/overlay/chat_overlay.h"
#include "host/window_module.h"

extern "C" __attribute__((visibility("default"))) const CycWindowModule *cyc_window_module(void)
{
    static const CycWindowModule table = {
        host_parse_option,  host_startup,     host_return_to_launcher, host_show_error,
        host_set_rom_path, host_set_present_capture, window_backend_run,      host_chat_start,
        &host_settings_unsaved, host_set_save_refusal, host_mods_refusal_text,
    };
    return &table;
}

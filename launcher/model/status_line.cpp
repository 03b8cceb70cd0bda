// The status line of mod and launch actions: its text and the kind of outcome it
// reports, always written together so that the line's colour never has to be guessed.
#include "launcher/model/model.h"
#include "launcher/model/text_util.h"

void qui_model_set_status(QuiModel *m, const char *text, int32_t kind)
{
    if (!m)
        return;
    qui_copy_into(m->status_line, text ? text : "");
    m->status_kind = kind == QUI_STATUS_SUCCESS || kind == QUI_STATUS_WARNING ? kind : QUI_STATUS_ERROR;
}

// A battery save the host could not use (a file cut short, of the wrong size, a FIFO,
// unreadable): the launcher keeps the player on Home with the reason, and starts the
// game without the save only when asked to, after the host has kept the file aside.
#include "launcher/model/model.h"
#include "launcher/model/text_util.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <string>

bool qui_model_save_refused(const QuiModel *m)
{
    // The refusal belongs to the image it was found for; another image has its own save.
    return m && m->save_refusal_path[0] && m->image_selected && std::strcmp(m->image_path, m->save_refusal_image) == 0;
}

void qui_model_ask_start_without_save(QuiModel *m)
{
    if (!qui_model_save_refused(m))
        return;
    m->save_refusal_prompt = true;
    // The question names the file the save will really become: the first free ".bad"
    // name, which is ".bad.2" and on when earlier ones are kept there.
    const std::string kept = plat_file_aside_name(m->save_refusal_path, ".bad");
    std::snprintf(m->save_refusal_kept_as, sizeof m->save_refusal_kept_as, "%s", kept.c_str());
}

void qui_model_dismiss_save_refusal(QuiModel *m)
{
    if (m)
        m->save_refusal_prompt = false;
}

bool qui_model_start_without_save(QuiModel *m)
{
    if (!qui_model_save_refused(m))
        return false;
    m->save_refusal_prompt = false;
    char kept[1100] = "", why[300] = "";
    if (!m->save_set_aside_fn) {
        qui_copy_into(m->save_refusal_note, "This launcher cannot move the save aside; move or remove it yourself.");
        return false;
    }
    if (!m->save_set_aside_fn(m->save_set_aside_user, m->save_refusal_path, kept, int32_t(sizeof kept), why,
                              int32_t(sizeof why))) {
        std::snprintf(m->save_refusal_note, sizeof m->save_refusal_note, "The save could not be moved aside: %s",
                      why[0] ? why : "unknown error");
        return false;
    }
    m->save_refusal_path[0] = '\0';
    m->save_refusal_reason[0] = '\0';
    m->save_refusal_note[0] = '\0';
    return true;
}

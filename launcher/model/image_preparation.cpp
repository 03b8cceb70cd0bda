// The entry to the game image: choosing the primary image (at once, or queued while
// the host prepares images), the other entries of the host's image list, the ROM
// patch choice and the MSU-1 soundtrack choice.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include "launcher/model/text_util.h"

#include <cstring>

void qui_model_set_image(QuiModel *m, const char *path)
{
    if (!m)
        return;
    // The host identifies the initial image itself: only that path may be chosen again.
    if (m->identify_pending && (!path || strcmp(path, m->image_path) != 0))
        return;
    if (m->prepare_image_mode && path && *path) {
        if (m->job_running)
            return;
        if (strlen(path) >= 1024) {
            qui_copy_into(m->job_error, "The game image path is too long.");
            return;
        }
        qui_copy_into(m->pending_image_path, path);
        m->image_pending = true;
        m->job_error[0] = '\0';
        m->job_status[0] = '\0';
        return;
    }
    if (m->prepare_image_mode && m->job_running)
        return;
    m->image_pending = false;
    qui_model_select_image_file(m, path);
}

void qui_model_set_game_image(QuiModel *m, int index, const char *path)
{
    if (!m || !path)
        return;
    QuiGameImageEntry e;
    if (!qui_model_game_image_get(m, index, &e))
        return;
    if (e.primary) {
        qui_model_set_image(m, path);
        return;
    }
    m->job_error[0] = '\0';
    if (!m->game_images->set_path(m->game_images->user, index, path)) {
        const char *err = m->game_images->last_error ? m->game_images->last_error(m->game_images->user) : nullptr;
        qui_copy_into(m->job_error, (err && *err) ? err : "The game image was not accepted.");
    }
}

void qui_model_set_rom_patch(QuiModel *m, const char *path)
{
    if (!m || !m->has_rom_patch)
        return;
    qui_copy_into(m->settings.rom_patch_path, path);
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    m->patched_rom_path[0] = '\0';
    m->patched_rom_sha1[0] = '\0';
    m->rom_patch_status[0] = '\0';
}

void qui_model_toggle_rom_patch(QuiModel *m)
{
    if (!m || !m->has_rom_patch)
        return;
    if (m->settings.rom_patch_path[0]) {
        m->patched_rom_path[0] = '\0';
        m->patched_rom_sha1[0] = '\0';
        m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
    } else {
        m->settings.rom_patch_enabled = 0;
        qui_copy_into(m->rom_patch_status, "Select a patch file first.");
    }
}

void qui_model_clear_rom_patch(QuiModel *m)
{
    if (!m)
        return;
    m->settings.rom_patch_enabled = 0;
    m->settings.rom_patch_path[0] = '\0';
    m->settings.rom_patch_source[0] = '\0';
    m->settings.rom_patch_sha1[0] = '\0';
    m->settings.rom_patch_crc[0] = '\0';
    m->patched_rom_path[0] = '\0';
    m->patched_rom_sha1[0] = '\0';
    m->rom_patch_status[0] = '\0';
}

void qui_model_set_msu1_path(QuiModel *m, const char *path)
{
    if (m)
        qui_copy_into(m->settings.msu1_path, path);
}

int qui_model_set_msu1_soundtrack(QuiModel *m, const char *name)
{
    if (!m || !m->has_msu1 || !name || m->msu1_soundtrack_count <= 0)
        return 0;
    if (!*name) {
        m->settings.msu1_soundtrack[0] = '\0';
        return 1;
    }
    if (strlen(name) >= sizeof m->settings.msu1_soundtrack)
        return 0;
    for (int i = 0; i < m->msu1_soundtrack_count; ++i) {
        const char *entry = m->msu1_soundtracks[i].name;
        if (entry && strcmp(entry, name) == 0) {
            qui_copy_into(m->settings.msu1_soundtrack, name);
            return 1;
        }
    }
    return 0;
}

bool qui_model_soundtrack_get(const QuiModel *m, int index, QuiSoundtrack *out)
{
    if (!out)
        return false;
    memset(out, 0, sizeof *out);
    if (!m || !m->soundtrack_source || !m->soundtrack_source->get)
        return false;
    bool ok = m->soundtrack_source->get(m->soundtrack_source->user, index, out);
    out->name[sizeof out->name - 1] = '\0';
    out->label[sizeof out->label - 1] = '\0';
    return ok;
}

void qui_model_msu1_patch_skip(QuiModel *m)
{
    if (!m || !m->msu1_patch_offer)
        return;
    m->msu1_patch_offer = false;
    m->msu1_patch_done = true;
}

void qui_model_ask_fmv_optimize(QuiModel *m)
{
    if (m && !m->job_running && m->pgo_optimize_fn)
        m->fmv_optimize_prompt = true;
}

void qui_model_dismiss_fmv_optimize(QuiModel *m)
{
    if (m)
        m->fmv_optimize_prompt = false;
}

void qui_model_dismiss_fmv_timing(QuiModel *m)
{
    if (m)
        m->fmv_timing_prompt = false;
}

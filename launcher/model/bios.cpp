// The BIOS check the state record and the image choice run: whether the chosen BIOS
// file (or the built-in choice when none is chosen) is usable for play.
#include "launcher/launcher.h"

#include "launcher/model/text_util.h"

#include <cstring>

namespace {

// 1 the check ran, 0 it failed, -1 there is no checker.
int check_bios(QuiModel *m, const char *path, QuiBiosCheck *out)
{
    memset(out, 0, sizeof *out);
    int ran;
    if (m->bios_verify_fn)
        ran = m->bios_verify_fn(m->bios_verify_user, path, m->image_selected ? m->image_path : "", out);
    else if (m->bios_probe_fn)
        ran = m->bios_probe_fn(path, out);
    else
        return -1;
    out->text[sizeof out->text - 1] = '\0';
    return ran ? 1 : 0;
}

} // namespace

void qui_model_resolve_bios(QuiModel *m)
{
    if (!m)
        return;
    m->bios_status[0] = '\0';
    m->bios_ready = false;
    m->bios_recognised = false;
    m->bios_needs_build = false;
    m->openbios_available = true;
    m->bios_host_fixed = false;
    m->bios_rejected = false;
    if (!m->needs_bios) {
        m->bios_ready = true;
        return;
    }
    QuiBiosCheck check;
    int r = check_bios(m, "", &check);
    if (r == 1)
        m->openbios_available = check.usable || check.host_fixed;
    const char *path = m->settings.bios_path;
    if (path[0])
        r = check_bios(m, path, &check);
    if (r < 0) {
        if (path[0]) {
            FILE *f = fopen(path, "rb");
            m->bios_ready = f != nullptr;
            if (f)
                fclose(f);
            else
                qui_copy_into(m->bios_status, "BIOS file not found.");
        } else {
            m->bios_ready = true;
            qui_copy_into(m->bios_status, "Using OpenBIOS.");
        }
        return;
    }
    if (r == 0) {
        qui_copy_into(m->bios_status, "BIOS verification failed.");
        return;
    }
    m->bios_host_fixed = check.host_fixed != 0;
    m->bios_ready = check.host_fixed || check.usable;
    m->bios_recognised = check.recognised != 0;
    if (path[0]) {
        m->bios_needs_build = check.needs_build != 0;
        qui_copy_into(m->bios_status, check.text);
    } else if (check.text[0]) {
        qui_copy_into(m->bios_status, check.text);
    } else if (m->bios_ready && !m->bios_noun) {
        qui_copy_into(m->bios_status, "Using OpenBIOS.");
    }
}

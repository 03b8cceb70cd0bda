// Small launcher-state services: netplay readiness and lobby seats, the texts of a
// refused match start, the mods service's presets and VSync take-over, peripheral
// attachment, the game folder, file sizes, the scroll into view and one DLC file's import.
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include "launcher/model/text_util.h"
#include "launcher/services/jobs.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// Puts checks and fallbacks around services that the host or a provider supplies through function
// pointers. Callbacks are tested for presence before use, counts are held to a range, and texts
// they fill in are terminated before being read. Preset calls share one test that the provider has
// the four functions they need, and applying a preset first looks its name up in the provider's
// list. File size and scrolling are plain helpers that use no model.
bool has_preset_slots(const QuiModel *m)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    return p && p->preset_count && p->preset_info && p->current_preset && p->apply_preset;
}

} // namespace

bool qui_model_netplay_ready(const QuiModel *m)
{
    if (!m || !m->netplay_enabled)
        return false;
    // A console without discs needs nothing beyond netplay being on; the checks below apply to
    // disc images.
    if (!m->console || !m->console->is_disc)
        return true;
    return m->image_selected && m->disc_identity.disc_state == 1 && m->disc_identity.netplay_ok &&
           m->disc_identity.netplay_toc_ok;
}

int qui_model_netplay_max_players(const QuiModel *m, bool lan)
{
    if (!m)
        return 2;
    int n = m->players < 1 ? 2 : m->players;
    // Relies on netplay being set whenever netplay_enabled is. An answer below 2 is ignored in
    // favour of the console's player count, and one of 16 ends up as 8.
    if (m->netplay_enabled && m->netplay->max_players) {
        int r = m->netplay->max_players(m->netplay->user, lan ? 1 : 0);
        if (r >= 2)
            n = r;
    }
    return qui_clamp_int(n, 2, 8);
}

const char *qui_netplay_start_error_text(const char *code, bool host_relay)
{
    if (!code || !*code)
        return nullptr;
    if (strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
               "host.";
    if (strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
               "connected, then press Play again.";
    if (strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    // The one code whose advice depends on host_relay: with it the guest lacks a connection,
    // without it the port or endpoint is the trouble.
    if (strcmp(code, "relay_unavailable") == 0)
        return host_relay ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
                            "seat to show connected and remove any spectators."
                          : "Couldn't start through the host. A guest can't reach your port, or no public endpoint "
                            "was found. Check port forwarding/UPnP and remove any spectators.";
    // An unknown code gives null just as an empty one does, so the caller must be ready to show a
    // text of its own.
    return nullptr;
}

int qui_model_preset_count(const QuiModel *m, const char *package)
{
    if (!has_preset_slots(m))
        return 0;
    int n = m->mods->preset_count(m->mods->context, package);
    // A count outside 1 to 64 is taken as no presets, so 100 gives 0 and not 64.
    return (n >= 1 && n <= 64) ? n : 0;
}

bool qui_model_preset_get(const QuiModel *m, int index, ModPresetInfo *out)
{
    if (!out)
        return false;
    // Cleared before the provider is tested, so a caller that ignores the result still finds an
    // empty record.
    memset(out, 0, sizeof *out);
    if (!has_preset_slots(m))
        return false;
    bool ok = m->mods->preset_info(m->mods->context, index, out) != 0;
    out->name[sizeof out->name - 1] = '\0';
    out->label[sizeof out->label - 1] = '\0';
    out->description[sizeof out->description - 1] = '\0';
    return ok;
}

int qui_model_apply_preset(QuiModel *m, const char *name)
{
    if (!m || !name || !has_preset_slots(m))
        return 0;
    int n = m->mods->preset_count(m->mods->context, name);
    if (n < 1 || n > 64)
        return 0;
    bool found = false;
    for (int i = 0; i < n && !found; ++i) {
        ModPresetInfo p;
        // An entry that cannot be read is never compared, and the search goes on to the next.
        found = qui_model_preset_get(m, i, &p) && strcmp(p.name, name) == 0;
    }
    if (!found)
        return 0;
    // The provider gets the live settings block to write to. Success wipes the error of an earlier
    // attempt.
    if (m->mods->apply_preset(m->mods->context, name, &m->settings)) {
        m->preset_error[0] = '\0';
        return 1;
    }
    const char *err = m->mods->last_error ? m->mods->last_error(m->mods->context) : nullptr;
    qui_copy_into(m->preset_error, (err && *err) ? err : "Unable to apply preset");
    return 0;
}

const char *qui_model_vsync_override_mod(const QuiModel *m)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    if (!p || !p->feature_count || !p->feature_info)
        return nullptr;
    // Static because the record is local to the loop; the returned name holds until the next call
    // overwrites it.
    static char name[128];
    int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f;
        memset(&f, 0, sizeof f);
        if (!p->feature_info(p->context, i, &f))
            continue;
        f.feature_name[sizeof f.feature_name - 1] = '\0';
        f.feature_id[sizeof f.feature_id - 1] = '\0';
        // The record's last word says the feature takes over VSync.
        if (f.enabled && f.quick_mod) {
            // The first enabled feature that qualifies wins, and its id stands in for an empty
            // name.
            snprintf(name, sizeof name, "%s", f.feature_name[0] ? f.feature_name : f.feature_id);
            return name;
        }
    }
    return nullptr;
}

bool qui_model_attach_peripheral(QuiModel *m, int row, const QuiPeripheralRequest *request)
{
    if (!m || !m->peripherals || m->peripheral_count <= 0 || !m->peripheral_attach_fn || !request || row < 0 ||
        row >= m->peripheral_count)
        return false;
    QuiPeripheralRow &r = m->peripherals[row];
    // The order matters: the kind index is checked before it is used on the list, and the path
    // must have a terminator within its buffer before it is accepted. An empty path passes just
    // for a kind that needs no image.
    bool valid = r.kinds && r.kind_count > 0 && request->kind_index >= 0 && request->kind_index < r.kind_count &&
                 memchr(request->path, '\0', sizeof request->path) != nullptr &&
                 (!r.kinds[request->kind_index].needs_image || request->path[0]);
    if (!valid) {
        qui_copy_into(r.error, "Select a valid device and image first.");
        return false;
    }
    // Cleared so that a text found after a failure comes from this attempt.
    r.error[0] = '\0';
    if (m->peripheral_attach_fn(m->peripheral_user, row, request, r.error, sizeof r.error)) {
        // The request is recorded after success alone, so a failed attempt leaves the row's
        // earlier request and attached flag as they were.
        r.request = *request;
        r.attached = 1;
        return true;
    }
    r.error[sizeof r.error - 1] = '\0';
    if (!r.error[0])
        qui_copy_into(r.error, "The device could not be attached.");
    return false;
}

const char *qui_model_game_dir(const QuiModel *m) { return m ? m->game_folder : ""; }

void qui_model_import_dlc_file(QuiModel *m, const char *path)
{
    // The list of one is the parameter itself, which is gone once this call returns.
    qui_model_import_dlc(m, &path, 1);
}

int64_t qui_file_size(const char *path)
{
    if (!path || !*path)
        return -1;
    // Only a regular file that opens has a size here; a FIFO is never opened.
    struct stat st;
    if (plat_check_regular_file(path, SIZE_MAX, nullptr, 0) != PLAT_READ_OK || stat(path, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// Returns how far to scroll, positive for down. In a view from 0 to 100, an item from 90 to 120
// with margin 10 reaches 130, so the result is 30.
float qui_scroll_into_view(float top, float bottom, float view_top, float view_bottom, float margin)
{
    float t = top - margin;
    float b = bottom + margin;
    float d = t - view_top;
    if (b > view_bottom) {
        // The item starts at or above the view's top and ends below its bottom, so it already
        // fills the view and nothing moves.
        if (d <= 0)
            return 0;
        float down = b - view_bottom;
        // The smaller distance keeps the top of a tall item in sight: from 20 to 200 without
        // margin, the view moves 20 and not 100.
        return down < d ? down : d;
    }
    if (t < view_top)
        return d;
    return 0;
}

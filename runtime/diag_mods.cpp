// The mod table the launcher gets goes through the session first, so that PLAY and every
// feature switch are in the log of the run they belong to.
#include "mods/mod_provider.h"
#include "runtime/diag_session.h"

#include <cstring>

namespace {

// Puts logging between the launcher and a mod provider by handing out a copy of its function table
// with two entries replaced. The replacements log and then call the original through g_wrapped, so
// the provider's table must outlive the copy. There is one static copy, so wrapping another
// provider redirects pointers handed out earlier.
const QuarnModProvider *g_wrapped;  // the table the copy was made from
QuarnModProvider g_copy;

const char *text(const char *s)
{
    return s ? s : "";
}

}  // namespace

void cyc_diag_log_enabled_mods()
{
    if (!cyc_diag_active() || !g_wrapped || !g_wrapped->feature_count || !g_wrapped->feature_info)
        return;
    int32_t count = g_wrapped->feature_count(g_wrapped->context);
    for (int32_t i = 0; i < count; i++) {
        ModFeatureInfo info;
        std::memset(&info, 0, sizeof info);
        if (!g_wrapped->feature_info(g_wrapped->context, i, &info) || !info.enabled)
            continue;
        // The ids are fixed-size arrays filled by the provider; ending each one here keeps %s
        // within its array.
        info.package_id[sizeof info.package_id - 1] = '\0';
        info.package_version[sizeof info.package_version - 1] = '\0';
        info.feature_id[sizeof info.feature_id - 1] = '\0';
        cyc_diag_log("enabled mod package=%s version=%s feature=%s", info.package_id, info.package_version,
                     info.feature_id);
    }
}

int32_t cyc_diag_play_commit(void *ctx, const char *rom_path)
{
    // The session is synced first, since this may start it, and the lines below need an open log.
    // The mods are listed before the commit, so they are logged even when it fails.
    cyc_diag_sync_feature();
    cyc_diag_log("PLAY: committing selected mods and verifying ROM");
    cyc_diag_log_enabled_mods();
    int32_t result = g_wrapped->prepare_play(ctx, rom_path);
    // A result of 0 counts as failure, and only then is the provider asked for its error text.
    const char *error = result == 0 && g_wrapped->last_error ? g_wrapped->last_error(ctx) : nullptr;
    cyc_diag_log("PLAY commit result=%d%s%s", result, result == 0 && g_wrapped->last_error ? " error=" : "",
                 text(error));
    return result;
}

int32_t cyc_diag_feature_toggle(void *ctx, const char *package, const char *feature, int32_t enabled)
{
    int32_t result = g_wrapped->set_feature_enabled(ctx, package, feature, enabled);
    // Synced after the switch has changed, so turning diagnostics on opens the log in time for the
    // line below. If the sync closes the log, that line is dropped.
    cyc_diag_sync_feature();
    cyc_diag_log("launcher feature package=%s feature=%s enabled=%d result=%d", text(package), text(feature),
                 enabled, result);
    return result;
}

const QuarnModProvider *cyc_diag_wrap_mod_provider(const QuarnModProvider *provider)
{
    if (!provider)
        return nullptr;
    g_wrapped = provider;
    g_copy = *provider;
    cyc_diag_log_enabled_mods();
    // Only entries the provider really has are replaced, so an absent function stays null in the
    // copy and the replacements can call the original without a test.
    if (provider->prepare_play)
        g_copy.prepare_play = cyc_diag_play_commit;
    if (provider->set_feature_enabled)
        g_copy.set_feature_enabled = cyc_diag_feature_toggle;
    return &g_copy;
}

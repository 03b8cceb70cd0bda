// Gamepad assignment and device records: each gamepad player stays tied to one pad by
// its SDL GUID across restarts; while the launcher runs the players are pointed at the
// connected pad of that GUID, and the pad's names and deadzone are kept in the
// console's device record (SNES host config sections, or the gamepad binding store).
#include "launcher/input/input.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include <cstdio>
#include <cstring>

namespace {

// Ties gamepad players to pads and moves names and deadzones between the model and the stored
// device records, with the SDL GUID as the key. The refresh functions start from the list of
// connected pads and bring the model up to date; the functions for a single player work from what
// the model already holds. A player takes part when its source is 2, and an empty GUID means no
// pad is tied to it yet. Player numbers count from 0 in the loops but from 1 in the save, rename
// and forget calls, where device_player checks them before anything is indexed.
bool id_is(const QuiModel *m, const char *id)
{
    return m && m->console && m->console->id && std::strcmp(m->console->id, id) == 0;
}

// "Gamepad" is treated as a placeholder, just like null or empty text, so that it does not
// displace a more telling name.
bool is_a_name(const char *name)
{
    return name && *name && std::strcmp(name, "Gamepad") != 0;
}

// Null text becomes an empty string and long text is cut to fit with its terminator. The source
// must not overlap the target, because snprintf does not allow that.
void copy_cut(char *out, size_t size, const char *text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

bool gamepad(const QuiModel *m, int p)
{
    return m->settings.player_source[p] == 2;
}

const char *guid_of(const QuiModel *m, int p)
{
    return m->settings.pad_guid[p];
}

const char *psx_store()
{
    return qui_binds_psx_store_path();
}

const char *n64_store()
{
    return qui_binds_n64_store_path();
}

// An empty GUID matches nothing, and a null list gives null. Pads that share a GUID cannot be told
// apart here: the first in the list is returned.
const QuiPadInfo *pad_with_guid(const QuiPadInfo *pads, int count, const char *guid)
{
    for (int i = 0; pads && i < count; ++i)
        if (guid && *guid && std::strcmp(pads[i].guid, guid) == 0)
            return &pads[i];
    return nullptr;
}

// The player (1-based) as the save/rename/forget operations take it, when usable.
bool device_player(const QuiModel *m, int player, bool psx)
{
    // The range check comes first because the GUID test below indexes the settings with player -
    // 1.
    if (!m || player < 1 || player > 8)
        return false;
    if (psx ? !qui_console_is_playstation(m) : !id_is(m, "n64"))
        return false;
    // Without a GUID there is no key under which a device record could be found or made.
    return guid_of(m, player - 1)[0] != '\0';
}

// Stores the player's name and deadzone under its GUID. A missing or placeholder name is replaced
// by one made from the GUID, and that name is copied back so the model shows what was stored.
void save_device(QuiModel *m, int player, const QuiPadFormat *format, const char *store)
{
    const int p = player - 1;
    char name[64];
    if (is_a_name(m->device_names[p]))
        copy_cut(name, sizeof name, m->device_names[p]);
    else
        qui_binds_default_device_name(guid_of(m, p), name, sizeof name);
    int deadzone = m->settings.pad_deadzone[p];
    deadzone = deadzone < 0 ? 0 : deadzone > 100 ? 100 : deadzone;
    // The custom mark is read from the store and handed straight back, so saving does not change
    // whether the name counts as the user's own.
    qui_padstore_set_device(format, store, guid_of(m, p), name, qui_padstore_name_is_custom(format, store, guid_of(m, p)),
                            deadzone);
    copy_cut(m->device_names[p], sizeof m->device_names[p], name);
}

void forget_device(QuiModel *m, int player, const QuiPadFormat *format, const char *store)
{
    char guid[40];
    // A copy is needed because guid_of points into the settings, and the loop below reassigns the
    // very players that hold this GUID while still comparing against it.
    copy_cut(guid, sizeof guid, guid_of(m, player - 1));
    qui_padstore_forget(format, store, guid);
    // Every gamepad player tied to the forgotten pad is moved to source 1, not just the one that
    // was asked for.
    for (int p = 0; p < 8; ++p)
        if (gamepad(m, p) && std::strcmp(guid_of(m, p), guid) == 0)
            qui_model_set_player_source(m, p, 1, -1, nullptr, nullptr);
    if (!qui_binds_uses_host_settings(m))
        qui_binds_refresh(m);
}

} // namespace

// A GUID of eight or more characters is shortened to an ellipsis and its last eight: with 32
// characters the copy starts at offset 24. A shorter one is shown whole, and without a GUID the
// name is plain "Controller".
void qui_binds_default_device_name(const char *guid, char *out, size_t size)
{
    const size_t n = guid ? std::strlen(guid) : 0;
    if (n == 0)
        copy_cut(out, size, "Controller");
    else if (n < 8)
        std::snprintf(out, size, "Controller %s", guid);
    else
        std::snprintf(out, size, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

// Here the player counts from 0 and is left out of the search, so a player's own claim does not
// stand in its way. Players whose source is not a gamepad do not count, even if they still hold
// the GUID.
int qui_binds_guid_claimed(const QuiModel *m, int player, const char *guid)
{
    if (!m || !guid || !*guid)
        return 0;
    for (int p = 0; p < 8; ++p)
        if (p != player && gamepad(m, p) && std::strcmp(guid_of(m, p), guid) == 0)
            return 1;
    return 0;
}

// Works in three passes: players whose exact pad is still connected keep it, the remaining gamepad
// players take what is free, and then the names are settled. Keeping first matters with pads that
// share a GUID. If player 1 lost its pad and player 2 still has pad 0, player 2 is settled first
// and player 1 then gets pad 1.
void qui_binds_snes_refresh_pads(QuiModel *m, const QuiPadInfo *pads, int count)
{
    if (!id_is(m, "snes"))
        return;
    const int n = m->players < 8 ? m->players : 8;
    // Holds an index into pads for each player, or -1. All eight entries are set even when fewer
    // players exist, because the second pass searches the full array.
    int chosen[8];
    for (int &c : chosen)
        c = -1;
    auto taken = [&](int pad, int below) {
        for (int q = 0; q < below; ++q)
            if (chosen[q] == pad)
                return true;
        return false;
    };
    QuiGameSettings &s = m->settings;
    for (int p = 0; p < n; ++p) {
        // The setting stores the instance id plus one, since 0 is a valid SDL instance id and zero
        // has to mean that no pad is recorded.
        if (!gamepad(m, p) || !s.pad_instance_plus1[p] || !guid_of(m, p)[0])
            continue;
        int found = -1;
        // Both the instance and the GUID must agree, because the stored instance number may by now
        // belong to another pad.
        for (int i = 0; i < count && found < 0; ++i)
            if (pads[i].instance_id + 1 == s.pad_instance_plus1[p] && std::strcmp(pads[i].guid, guid_of(m, p)) == 0 &&
                !taken(i, p))
                found = i;
        chosen[p] = found;
        s.pad_instance_plus1[p] = found >= 0 ? pads[found].instance_id + 1 : 0;
        m->pad_instance[p] = found >= 0 ? pads[found].instance_id : 0;
    }
    for (int p = 0; p < n; ++p) {
        if (!gamepad(m, p) || chosen[p] >= 0)
            continue;
        const bool had_guid = guid_of(m, p)[0] != '\0';
        for (int i = 0; i < count; ++i) {
            // A player that has a GUID waits for a pad with the same one, while a player without a
            // GUID accepts any free pad that reports one. Searching all eight choices also
            // protects the pads of later players settled in the first pass.
            if (!pads[i].guid[0] || taken(i, 8) || (had_guid && std::strcmp(pads[i].guid, guid_of(m, p)) != 0))
                continue;
            chosen[p] = i;
            if (had_guid) {
                s.pad_instance_plus1[p] = pads[i].instance_id + 1;
                m->pad_instance[p] = pads[i].instance_id;
            } else {
                // This is a first assignment, so the whole source is set and the device's stored
                // values are applied; the other branch just points a known player at the pad's
                // present instance.
                qui_model_set_player_source(m, p, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
                qui_binds_snes_apply_device(m, p + 1);
            }
            break;
        }
    }
    for (int p = 0; p < n; ++p) {
        if (!gamepad(m, p) || !guid_of(m, p)[0])
            continue;
        char name[64];
        // A name in the host config goes before the one the pad reports. If neither is to be had,
        // the name already in the model stays.
        if (qui_binds_snes_device_value(guid_of(m, p), "Name", name, sizeof name) && name[0])
            copy_cut(m->device_names[p], sizeof m->device_names[p], name);
        else if (chosen[p] >= 0)
            copy_cut(m->device_names[p], sizeof m->device_names[p], pads[chosen[p]].name);
    }
}

// A player without a GUID is given a pad first, then name and instance are brought up to date.
// With no pad connected, a device from the store is used instead, so the player can still be tied
// to a known controller.
void qui_binds_psx_refresh_pads(QuiModel *m, const QuiPadInfo *pads, int count)
{
    if (!id_is(m, "psx"))
        return;
    const char *store = psx_store();
    const int n = m->players < 8 ? m->players : 8;
    for (int p = 0; p < n; ++p) {
        if (!gamepad(m, p))
            continue;
        if (!guid_of(m, p)[0]) {
            if (count > 0) {
                // Index 0 stands when every listed pad is claimed or has no GUID.
                int pick = 0;
                for (int i = 0; i < count; ++i)
                    if (pads[i].guid[0] && !qui_binds_guid_claimed(m, p, pads[i].guid)) {
                        pick = i;
                        break;
                    }
                qui_model_set_player_source(m, p, 2, pads[pick].instance_id, pads[pick].name, pads[pick].guid);
            } else {
                const int devices = qui_padstore_device_count(&qui_pad_format_psx, store);
                for (int k = 0; k < devices; ++k) {
                    char guid[40], name[64];
                    if (!qui_padstore_device_at(&qui_pad_format_psx, store, k, guid, sizeof guid, name, sizeof name) ||
                        qui_binds_guid_claimed(m, p, guid))
                        continue;
                    char stored[64];
                    qui_padstore_device_name(&qui_pad_format_psx, store, guid, stored, sizeof stored);
                    if (!is_a_name(stored))
                        qui_binds_default_device_name(guid, stored, sizeof stored);
                    qui_model_set_player_source(m, p, 2, 0, stored, guid);
                    m->pad_instance[p] = 0;
                    break;
                }
            }
            if (!guid_of(m, p)[0])
                continue;
        }
        const char *guid = guid_of(m, p);
        char stored[64];
        qui_padstore_device_name(&qui_pad_format_psx, store, guid, stored, sizeof stored);
        if (const QuiPadInfo *pad = pad_with_guid(pads, count, guid)) {
            m->pad_instance[p] = pad->instance_id;
            if (qui_padstore_name_is_custom(&qui_pad_format_psx, store, guid)) {
                if (stored[0])
                    copy_cut(m->device_names[p], sizeof m->device_names[p], stored);
            } else if (is_a_name(pad->name)) {
                // The comparison comes before the copy because noting a device rewrites the store
                // file; an unchanged name causes no write. The -1 leaves the stored deadzone
                // alone.
                const bool changed = std::strcmp(m->device_names[p], pad->name) != 0;
                copy_cut(m->device_names[p], sizeof m->device_names[p], pad->name);
                if (changed)
                    qui_padstore_note_device(&qui_pad_format_psx, store, guid, pad->name, -1);
            }
        } else {
            // With the pad unplugged, a real stored name is preferred, then the name in the model,
            // and the one made from the GUID comes last.
            if (is_a_name(stored))
                copy_cut(m->device_names[p], sizeof m->device_names[p], stored);
            else if (!is_a_name(m->device_names[p]))
                qui_binds_default_device_name(guid, m->device_names[p], sizeof m->device_names[p]);
            m->pad_instance[p] = 0;
        }
    }
}

// Gives players without a GUID a pad where one is connected, then writes a device record for each
// gamepad player that has a GUID by then.
void qui_binds_psx_save_pads(QuiModel *m, const QuiPadInfo *pads, int count)
{
    if (!id_is(m, "psx"))
        return;
    const char *store = psx_store();
    for (int p = 0; p < 8; ++p) {
        if (!gamepad(m, p))
            continue;
        if (!guid_of(m, p)[0] && count > 0) {
            int pick = 0;
            if (p > 0) {
                for (int i = 0; i < count; ++i) {
                    bool used = false;
                    // Just lower-numbered gamepad players are compared: if player 0 holds the GUID
                    // of the first pad, player 1 moves on to the second pad when its GUID differs.
                    for (int q = 0; q < p; ++q)
                        used = used || (gamepad(m, q) && std::strcmp(guid_of(m, q), pads[i].guid) == 0);
                    if (!used) {
                        pick = i;
                        break;
                    }
                }
            }
            qui_model_set_player_source(m, p, 2, pads[pick].instance_id, pads[pick].name, pads[pick].guid);
        }
        if (!guid_of(m, p)[0])
            continue;
        char guid[40];
        copy_cut(guid, sizeof guid, guid_of(m, p));
        const int custom = qui_padstore_name_is_custom(&qui_pad_format_psx, store, guid);
        char name[64];
        // A name the user chose is written back as stored. Otherwise the connected pad's name goes
        // before the model's, and the GUID supplies one when both are missing.
        if (custom) {
            qui_padstore_device_name(&qui_pad_format_psx, store, guid, name, sizeof name);
            if (!name[0])
                qui_binds_default_device_name(guid, name, sizeof name);
        } else {
            if (is_a_name(m->device_names[p]))
                copy_cut(name, sizeof name, m->device_names[p]);
            else
                qui_binds_default_device_name(guid, name, sizeof name);
            if (const QuiPadInfo *pad = pad_with_guid(pads, count, guid)) {
                if (pad->name[0]) {
                    copy_cut(name, sizeof name, pad->name);
                    copy_cut(m->device_names[p], sizeof m->device_names[p], pad->name);
                    m->pad_instance[p] = pad->instance_id;
                }
            }
        }
        int deadzone = m->settings.pad_deadzone[p];
        deadzone = deadzone < 0 ? 0 : deadzone > 100 ? 100 : deadzone;
        qui_padstore_set_device(&qui_pad_format_psx, store, guid, name, custom, deadzone);
    }
}

// Fills blanks and nothing else: a name already in the model is left as it is, even where the
// store has another.
void qui_binds_psx_fill_device_names(QuiModel *m)
{
    if (!qui_console_is_playstation(m))
        return;
    for (int p = 0; p < 8; ++p) {
        if (!gamepad(m, p) || !guid_of(m, p)[0] || m->device_names[p][0])
            continue;
        char name[64];
        qui_padstore_device_name(&qui_pad_format_psx, psx_store(), guid_of(m, p), name, sizeof name);
        if (!is_a_name(name))
            qui_binds_default_device_name(guid_of(m, p), name, sizeof name);
        copy_cut(m->device_names[p], sizeof m->device_names[p], name);
    }
}

// Runs from the store to the model, the opposite way to qui_binds_psx_save_device. The player
// counts from 0 and is clamped to 0-7, while the label call below wants it counted from 1.
void qui_binds_psx_sync_device(QuiModel *m, int player)
{
    if (!qui_console_is_playstation(m))
        return;
    const int p = player < 0 ? 0 : player > 7 ? 7 : player;
    if (!gamepad(m, p) || !guid_of(m, p)[0])
        return;
    char name[64];
    qui_padstore_device_name(&qui_pad_format_psx, psx_store(), guid_of(m, p), name, sizeof name);
    if (is_a_name(name))
        copy_cut(m->device_names[p], sizeof m->device_names[p], name);
    m->settings.pad_deadzone[p] = qui_padstore_deadzone(&qui_pad_format_psx, psx_store(), guid_of(m, p));
    qui_binds_player_labels(m, p + 1);
}

void qui_binds_psx_save_device(QuiModel *m, int player)
{
    // The order of the two tests matters: device_player has to accept the number before player - 1
    // is used as an index.
    if (!device_player(m, player, true) || !gamepad(m, player - 1))
        return;
    save_device(m, player, &qui_pad_format_psx, psx_store());
    qui_binds_player_labels(m, player);
}

void qui_binds_n64_save_device(QuiModel *m, int player)
{
    if (!device_player(m, player, false) || !gamepad(m, player - 1))
        return;
    save_device(m, player, &qui_pad_format_n64, n64_store());
    qui_binds_refresh(m);
}

// The store marks the name as custom, so a later refresh keeps it in place of the pad's own name.
// The player needs a GUID but need not have a gamepad as its source at the moment.
void qui_binds_psx_rename_device(QuiModel *m, int player, const char *name)
{
    if (!device_player(m, player, true) || !name || !*name)
        return;
    qui_padstore_rename_device(&qui_pad_format_psx, psx_store(), guid_of(m, player - 1), name);
    copy_cut(m->device_names[player - 1], sizeof m->device_names[player - 1], name);
}

void qui_binds_n64_rename_device(QuiModel *m, int player, const char *name)
{
    if (!device_player(m, player, false) || !name || !*name)
        return;
    qui_padstore_rename_device(&qui_pad_format_n64, n64_store(), guid_of(m, player - 1), name);
    copy_cut(m->device_names[player - 1], sizeof m->device_names[player - 1], name);
}

void qui_binds_psx_forget_device(QuiModel *m, int player)
{
    if (device_player(m, player, true))
        forget_device(m, player, &qui_pad_format_psx, psx_store());
}

void qui_binds_n64_forget_device(QuiModel *m, int player)
{
    if (device_player(m, player, false))
        forget_device(m, player, &qui_pad_format_n64, n64_store());
}

int qui_binds_psx_store_device_count()
{
    return qui_padstore_device_count(&qui_pad_format_psx, psx_store());
}

int qui_binds_psx_store_device(int index, char *guid, size_t guid_size, char *name, size_t name_size)
{
    return qui_padstore_device_at(&qui_pad_format_psx, psx_store(), index, guid, guid_size, name, name_size);
}

// Gives 1 for a device whose stored name is marked custom. A device recorded under another name
// gives 0, as does a null or empty GUID.
int qui_binds_psx_store_knows(const char *guid)
{
    if (!guid || !*guid)
        return 0;
    return qui_padstore_name_is_custom(&qui_pad_format_psx, psx_store(), guid);
}

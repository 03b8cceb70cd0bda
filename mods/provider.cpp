// The launcher's provider table over ModManager::instance(), and its listing functions:
// packages, versions, features, options, choices, resources and diagnostics.
#include "mods/mods.h"
#include "mods/provider_table.h"

#include <algorithm>
#include <cstring>

namespace {

// The slots below leave their void * argument unnamed and reach their state through this call, so
// they share one manager, whatever context pointer the caller hands in.
ModManager &manager()
{
    return ModManager::instance();
}

// A truncated copy by bytes, always terminated.
template <size_t N>
void copy_text(char (&out)[N], const std::string &text)
{
    // One byte is held back for the terminator: a text of 11 bytes going into a char[8] gives 7
    // bytes and the '\0'. The array size comes from the reference parameter, so a plain char
    // pointer will not compile here.
    size_t n = std::min(text.size(), N - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The boundary of every slot: a fault inside answers 0, like a refusal.
template <typename Fn>
int32_t guarded(Fn &&fn)
{
    // Only exceptions derived from std::exception are turned into 0; any other thrown type would
    // pass through to the caller. The result of fn converts to int32_t, so slots that return a
    // pointer cannot use this wrapper.
    try {
        return fn();
    } catch (const std::exception &) {
        return 0;
    }
}

// Indexes arrive signed from the caller. With 3 entries, 0 to 2 pass, while -1 and 3 are refused;
// an empty list refuses every index. The info slots call this before they touch an element.
template <typename T>
bool valid_index(int32_t index, const T &list)
{
    return index >= 0 && size_t(index) < list.size();
}

// Looks only in the active version of the package. When the package is active but lacks the
// feature, *package is set and the result is still null, so callers must test the returned
// feature, not the package. With a null id *package is left as it was, which is why callers start
// it at null.
const ModFeature *find_listed_feature(const char *package_id, const char *feature_id, const ModPackage **package)
{
    if (!package_id || !feature_id)
        return nullptr;
    *package = manager().active_package(package_id);
    return *package ? (*package)->find_feature(feature_id) : nullptr;
}

// Has to keep the same filter as options_of: this is the count shown to the caller, and
// option_info accepts indexes into that other list. If the two differed, rows would be missing or
// refused.
uint32_t option_count_of(const ModPackage &package, const std::string &feature_id)
{
    uint32_t count = 0;
    for (const ModOption &option : package.options)
        count += option.feature == feature_id ? 1 : 0;
    return count;
}

// Availability is asked only for a feature that is switched on. A feature that is on but cannot be
// used with the present setup therefore counts as not enabled in the package and feature rows.
bool enabled_and_available(const ModPackage &package, const ModFeature &feature)
{
    return manager().is_feature_enabled(package, feature) &&
           manager().is_feature_available(package, feature, false, nullptr);
}

// Counts the list that package_info fetches again on each call. An index is good only as long as
// the active packages stay the same between the two calls.
int32_t package_count(void *)
{
    return guarded([] { return int32_t(manager().active_packages().size()); });
}

int32_t package_info(void *, int32_t index, ModPackageInfo *out)
{
    return guarded([&] {
        const std::vector<const ModPackage *> packages = manager().active_packages();
        if (!out || !valid_index(index, packages))
            return 0;
        const ModPackage &package = *packages[size_t(index)];
        // A package has no switch of its own in this row: it counts as enabled as soon as one of
        // its features is both on and available. With no features it stays "Installed".
        bool enabled = false;
        uint32_t options = 0;
        for (const ModFeature &feature : package.features) {
            enabled = enabled_and_available(package, feature) || enabled;
            options += option_count_of(package, feature.id);
        }
        // A diagnostic about any feature of the package marks the whole package, whereas
        // feature_info also wants the feature id to match.
        bool attention = false;
        for (const ModDiagnostic &d : manager().plan.diagnostics)
            attention = attention || d.package == package.id;
        // Clearing the struct first gives zero to each field that is not filled below. It comes
        // after the checks, so a refused call leaves the caller's struct untouched.
        std::memset(out, 0, sizeof *out);
        copy_text(out->id, package.id);
        copy_text(out->version, package.version);
        copy_text(out->name, package.name);
        copy_text(out->author, package.author);
        copy_text(out->description, package.description);
        copy_text(out->license, package.license);
        // Attention outranks enabled in the text only. A package with a diagnostic and a working
        // feature reads "Needs attention" while its enabled field is still set.
        copy_text(out->status, attention ? "Needs attention" : enabled ? "Enabled" : "Installed");
        out->enabled = enabled;
        out->option_count = options;
        out->installed = 1;
        out->needs_attention = attention;
        return 1;
    });
}

int32_t package_option_info(void *, const char *, int32_t, ModOptionInfo *)
{
    return 0;  // packages have no options of their own
}

int32_t package_option_choice(void *, const char *, const char *, int32_t, ModChoiceInfo *)
{
    return 0;
}

// Counts the installed versions of one package, active or not; an id that is not in the catalog
// gives 0, the same as a null one.
int32_t version_count(void *, const char *package_id)
{
    return guarded([&] {
        if (!package_id)
            return 0;
        auto versions = manager().installed.find(package_id);
        // Both branches must be the same type, and each return in the lambda must agree with the
        // others, since the return type is deduced. That is why the size is cast here and not left
        // to guarded.
        return versions == manager().installed.end() ? 0 : int32_t(versions->second.size());
    });
}

int32_t version_info(void *, const char *package_id, int32_t index, ModVersionInfo *out)
{
    return guarded([&] {
        if (!package_id || !out)
            return 0;
        auto versions = manager().installed.find(package_id);
        if (versions == manager().installed.end() || !valid_index(index, versions->second))
            return 0;
        // The versions are keyed by their version string, not by number, so the index is turned
        // into a position by stepping from the start. The check above keeps this from running past
        // the end.
        auto entry = std::next(versions->second.begin(), index);
        const ModPackage *active = manager().active_package(package_id);
        const bool is_active = active && active->version == entry->first;
        bool any_enabled = false;
        // Only the active version can have features in use, so the others skip the loop and are
        // reported as removable.
        if (is_active) {
            for (const ModFeature &feature : active->features)
                any_enabled = manager().is_feature_enabled(*active, feature) || any_enabled;
        }
        std::memset(out, 0, sizeof *out);
        copy_text(out->version, entry->first);
        out->active = is_active;
        // The switch alone decides here, not availability: a feature that is on but unavailable
        // still keeps the active version from being removable. Once all its features are off, the
        // active version is removable too.
        out->removable = !(is_active && any_enabled);
        return 1;
    });
}

// Features of all active packages form one flat list, and feature_info indexes into that same
// list, so both must go on using list_active_features.
int32_t feature_count(void *)
{
    return guarded([] { return int32_t(list_active_features(manager()).size()); });
}

int32_t feature_info(void *, int32_t index, ModFeatureInfo *out)
{
    return guarded([&] {
        const auto pairs = list_active_features(manager());
        if (!out || !valid_index(index, pairs))
            return 0;
        const ModPackage &package = *pairs[size_t(index)].first;
        const ModFeature &feature = *pairs[size_t(index)].second;
        const bool enabled = enabled_and_available(package, feature);
        // Both ids must match. A diagnostic on a sibling feature marks the package row but leaves
        // this feature's row alone.
        bool attention = false;
        for (const ModDiagnostic &d : manager().plan.diagnostics)
            attention = attention || (d.package == package.id && d.feature == feature.id);
        std::string status = attention ? "Needs attention" : enabled ? "Enabled" : "Disabled";
        // Only a plain "Enabled" is replaced. A feature that needs attention keeps that text even
        // when another one depends on it.
        if (enabled && !attention) {
            // Named after the first enabled feature that needs this one.
            const std::string reference = package.id + "/" + feature.id;
            // Requirements are written as "package/feature" and compared whole. If feature "hud"
            // of any active package is on and lists "core/fonts", the row for "fonts" in "core"
            // reads "Required by " and the name of "hud". The search stops at the first match, so
            // later dependents are not named.
            for (const auto &[other_package, other] : pairs) {
                // The switch is enough here; a dependent feature that is on but unavailable still
                // gives its name to the status.
                if (!manager().is_feature_enabled(*other_package, *other))
                    continue;
                if (std::find(other->requirements.begin(), other->requirements.end(), reference) !=
                    other->requirements.end()) {
                    status = "Required by " + other->name;
                    break;
                }
            }
        }
        std::memset(out, 0, sizeof *out);
        copy_text(out->feature_id, feature.id);
        copy_text(out->package_id, package.id);
        copy_text(out->package_version, package.version);
        copy_text(out->package_name, package.name);
        copy_text(out->feature_name, feature.name);
        copy_text(out->package_author, package.author);
        copy_text(out->description, feature.description);
        copy_text(out->group, feature.group);
        copy_text(out->status, status);
        out->enabled = enabled;
        out->option_count = option_count_of(package, feature.id);
        out->needs_attention = attention;
        out->camera_controls = feature.camera_controls;
        out->experimental = feature.experimental ? 1 : 0;
        return 1;
    });
}

// The pointers lead into package.options and hold only while that package stays as it is, so
// callers use the list within one call. Order follows the package: with options for features a, b,
// a, index 1 of feature a is the third option.
std::vector<const ModOption *> options_of(const ModPackage &package, const std::string &feature_id)
{
    std::vector<const ModOption *> options;
    for (const ModOption &option : package.options) {
        if (option.feature == feature_id)
            options.push_back(&option);
    }
    return options;
}

int32_t option_info(void *, const char *package_id, const char *feature_id, int32_t index, ModOptionInfo *out)
{
    return guarded([&] {
        const ModPackage *package = nullptr;
        const ModFeature *feature = find_listed_feature(package_id, feature_id, &package);
        if (!feature || !out)
            return 0;
        const std::vector<const ModOption *> options = options_of(*package, feature->id);
        if (!valid_index(index, options))
            return 0;
        const ModOption &option = *options[size_t(index)];
        // Fetched before the struct is cleared, so an exception here leaves the caller's struct as
        // it was. The current value and the default travel separately, which lets the caller
        // compare them.
        const std::string value = manager().option_value(*package, feature->id, option);
        std::memset(out, 0, sizeof *out);
        copy_text(out->id, option.id);
        copy_text(out->label, option.label);
        copy_text(out->description, option.description);
        copy_text(out->group, option.group);
        copy_text(out->value, value);
        copy_text(out->default_value, option.default_value);
        out->type = uint32_t(option.type);
        out->min = option.min;
        out->max = option.max;
        out->step = option.step;
        // This count is the range of indexes option_choice will accept for the same option.
        out->choice_count = uint32_t(option.choices.size());
        return 1;
    });
}

// Finds the option directly by feature and option id in the active package, without going through
// find_listed_feature. An option without choices refuses every index.
int32_t option_choice(void *, const char *package_id, const char *feature_id, const char *option_id, int32_t index,
                      ModChoiceInfo *out)
{
    return guarded([&] {
        if (!package_id || !feature_id || !option_id || !out)
            return 0;
        const ModPackage *package = manager().active_package(package_id);
        const ModOption *option = package ? package->find_option(feature_id, option_id) : nullptr;
        if (!option || !valid_index(index, option->choices))
            return 0;
        std::memset(out, 0, sizeof *out);
        copy_text(out->value, option->choices[size_t(index)].value);
        copy_text(out->label, option->choices[size_t(index)].label);
        return 1;
    });
}

// The files a player supplies for a feature: its external ROMs, then its Mesen packs.
struct ResourceList {
    // Both lists point into the package and do not own their entries. ROMs come first in the
    // shared index, so resource_info must test against roms.size() before it looks at packs.
    std::vector<const ModExternalRom *> roms;
    std::vector<const ModHdPack *> packs;
    size_t size() const { return roms.size() + packs.size(); }
};

// Only packs whose source is "mesen" become rows. A pack of any other source is left out of the
// count and the index alike, because both resource slots build their list here.
ResourceList resources_of(const ModPackage &package, const std::string &feature_id)
{
    ResourceList list;
    for (const ModExternalRom &rom : package.external_roms) {
        if (rom.feature == feature_id)
            list.roms.push_back(&rom);
    }
    for (const ModHdPack &pack : package.hd_packs) {
        if (pack.feature == feature_id && pack.source == "mesen")
            list.packs.push_back(&pack);
    }
    return list;
}

// Builds the list without checking any of the files behind it; the status of a file is asked for
// in resource_info, one row at a time.
int32_t resource_count(void *, const char *package_id, const char *feature_id)
{
    return guarded([&] {
        const ModPackage *package = nullptr;
        const ModFeature *feature = find_listed_feature(package_id, feature_id, &package);
        return feature ? int32_t(resources_of(*package, feature->id).size()) : 0;
    });
}

int32_t resource_info(void *, const char *package_id, const char *feature_id, int32_t index, ModResourceInfo *out)
{
    return guarded([&] {
        const ModPackage *package = nullptr;
        const ModFeature *feature = find_listed_feature(package_id, feature_id, &package);
        if (!feature || !out)
            return 0;
        const ResourceList list = resources_of(*package, feature->id);
        if (index < 0 || size_t(index) >= list.size())
            return 0;
        // Holds the paths chosen for this package, keyed by resource id. An id without an entry
        // yields an empty path, so the row still appears and the player can choose a file.
        const ModPackageState &package_state = manager().package_state(*package);
        auto path_of = [&](const std::string &id) {
            auto found = package_state.resource_paths.find(id);
            return found != package_state.resource_paths.end() ? found->second : std::string();
        };
        // Filled apart from the caller's struct and copied over at the end, so an exception while
        // a file is being checked leaves *out unchanged.
        ModResourceInfo info;
        std::memset(&info, 0, sizeof info);
        if (size_t(index) < list.roms.size()) {
            const ModExternalRom &rom = *list.roms[size_t(index)];
            const ModResourceStatus status = verify_external_rom(manager(), *package, rom, false);
            copy_text(info.id, rom.id);
            copy_text(info.label, rom.label);
            copy_text(info.description, rom.description);
            copy_text(info.path, path_of(rom.id));
            copy_text(info.status, status.text);
            // The filter follows the declared format; a format that is neither "n64" nor "nes"
            // falls back to showing all files. Several patterns are joined by commas in one
            // string.
            if (rom.format == "n64") {
                copy_text(info.filter, "*.z64,*.v64,*.n64");
                copy_text(info.filter_description, "Nintendo 64 ROM images");
            } else if (rom.format == "nes") {
                copy_text(info.filter, "*.nes");
                copy_text(info.filter_description, "Nintendo Entertainment System ROM images");
            } else {
                copy_text(info.filter, "*.*");
                copy_text(info.filter_description, "ROM images");
            }
            // The manifest decides whether a ROM is required, while a pack, in the branch below,
            // is always reported as required.
            info.required = rom.required;
            info.ready = status.ok;
        } else {
            // Packs are numbered after the ROMs: with 2 ROMs and 1 pack, index 2 becomes packs[0].
            // The range check above keeps the difference within the list.
            const ModHdPack &pack = *list.packs[size_t(index) - list.roms.size()];
            const ModResourceStatus status = hd_source_status(manager(), *package, pack, false);
            // A pack goes by its resource_id here, which is also the key its chosen path is stored
            // under.
            copy_text(info.id, pack.resource_id);
            copy_text(info.label, pack.label);
            copy_text(info.description, pack.description);
            copy_text(info.path, path_of(pack.resource_id));
            copy_text(info.status, status.text);
            copy_text(info.filter, "*.zip,hires.txt");
            copy_text(info.filter_description, "Mesen HD pack downloads");
            info.required = 1;
            info.ready = status.ok;
        }
        *out = info;
        return 1;
    });
}

// Both ids are compared as text, so neither may be null; the two slots that call this test them
// first. The result points into the plan's diagnostics and must not outlive a change to the plan.
std::vector<const ModDiagnostic *> diagnostics_of(const char *package_id, const char *feature_id)
{
    std::vector<const ModDiagnostic *> list;
    for (const ModDiagnostic &d : manager().plan.diagnostics) {
        if (d.package == package_id && d.feature == feature_id)
            list.push_back(&d);
    }
    return list;
}

// Empty ids are not refused: they match diagnostics whose own package or feature is empty. Only a
// null id gives 0 without a search.
int32_t diagnostic_count(void *, const char *package_id, const char *feature_id)
{
    return guarded([&] {
        return package_id && feature_id ? int32_t(diagnostics_of(package_id, feature_id).size()) : 0;
    });
}

int32_t diagnostic_info(void *, const char *package_id, const char *feature_id, int32_t index, ModDiagnosticInfo *out)
{
    return guarded([&] {
        if (!package_id || !feature_id || !out)
            return 0;
        const std::vector<const ModDiagnostic *> list = diagnostics_of(package_id, feature_id);
        if (!valid_index(index, list))
            return 0;
        const ModDiagnostic &d = *list[size_t(index)];
        std::memset(out, 0, sizeof *out);
        out->kind = 2;
        copy_text(out->key, d.key);
        copy_text(out->message, d.message);
        copy_text(out->other_package, d.other_package);
        copy_text(out->other_feature, d.other_feature);
        return 1;
    });
}

// The pointer leads into the manager's own string, so it holds only until that text next changes;
// a caller that needs it longer has to copy it.
const char *last_error(void *)
{
    return manager().last_error.c_str();
}

// A manager that is not ready answers 0 before its state is compared with anything.
int32_t unsaved_changes(void *)
{
    return guarded([] { return manager().ready && mod_state_unsaved(manager()) ? 1 : 0; });
}

// Not tied to the ready flag, unlike the notice and saved-package slots. A new package scan clears
// and refills this list, so indexes from before it no longer apply.
int32_t load_error_count(void *)
{
    return guarded([] { return int32_t(manager().damaged.size()); });
}

// A damaged package: its folder under the mods root as the key, the reason as the message.
int32_t load_error_info(void *, int32_t index, ModDiagnosticInfo *out)
{
    return guarded([&] {
        if (!out || !valid_index(index, manager().damaged))
            return 0;
        const ModDamagedPackage &d = manager().damaged[size_t(index)];
        std::memset(out, 0, sizeof *out);
        out->kind = 2;
        copy_text(out->key, d.folder);
        copy_text(out->message, d.reason);
        return 1;
    });
}

// What opening the catalog did that the player should know: the state file's notice,
// then each feature it switched off that is still off.
std::vector<ModDiagnostic> catalog_notices()
{
    ModManager &m = manager();
    std::vector<ModDiagnostic> out;
    if (!m.state_notice.empty())
        out.push_back(ModDiagnostic{"", "", "", "", "state", m.state_notice});
    // A feature with no saved entry counts as still off and is reported. Only an entry that exists
    // and is enabled drops the notice.
    for (const ModDiagnostic &d : m.switched_off) {
        auto package = m.state.find(d.package);
        if (package != m.state.end()) {
            auto feature = package->second.features.find(d.feature);
            if (feature != package->second.features.end() && feature->second.enabled)
                continue;  // switched on again since
        }
        out.push_back(d);
    }
    return out;
}

// The list is worked out anew on each call, so switching a feature back on lowers this count and
// moves the later notices up by one index.
int32_t catalog_notice_count(void *)
{
    return guarded([] { return manager().ready ? int32_t(catalog_notices().size()) : 0; });
}

int32_t catalog_notice_info(void *, int32_t index, ModDiagnosticInfo *out)
{
    return guarded([&] {
        if (!out || !manager().ready)
            return 0;
        const std::vector<ModDiagnostic> notices = catalog_notices();
        if (!valid_index(index, notices))
            return 0;
        const ModDiagnostic &d = notices[size_t(index)];
        std::memset(out, 0, sizeof *out);
        out->kind = 2;
        copy_text(out->key, d.key);
        copy_text(out->message, d.message);
        // Notices are not asked for by package, so the one each is about travels in the other_
        // fields. In diagnostic_info the same fields name the second party instead.
        copy_text(out->other_package, d.package);
        copy_text(out->other_feature, d.feature);
        return 1;
    });
}

// What the choices kept for a package that is not installed come to, in a few words.
std::string saved_choices_summary(const ModPackageState &entry)
{
    // Parts that come to zero are left out. Version 1.2 with 2 features on, 1 off, 3 values and no
    // files gives "Saved choices: version 1.2, 2 features on, 1 feature off, 3 option values"; an
    // entry with nothing in it gives "Saved choices: none".
    size_t on = 0, off = 0, values = 0, files = 0;
    for (const auto &[id, feature] : entry.features) {
        (feature.enabled ? on : off) += 1;
        values += feature.values.size();
    }
    // An entry whose path is empty means no file is chosen, so it is not counted.
    for (const auto &[id, path] : entry.resource_paths)
        files += path.empty() ? 0 : 1;
    auto counted = [](size_t n, const char *one, const char *more) {
        return std::to_string(n) + " " + (n == 1 ? one : more);
    };
    std::string text;
    auto add = [&text](const std::string &part) { text += (text.empty() ? "" : ", ") + part; };
    if (!entry.version.empty())
        add("version " + entry.version);
    if (on)
        add(counted(on, "feature on", "features on"));
    if (off)
        add(counted(off, "feature off", "features off"));
    if (values)
        add(counted(values, "option value", "option values"));
    if (files)
        add(counted(files, "chosen file", "chosen files"));
    return "Saved choices: " + (text.empty() ? std::string("none") : text);
}

// Must draw on the same list as saved_package_info, which looks up its index there. Before the
// manager is ready there are no rows.
int32_t saved_package_count(void *)
{
    return guarded([] { return manager().ready ? int32_t(saved_packages_not_installed(manager()).size()) : 0; });
}

int32_t saved_package_info(void *, int32_t index, ModPackageInfo *out)
{
    return guarded([&] {
        if (!out || !manager().ready)
            return 0;
        const std::vector<std::string> ids = saved_packages_not_installed(manager());
        if (!valid_index(index, ids))
            return 0;
        const std::string &id = ids[size_t(index)];
        // at() throws for an id without a saved entry, and guarded then answers 0; operator[]
        // would instead add an empty entry to the state.
        const ModPackageState &entry = manager().state.at(id);
        std::memset(out, 0, sizeof *out);
        copy_text(out->id, id);
        copy_text(out->version, entry.version);
        // With no manifest at hand the id has to serve as the name, and author and license stay
        // empty from the clearing above.
        copy_text(out->name, id);
        copy_text(out->status, saved_choices_summary(entry));
        copy_text(out->description, "Its folder packages/" + id +
                                        " is not in the mods folder. The choices saved for it are kept, and apply "
                                        "again once it is back.");
        // Here the count is of saved values, not of the options a package declares, and enabled
        // means that at least one saved feature switch is on.
        uint32_t values = 0;
        for (const auto &[feature_id, feature] : entry.features) {
            out->enabled = out->enabled || feature.enabled;
            values += uint32_t(feature.values.size());
        }
        out->option_count = values;
        out->installed = 0;
        return 1;
    });
}

// Kept while the slot's caller may still read it.
std::string target_note;

// Null means there is no such active package or the call failed; an empty string means the package
// suits the chosen image. It catches for itself because guarded can only return an int32_t.
const char *package_target_note(void *, const char *package_id)
{
    try {
        // Cleared first so that a note from an earlier package is never returned for this one. The
        // text shares one buffer, so each call ends the life of the pointer returned before.
        target_note.clear();
        if (!package_id)
            return nullptr;
        const ModPackage *package = manager().active_package(package_id);
        if (!package)
            return nullptr;
        if (!package->supports_target(manager())) {
            // Joins the targets as game id and CRC32 pairs: two targets come out as "gameA
            // 11112222, gameB 33334444".
            std::string made_for;
            for (const ModTarget &target : package->targets)
                made_for += (made_for.empty() ? "" : ", ") + target.game_id + " " + target.rom_crc32;
            target_note = "Made for another game image (it targets " + made_for + ", the chosen image is " +
                          manager().game_id + " " + manager().target_crc32 +
                          "): its features cannot be switched on with this one.";
        }
        return target_note.c_str();
    } catch (const std::exception &) {
        return nullptr;
    }
}

}  // namespace

// Fields in the table's order; the slots this system does not offer stay null.
const QuarnModProvider quarn_mod_provider_table = {
    nullptr,
    package_count,
    package_info,
    package_option_info,
    package_option_choice,
    version_count,
    version_info,
    provider_install_archive,
    provider_remove_version,
    provider_set_package_enabled,
    provider_select_version,
    provider_set_package_option,
    provider_prepare_play,
    last_error,
    feature_count,
    feature_info,
    option_info,
    option_choice,
    provider_set_feature_enabled,
    provider_set_option,
    diagnostic_count,
    diagnostic_info,
    ".zevovu",
    "VURUdove mod package (.zevovu)",
    provider_prepare_online,
    resource_count,
    resource_info,
    provider_select_resource,
    load_error_count,
    load_error_info,
    0,        // hide_flagged_features
    0,        // prepare_async
    nullptr,  // prepare_begin
    nullptr,  // prepare_wait
    nullptr,  // set_quick_mod
    nullptr,  // reserved
    nullptr,  // import_resource
    nullptr,  // prepare_worker
    nullptr,  // preset_count
    nullptr,  // preset_info
    nullptr,  // current_preset
    nullptr,  // apply_preset
    unsaved_changes,
    provider_remove_load_error,
    catalog_notice_count,
    catalog_notice_info,
    saved_package_count,
    saved_package_info,
    provider_forget_saved_package,
    package_target_note,
};

// manifest.toml: the package manifest, read line by line into one ModPackage.
#include "mods/mod_files.h"
#include "mods/mods.h"
#include "mods/toml_lines.h"

#include <set>

// Turns the text of a package manifest into one ModPackage and refuses it at the first broken
// rule. A [[name]] header starts a new entry and makes its section current; the key = value lines
// after it fill that entry. A plugin is held aside until its section ends, then joins the feature
// it names. Rules that need finished sections, such as option defaults and links between sections,
// wait for the end of the text. The value test defined first serves both option defaults and
// plugin conditions. The two outer functions report failures and standard exceptions as false with
// an error text.
bool ModOption::validate_value(const std::string &value, std::string *error) const
{
    switch (type) {
    // The comparison is on the exact word, so "True" or "1" is refused. apply_option stores an
    // unquoted boolean default as one of these two words, which is why it passes here.
    case ModOptionType::boolean:
        if (value == "true" || value == "false")
            return true;
        set_error_text(error, label + " must be true or false");
        return false;
    case ModOptionType::choice:
        for (const ModChoice &choice : choices) {
            if (choice.value == value)
                return true;
        }
        set_error_text(error, label + " has an unknown choice");
        return false;
    // Allowed values are min, min + step, min + 2 * step and so on, up to max. With min -10, max
    // 10 and step 4, "-2" passes (distance 8, remainder 0) while "0" fails (distance 10, remainder
    // 2), although it lies inside the range.
    case ModOptionType::integer: {
        int64_t v = 0;
        // The conditions protect the arithmetic below: min <= v keeps the unsigned subtraction
        // from wrapping round, and step > 0 keeps the remainder from dividing by zero.
        if (parse_toml_integer(value, &v) && min <= v && v <= max && step > 0) {
            // The distance from min can exceed the signed range (min near INT64_MIN).
            uint64_t distance = uint64_t(v) - uint64_t(min);
            if (distance % uint64_t(step) == 0)
                return true;
        }
        set_error_text(error, label + " is outside its allowed range");
        return false;
    }
    }
    // Reached only when type holds none of the three listed kinds; such an option accepts no
    // value.
    set_error_text(error, label + " must be true or false");
    return false;
}

namespace {

// The kind of section the reader is in, which decides which apply_ method gets the next key. The
// top part has no header and nothing returns to it, so package fields must stand before the first
// [[...]] line.
enum class Section { top, target, feature, option, choice, plugin, external_rom, hd_pack };

// The plugin section being read. Its feature key may come after its other keys, so the place it
// belongs to is known only when the section is closed.
struct PendingPlugin {
    std::string feature;
    std::string id;
    std::string when_option;
    std::string when_value;
};

// Reads a single manifest and writes straight into the caller's package. Once a non-top section is
// current, the list behind it is not empty, because open_section adds the entry before it changes
// the section; the back() calls in apply_key rely on that.
class ManifestReader {
public:
    explicit ManifestReader(ModPackage &package) : pkg(package) {}

    bool read(std::string_view text)
    {
        // Called for the lines in order; the order matters, since a key's meaning depends on the
        // last header before it.
        bool lines_ok = for_each_toml_line(text, [this](size_t number, std::string_view raw) {
            return read_line(number, raw);
        });
        if (!lines_ok)
            return false;
        // A plugin is otherwise closed only by the next header, so one that ends the text would be
        // lost without this call.
        if (section == Section::plugin && !close_plugin())
            return false;
        return final_checks();
    }

    // Why read() returned false. The apply_ methods and most check_ methods only return false and
    // leave the wording to their caller.
    std::string message;

private:
    ModPackage &pkg;
    Section section = Section::top;
    // Gathers the keys of the current [[plugin]] section; close_plugin empties it again.
    PendingPlugin pending;

    bool fail(const std::string &text)
    {
        message = text;
        return false;
    }

    bool read_line(size_t number, std::string_view raw)
    {
        std::string content = toml_line_content(raw);
        if (content.empty())
            return true;
        // The length test keeps the opening and closing brackets from overlapping, as they would
        // in "[[]". For "[[target]]", 10 characters long, the name is the 6 characters from
        // position 2. A header in single brackets is not recognised here and, having no '=', is
        // refused as an invalid line.
        if (content.size() >= 4 && content.compare(0, 2, "[[") == 0 &&
            content.compare(content.size() - 2, 2, "]]") == 0)
            return open_section(trim_text(std::string_view(content).substr(2, content.size() - 4)));
        // Only the first '=' separates, so name = "a=b" gives the key name and the value "a=b"
        // with its quotes still on. The value parsers called later deal with the quotes.
        size_t equals = content.find('=');
        if (equals == std::string::npos)
            return fail("invalid manifest line " + std::to_string(number));
        std::string key = trim_text(std::string_view(content).substr(0, equals));
        std::string value = trim_text(std::string_view(content).substr(equals + 1));
        // An unknown key and a known key with a bad value end in the same message, because
        // apply_key does not tell them apart.
        if (!apply_key(key, value))
            return fail("invalid or unsupported manifest field '" + key + "' on line " + std::to_string(number));
        return true;
    }

    bool open_section(const std::string &name)
    {
        // Must come before the section changes. It runs even when the new name turns out to be
        // unsupported, so a bad plugin is reported ahead of the bad header.
        if (section == Section::plugin && !close_plugin())
            return false;
        if (name == "target") {
            pkg.targets.emplace_back();
            section = Section::target;
        } else if (name == "feature") {
            pkg.features.emplace_back();
            section = Section::feature;
        } else if (name == "option") {
            pkg.options.emplace_back();
            section = Section::option;
        } else if (name == "option.choice") {
            // Choices go to the last option read, even if other sections stand between them.
            // Without an option there would be no back() to add to.
            if (pkg.options.empty())
                return fail("option.choice appears before option");
            pkg.options.back().choices.emplace_back();
            section = Section::choice;
        } else if (name == "plugin") {
            // Nothing is added to the package yet, unlike in the other sections.
            pending = PendingPlugin();
            section = Section::plugin;
        } else if (name == "external_rom") {
            pkg.external_roms.emplace_back();
            section = Section::external_rom;
        } else if (name == "hd_pack") {
            pkg.hd_packs.emplace_back();
            section = Section::hd_pack;
        } else {
            return fail("unsupported manifest section [[" + name + "]]");
        }
        return true;
    }

    // A string value is decoded into a scratch text and assigned only when it parses.
    static bool string_value(const std::string &value, std::string &field)
    {
        // A failed parse leaves the field as it was; apply_option counts on this when it tries a
        // default as a string first. A key repeated in one entry overwrites the earlier value.
        std::string decoded;
        if (!parse_toml_string(value, &decoded))
            return false;
        field = std::move(decoded);
        return true;
    }

    static bool bool_value(const std::string &value, bool &field)
    {
        return parse_toml_bool(value, &field);
    }

    static bool list_value(const std::string &value, std::vector<std::string> &field)
    {
        std::vector<std::string> list;
        if (!parse_toml_string_array(value, &list))
            return false;
        field = std::move(list);
        return true;
    }

    bool apply_key(const std::string &key, const std::string &value)
    {
        // There is no default case, so a compiler can warn when a new Section is not handled; the
        // return after the switch refuses such a value.
        switch (section) {
        case Section::top: return apply_top(key, value);
        case Section::target: return apply_target(pkg.targets.back(), key, value);
        case Section::feature: return apply_feature(pkg.features.back(), key, value);
        case Section::option: return apply_option(pkg.options.back(), key, value);
        case Section::choice: return apply_choice(pkg.options.back().choices.back(), key, value);
        case Section::plugin: return apply_plugin(key, value);
        case Section::external_rom: return apply_external_rom(pkg.external_roms.back(), key, value);
        case Section::hd_pack: return apply_hd_pack(pkg.hd_packs.back(), key, value);
        }
        return false;
    }

    bool apply_top(const std::string &key, const std::string &value)
    {
        if (key == "format_version") {
            int64_t v = 0;
            // Version 1 is the only format read. final_checks asks for it again, which catches a
            // manifest that leaves the key out.
            if (!parse_toml_integer(value, &v) || v != 1)
                return false;
            pkg.format_version = 1;
            return true;
        }
        if (key == "id") return string_value(value, pkg.id);
        if (key == "version") return string_value(value, pkg.version);
        if (key == "name") return string_value(value, pkg.name);
        if (key == "author") return string_value(value, pkg.author);
        if (key == "description") return string_value(value, pkg.description);
        if (key == "license") return string_value(value, pkg.license);
        // Checked but not stored: any resolver other than "declarative" refuses the manifest.
        if (key == "resolver") {
            std::string resolver;
            return string_value(value, resolver) && resolver == "declarative";
        }
        // Accepted so that manifests carrying this key still load. It must be a string, but its
        // content is not kept.
        if (key == "save_compatibility") {
            std::string dropped;
            return string_value(value, dropped);
        }
        return false;
    }

    static bool apply_target(ModTarget &target, const std::string &key, const std::string &value)
    {
        if (key == "game_id") return string_value(value, target.game_id);
        if (key == "rom_crc32") return string_value(value, target.rom_crc32);
        return false;
    }

    static bool apply_feature(ModFeature &feature, const std::string &key, const std::string &value)
    {
        if (key == "id") return string_value(value, feature.id);
        if (key == "name") return string_value(value, feature.name);
        if (key == "description") return string_value(value, feature.description);
        if (key == "group") return string_value(value, feature.group);
        if (key == "exclusive_group") return string_value(value, feature.exclusive_group);
        if (key == "migrate_from_option") return string_value(value, feature.migrate_from_option);
        if (key == "exclusive_groups") return list_value(value, feature.exclusive_groups);
        if (key == "requires") return list_value(value, feature.requirements);
        if (key == "default_enabled") return bool_value(value, feature.default_enabled);
        if (key == "experimental") return bool_value(value, feature.experimental);
        if (key == "camera_controls") return bool_value(value, feature.camera_controls);
        return false;
    }

    static bool apply_option(ModOption &option, const std::string &key, const std::string &value)
    {
        if (key == "feature") return string_value(value, option.feature);
        if (key == "id") return string_value(value, option.id);
        if (key == "label") return string_value(value, option.label);
        if (key == "description") return string_value(value, option.description);
        if (key == "group") return string_value(value, option.group);
        if (key == "type") {
            std::string name;
            if (!string_value(value, name))
                return false;
            if (name == "boolean")
                option.type = ModOptionType::boolean;
            else if (name == "choice")
                option.type = ModOptionType::choice;
            else if (name == "integer")
                option.type = ModOptionType::integer;
            else
                return false;
            return true;
        }
        // The option's type may stand further down, so the form of the value decides here, not the
        // type: default = "5" and default = 5 both become the text 5. Whether it suits the option
        // is tested in check_options.
        if (key == "default") {
            // Every default is kept as text: a string as decoded, a boolean as its
            // word, an integer in plain decimal.
            bool flag = false;
            int64_t number = 0;
            if (string_value(value, option.default_value))
                return true;
            if (parse_toml_bool(value, &flag)) {
                option.default_value = flag ? "true" : "false";
                return true;
            }
            if (parse_toml_integer(value, &number)) {
                option.default_value = std::to_string(number);
                return true;
            }
            return false;
        }
        // Each bound is taken alone; how they fit together shows only when a value is tested
        // against them.
        if (key == "min") return parse_toml_integer(value, &option.min);
        if (key == "max") return parse_toml_integer(value, &option.max);
        if (key == "step") return parse_toml_integer(value, &option.step);
        return false;
    }

    static bool apply_choice(ModChoice &choice, const std::string &key, const std::string &value)
    {
        if (key == "value") return string_value(value, choice.value);
        if (key == "label") return string_value(value, choice.label);
        return false;
    }

    bool apply_plugin(const std::string &key, const std::string &value)
    {
        if (key == "feature") return string_value(value, pending.feature);
        if (key == "id") return string_value(value, pending.id);
        if (key == "when_option") return string_value(value, pending.when_option);
        if (key == "when_value") return string_value(value, pending.when_value);
        return false;
    }

    static bool apply_external_rom(ModExternalRom &rom, const std::string &key, const std::string &value)
    {
        if (key == "feature") return string_value(value, rom.feature);
        if (key == "id") return string_value(value, rom.id);
        if (key == "label") return string_value(value, rom.label);
        if (key == "description") return string_value(value, rom.description);
        if (key == "format") return string_value(value, rom.format);
        if (key == "identity") return string_value(value, rom.identity);
        // Either one string or a list is allowed; a single digest becomes a list of one, so later
        // code handles lists only.
        if (key == "normalized_sha1") {
            std::string single;
            if (string_value(value, single)) {
                rom.normalized_sha1 = {single};
                return true;
            }
            return list_value(value, rom.normalized_sha1);
        }
        if (key == "size") {
            int64_t size = 0;
            // Refused here so that the message can give the line number. check_external_roms tests
            // the size again, for entries where the key is absent.
            if (!parse_toml_integer(value, &size) || size <= 0)
                return false;
            rom.size = size;
            return true;
        }
        if (key == "required") return bool_value(value, rom.required);
        if (key == "shared") return bool_value(value, rom.shared);
        return false;
    }

    static bool apply_hd_pack(ModHdPack &pack, const std::string &key, const std::string &value)
    {
        if (key == "feature") return string_value(value, pack.feature);
        if (key == "directory") return string_value(value, pack.directory);
        if (key == "patch") return string_value(value, pack.patch);
        if (key == "patched_rom_crc32") return string_value(value, pack.patched_rom_crc32);
        if (key == "source") return string_value(value, pack.source);
        if (key == "resource_id") return string_value(value, pack.resource_id);
        if (key == "label") return string_value(value, pack.label);
        if (key == "description") return string_value(value, pack.description);
        if (key == "artwork_provider") return string_value(value, pack.artwork_provider);
        if (key == "require_patch") return bool_value(value, pack.require_patch);
        return false;
    }

    ModFeature *find_feature(const std::string &id)
    {
        for (ModFeature &feature : pkg.features) {
            if (feature.id == id)
                return &feature;
        }
        return nullptr;
    }

    bool close_plugin()
    {
        // The pending plugin is taken out and reset before any check, so closing a second time
        // finds four empty fields and does nothing.
        PendingPlugin claim = std::move(pending);
        pending = PendingPlugin();
        // A [[plugin]] header with no keys, or only empty ones, is ignored and is no error.
        if (claim.feature.empty() && claim.id.empty() && claim.when_option.empty() && claim.when_value.empty())
            return true;
        // Only features read so far count: a plugin section follows the feature it names.
        ModFeature *feature = find_feature(claim.feature);
        if (!feature || !is_mod_id(claim.id))
            return fail("plugin has an invalid feature or id");
        // True when exactly one of the two is given. Both empty means the plugin has no condition.
        if (claim.when_option.empty() != claim.when_value.empty())
            return fail("plugin condition requires both when_option and when_value");
        // Only the form is settled here. The option may be declared later in the text, so
        // check_plugin_conditions looks it up at the end.
        feature->plugins.push_back(ModPlugin{claim.id, claim.when_option, claim.when_value});
        return true;
    }

    // The order counts: features come first, as the later checks look entries up by feature id,
    // and options are checked before the plugin conditions that are tested against them.
    bool final_checks()
    {
        // The message names every field that is missing, so an author can mend them all at once.
        std::string missing;
        // Adds one name to the comma-separated list. A manifest lacking only its version and name
        // ends in "version, name".
        auto need = [&](bool present, const std::string &field) {
            if (present)
                return;
            if (!missing.empty())
                missing.append(", ");
            missing.append(field);
        };
        need(pkg.format_version == 1, "format_version");
        need(!pkg.id.empty(), "id");
        // An empty id passes here because the line before has already listed it; this entry is for
        // an id that is present but malformed.
        need(pkg.id.empty() || is_mod_id(pkg.id), "id (\"" + pkg.id + "\" is not a package id)");
        need(!pkg.version.empty(), "version");
        need(!pkg.name.empty(), "name");
        need(!pkg.targets.empty(), "[[target]]");
        need(!pkg.features.empty(), "[[feature]]");
        if (!missing.empty())
            return fail("manifest is missing required package fields: " + missing);

        for (const ModTarget &target : pkg.targets) {
            if (target.game_id.empty() || !is_crc32_text(target.rom_crc32))
                return fail("manifest has an invalid target");
        }

        if (!check_features())
            return fail("manifest has an invalid or duplicate feature");
        if (!check_external_roms())
            return fail("manifest has an invalid external ROM resource");
        if (!check_hd_packs())
            return fail("manifest has an invalid HD pack descriptor");
        // No message is set here, since check_options and check_plugin_conditions word their own.
        if (!check_options())
            return false;
        return check_plugin_conditions();
    }

    bool check_features()
    {
        std::set<std::string> seen;
        for (const ModFeature &feature : pkg.features) {
            if (!is_mod_id(feature.id) || feature.name.empty())
                return false;
            if (!feature.exclusive_group.empty() && !is_mod_id(feature.exclusive_group))
                return false;
            for (const std::string &group : feature.exclusive_groups) {
                if (!is_mod_id(group))
                    return false;
            }
            // Only the form of a reference is tested, here and for migrate_from_option. Whether
            // the thing it names exists is not looked up.
            for (const std::string &reference : feature.requirements) {
                if (split_mod_reference(reference, 2).empty())
                    return false;
            }
            if (!feature.migrate_from_option.empty() && split_mod_reference(feature.migrate_from_option, 3).empty())
                return false;
            // Feature ids are unique within the manifest, so find_feature has one possible answer
            // for an id.
            if (!seen.insert(feature.id).second)
                return false;
        }
        return true;
    }

    bool check_external_roms()
    {
        // Maps an id to its first declaration. The pointers stay valid because the list does not
        // grow during the loop.
        std::map<std::string, const ModExternalRom *> accepted;
        for (const ModExternalRom &rom : pkg.external_roms) {
            if (rom.normalized_sha1.empty())
                return false;
            std::set<std::string> digests;
            for (const std::string &digest : rom.normalized_sha1) {
                // Refuses a malformed digest and also one listed twice for the same ROM.
                if (!is_sha1_text(digest) || !digests.insert(digest).second)
                    return false;
            }
            if (!find_feature(rom.feature) || !is_mod_id(rom.id) || rom.label.empty() || rom.identity.empty() ||
                rom.size <= 0)
                return false;
            if (rom.format != "raw" && rom.format != "n64" && rom.format != "nes")
                return false;
            auto [it, added] = accepted.emplace(rom.id, &rom);
            if (added)
                continue;
            // One resource may serve several features when every declaration agrees.
            const ModExternalRom &first = *it->second;
            // Both declarations must be marked shared, and everything but the feature must match.
            // The digest lists are compared in order, so the same digests in a different order
            // count as a disagreement.
            if (!first.shared || !rom.shared || first.label != rom.label || first.description != rom.description ||
                first.format != rom.format || first.identity != rom.identity || first.size != rom.size ||
                first.normalized_sha1 != rom.normalized_sha1 || first.required != rom.required)
                return false;
        }
        return true;
    }

    // Beyond checking, this adds a plugin to every feature that has a pack, so it must run once
    // per package and before check_plugin_conditions walks the plugin lists.
    bool check_hd_packs()
    {
        std::set<std::string> rom_ids;
        // Collected first because a "mesen" pack may not use the id of an external ROM.
        for (const ModExternalRom &rom : pkg.external_roms)
            rom_ids.insert(rom.id);
        std::set<std::string> mesen_ids;
        std::set<std::string> features_with_pack;
        for (const ModHdPack &pack : pkg.hd_packs) {
            ModFeature *feature = find_feature(pack.feature);
            if (!feature)
                return false;
            // This kind is found through its resource_id and label, so naming a directory or patch
            // in the package is an error. A ROM checksum is optional.
            if (pack.source == "mesen") {
                if (!pack.directory.empty() || !pack.patch.empty() || !is_mod_id(pack.resource_id) ||
                    pack.label.empty())
                    return false;
                if (rom_ids.count(pack.resource_id) || !mesen_ids.insert(pack.resource_id).second)
                    return false;
                if (!pack.patched_rom_crc32.empty() && !is_crc32_text(pack.patched_rom_crc32))
                    return false;
            } else if (pack.source.empty()) {
                // With no source, the artwork lies in the package itself: the directory is
                // required, while resource_id and require_patch belong to the other kind and are
                // refused.
                if (!pack.resource_id.empty() || pack.require_patch || !is_package_relative_path(pack.directory))
                    return false;
                if (!pack.patch.empty() && !is_package_relative_path(pack.patch))
                    return false;
                // A patch and the checksum of the patched ROM come together or not at all.
                if (pack.patch.empty() != pack.patched_rom_crc32.empty())
                    return false;
                if (!pack.patched_rom_crc32.empty() && !is_crc32_text(pack.patched_rom_crc32))
                    return false;
            } else {
                return false;
            }
            // An artwork provider is allowed only for a "mesen" pack that asks for no patch and
            // names no patched checksum.
            if (!pack.artwork_provider.empty()) {
                if (pack.source != "mesen" || pack.require_patch || !pack.patch.empty() ||
                    !pack.patched_rom_crc32.empty() || !is_mod_id(pack.artwork_provider))
                    return false;
            }
            // A feature has at most one pack, which also means the plugin below is added to it at
            // most once.
            if (!features_with_pack.insert(pack.feature).second)
                return false;
            // The author need not declare this plugin. Its empty condition makes it unconditional,
            // so check_plugin_conditions passes over it.
            feature->plugins.push_back(ModPlugin{"vurudove.hd-pack", "", ""});
        }
        return true;
    }

    bool check_options()
    {
        // Option ids need to be unique only within their feature, so two features may each have an
        // option with the same id.
        std::set<std::pair<std::string, std::string>> seen;
        for (const ModOption &option : pkg.options) {
            std::string detail;
            // The tests stop at the first failure and the default comes last, so detail is filled
            // only when the default itself was refused. Otherwise the general message is used. By
            // now type, bounds and choices are all read, whatever their order in the text.
            bool ok = find_feature(option.feature) && is_mod_id(option.id) && !option.label.empty() &&
                      seen.insert({option.feature, option.id}).second && option.validate_value(option.default_value, &detail);
            if (!ok)
                return fail(detail.empty() ? "manifest has an invalid option" : detail);
            if (option.type == ModOptionType::choice) {
                // An option with no choices has already failed above, since its default can match
                // nothing. What this adds is that every choice needs both a value and a label.
                bool choices_ok = !option.choices.empty();
                for (const ModChoice &choice : option.choices) {
                    if (choice.value.empty() || choice.label.empty())
                        choices_ok = false;
                }
                if (!choices_ok)
                    return fail("choice option has no valid choices");
            }
        }
        return true;
    }

    const ModOption *find_option(const std::string &feature, const std::string &id) const
    {
        for (const ModOption &option : pkg.options) {
            if (option.feature == feature && option.id == id)
                return &option;
        }
        return nullptr;
    }

    bool check_plugin_conditions()
    {
        for (const ModFeature &feature : pkg.features) {
            for (const ModPlugin &plugin : feature.plugins) {
                if (plugin.when_option.empty())
                    continue;
                // The option must belong to the plugin's own feature; the same id under another
                // feature does not count.
                const ModOption *option = find_option(feature.id, plugin.when_option);
                if (!option)
                    return fail("plugin condition references unknown option '" + plugin.when_option + "'");
                std::string detail;
                // The condition's value must be one the option could really take. For an integer
                // option from 0 to 10 in steps of 5, "7" is refused, as it could never be met.
                if (!option->validate_value(plugin.when_value, &detail))
                    return fail(detail);
            }
        }
        return true;
    }
};

}  // namespace

// Entries are appended to out as they are read, so pass in a fresh package. After false it may be
// partly filled and must not be used.
bool read_manifest_text(std::string_view text, ModPackage &out, std::string *error)
{
    try {
        ManifestReader reader(out);
        if (reader.read(text))
            return true;
        set_error_text(error, reader.message);
    } catch (const std::exception &e) {
        set_error_text(error, std::string("cannot read manifest: ") + e.what());
    }
    return false;
}

// Adds reading the file, up to k_manifest_file_max, to read_manifest_text. Errors in reading carry
// the path, while errors in the content do not, so a caller with several manifests has to name the
// file itself.
bool read_manifest(const std::filesystem::path &path, ModPackage &out, std::string *error)
{
    std::string text;
    try {
        std::string why;
        if (!read_file_text(path, k_manifest_file_max, text, &why)) {
            set_error_text(error, "cannot open manifest: " + path.string() + ": " + why);
            return false;
        }
    } catch (const std::exception &) {
        set_error_text(error, "cannot open manifest: " + path.string());
        return false;
    }
    // Stands outside the try block because read_manifest_text catches exceptions itself; inside, a
    // content error could be mistaken for a failure to open the file.
    return read_manifest_text(text, out, error);
}

// state.toml: the user's mod choices, read leniently and written whole.
#include "mods/mod_files.h"
#include "mods/mods.h"
#include "mods/toml_lines.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

enum class StateSection { top, package, feature, values, resource };

// The reader keeps only what it can use: a line that does not fit its section is skipped.
// What it skips, and a section the writer would never leave incomplete or a last line
// cut short, is damage: the file is then kept beside the mended one when it is next
// written, and nothing of it is lost without a word.
class StateReader {
public:
    explicit StateReader(std::map<std::string, ModPackageState> &state) : state(state) {}

    void read(std::string_view text)
    {
        for_each_toml_line(text, [this](size_t number, std::string_view raw) {
            line_number = number;
            if (!read_line(toml_line_content(raw)))
                damaged("line " + std::to_string(number) + " cannot be used: " + shown(raw));
            return true;
        });
        close_section();
        // The writer ends every line, so a last line without its end was cut short.
        if (text.empty())
            damaged("the file is empty");
        else if (text.back() != '\n')
            damaged("its last line is cut short (line " + std::to_string(line_number) + ")");
    }

    // The first problem and how many more, or empty for a sound file.
    std::string damage() const
    {
        if (problems == 0)
            return {};
        return problems == 1 ? first_problem
                             : first_problem + " (and " + std::to_string(problems - 1) + " more)";
    }

private:
    std::map<std::string, ModPackageState> &state;
    StateSection section = StateSection::top;
    StateSection opened = StateSection::top;  // the kind of the last header of two brackets
    std::string package_id;
    std::string feature_id;
    std::string resource_id;
    // What the open section has had, for the completeness check when it closes.
    size_t section_line = 0;
    unsigned section_keys = 0;
    size_t line_number = 0;
    size_t problems = 0;
    std::string first_problem;

    enum : unsigned { k_id = 1, k_package = 2, k_version = 4, k_enabled = 8, k_path = 16 };

    static std::string shown(std::string_view raw)
    {
        std::string text = trim_text(raw);
        if (text.size() > 80)
            text = text.substr(0, 77) + "...";
        return text;
    }

    void damaged(const std::string &what)
    {
        if (problems++ == 0)
            first_problem = what;
    }

    // The keys the writer always puts into a section of this kind.
    void close_section()
    {
        const char *name = nullptr;
        unsigned needed = 0;
        switch (opened) {
        case StateSection::package: name = "[[package]]"; needed = k_id | k_version; break;
        case StateSection::feature: name = "[[feature]]"; needed = k_package | k_id | k_enabled; break;
        case StateSection::resource: name = "[[resource]]"; needed = k_package | k_id | k_path; break;
        default: return;
        }
        if ((section_keys & needed) != needed)
            damaged(std::string(name) + " at line " + std::to_string(section_line) + " is incomplete");
    }

    void open(StateSection next)
    {
        close_section();
        section = next;
        opened = next;
        section_line = line_number;
        section_keys = 0;
        package_id.clear();
        feature_id.clear();
        resource_id.clear();
    }

    // False for a line that was skipped.
    bool read_line(const std::string &line)
    {
        if (line.empty())
            return true;
        // Headers match whole lines exactly; "[ [package] ]" and the like are no headers here.
        if (line == "[[package]]") {
            open(StateSection::package);
            return true;
        }
        if (line == "[[feature]]") {
            open(StateSection::feature);
            return true;
        }
        if (line == "[[resource]]") {
            open(StateSection::resource);
            return true;
        }
        if (line == "[feature.values]") {
            // Part of the [[feature]] before it, whose ids it keeps; after any other
            // section its lines have no feature to go to.
            section = StateSection::values;
            return opened == StateSection::feature;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            return false;
        std::string key = trim_text(std::string_view(line).substr(0, equals));
        std::string value = trim_text(std::string_view(line).substr(equals + 1));
        switch (section) {
        case StateSection::top: {
            int64_t version = 0;
            return key == "format_version" && parse_toml_integer(value, &version);
        }
        case StateSection::package: return package_line(key, value);
        case StateSection::feature: return feature_line(key, value);
        case StateSection::values: return values_line(key, value);
        case StateSection::resource: return resource_line(key, value);
        }
        return false;
    }

    // An id line decodes straight into the current id, so a bad escape still leaves the
    // part decoded before it as the current id (the entry itself is created only on success).
    bool take_package_id(const std::string &value)
    {
        if (!parse_toml_string(value, &package_id))
            return false;
        state[package_id];
        return true;
    }

    bool keep(unsigned key, bool used)
    {
        if (used)
            section_keys |= key;
        return used;
    }

    bool package_line(const std::string &key, const std::string &value)
    {
        if (key == "id")
            return keep(k_id, take_package_id(value));
        if (key == "version" && !package_id.empty()) {
            std::string version;
            if (!parse_toml_string(value, &version))
                return false;
            state[package_id].version = std::move(version);
            return keep(k_version, true);
        }
        return false;
    }

    bool feature_line(const std::string &key, const std::string &value)
    {
        if (key == "package_id")
            return keep(k_package, take_package_id(value));
        if (key == "id") {
            if (!parse_toml_string(value, &feature_id) || package_id.empty())
                return false;
            state[package_id].features[feature_id];
            return keep(k_id, true);
        }
        if (key == "enabled" && !package_id.empty() && !feature_id.empty()) {
            bool enabled = false;
            if (!parse_toml_bool(value, &enabled))
                return false;
            ModFeatureState &feature = state[package_id].features[feature_id];
            feature.enabled = enabled;
            feature.is_explicit = true;
            return keep(k_enabled, true);
        }
        return false;
    }

    bool values_line(const std::string &key, const std::string &value)
    {
        if (package_id.empty() || feature_id.empty())
            return false;
        std::string text;
        if (!parse_toml_string(value, &text))
            return false;
        state[package_id].features[feature_id].values[key] = std::move(text);
        return true;
    }

    bool resource_line(const std::string &key, const std::string &value)
    {
        if (key == "package_id")
            return keep(k_package, take_package_id(value));
        if (key == "id") {
            if (package_id.empty() || !parse_toml_string(value, &resource_id))
                return false;
            state[package_id].resource_paths[resource_id];
            return keep(k_id, true);
        }
        if (key == "path" && !package_id.empty() && !resource_id.empty()) {
            std::string path;
            if (!parse_toml_string(value, &path))
                return false;
            state[package_id].resource_paths[resource_id] = std::move(path);
            return keep(k_path, true);
        }
        if (key == "imported" && !package_id.empty() && !resource_id.empty()) {
            std::string imported;
            if (!parse_toml_string(value, &imported) || !is_sha1_text(imported))
                return false;
            state[package_id].resource_imports[resource_id] = std::move(imported);
            return true;
        }
        return false;
    }
};

std::string state_text(const std::map<std::string, ModPackageState> &state)
{
    std::string out = "format_version = 1\n";
    for (const auto &[id, package] : state) {
        out += "\n[[package]]\n";
        out += "id = " + toml_quote(id) + "\n";
        out += "version = " + toml_quote(package.version) + "\n";
    }
    for (const auto &[id, package] : state) {
        for (const auto &[feature_id, feature] : package.features) {
            out += "\n[[feature]]\n";
            out += "package_id = " + toml_quote(id) + "\n";
            out += "id = " + toml_quote(feature_id) + "\n";
            out += std::string("enabled = ") + (feature.enabled ? "true" : "false") + "\n";
            if (!feature.values.empty()) {
                out += "\n[feature.values]\n";
                for (const auto &[option_id, value] : feature.values)
                    out += option_id + " = " + toml_quote(value) + "\n";
            }
        }
        for (const auto &[resource_id, path] : package.resource_paths) {
            // A resource without a file is not selected, and its import id goes with it.
            if (path.empty())
                continue;
            out += "\n[[resource]]\n";
            out += "package_id = " + toml_quote(id) + "\n";
            out += "id = " + toml_quote(resource_id) + "\n";
            out += "path = " + toml_quote(path) + "\n";
            auto imported = package.resource_imports.find(resource_id);
            if (imported != package.resource_imports.end())
                out += "imported = " + toml_quote(imported->second) + "\n";
        }
    }
    return out;
}

std::string errno_text(int e)
{
    return system_error_text(std::error_code(e, std::generic_category()));
}

// Missing, or a root that is no folder or no valid path: both mean "no state yet".
bool is_missing_path_error(const std::error_code &ec)
{
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
           ec == std::errc::filename_too_long || ec == std::errc::invalid_argument;
}

}  // namespace

// The file a write of state.toml replaces (through a link, the file it names), or the
// name itself when that cannot be told.
static std::string written_file(const fs::path &file)
{
    std::string target;
    char why[200];
    return plat_write_target(file.c_str(), target, why, sizeof why) ? target : file.string();
}

// Where a damaged `target` will be kept, for the player: the bare name beside the
// mods root's state.toml, the whole path elsewhere.
static std::string kept_name_shown(const fs::path &root, const std::string &kept)
{
    const fs::path path(kept);
    std::error_code ec;
    return fs::equivalent(path.parent_path(), root, ec) ? path.filename().string() : kept;
}

static std::string next_kept_name(const fs::path &root, const std::string &target)
{
    std::string name;
    if (!plat_file_already_kept(target.c_str(), ".bad", name) && !plat_file_aside_name(target.c_str(), ".bad", name))
        return "state.toml.bad";
    return kept_name_shown(root, name);
}

// The newest state.toml.bad, state.toml.bad.N (the highest number) of the mods root
// that this user owns and that is a plain file; empty when there is none.
static fs::path newest_kept_state(const fs::path &root)
{
    for (const std::string &name : plat_file_kept_names((root / "state.toml").c_str(), ".bad")) {
        struct stat st;
        if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            return name;
    }
    return {};
}

// A kill between keeping a damaged state.toml aside and putting the mended one in its
// place could leave only the kept file (earlier versions moved it away first): the
// choices are in it, so they are read from there, and the player is told.
static bool read_kept_state(ModManager &manager, const fs::path &file)
{
    const fs::path kept = newest_kept_state(manager.root);
    if (kept.empty())
        return false;
    std::string text, why;
    if (!read_file_text(kept, k_state_file_max, text, &why))
        return false;
    StateReader reader(manager.state);
    reader.read(text);
    manager.state_read_from = kept.string();
    manager.state_notice = file.string() + " is missing, so the mod choices are read from " + kept.filename().string() +
                           ", where a damaged state.toml was kept" +
                           (reader.damage().empty() ? "" : " (what cannot be used in it is left out)") +
                           "; a new state.toml is written when the choices are next saved";
    manager.notices.push_back(manager.state_notice);
    return true;
}

bool read_mod_state(ModManager &manager, std::string *error)
{
    try {
        manager.state.clear();
        manager.state_damage.clear();
        manager.state_notice.clear();
        manager.state_read_from.clear();
        fs::path file = manager.root / "state.toml";
        std::error_code ec;
        fs::file_status status = fs::status(file, ec);
        if (ec == std::errc::too_many_symbolic_link_levels) {
            // A link that leads back to itself holds no choices; it is kept aside when
            // the choices are next saved.
            manager.state_damage = "it is a link that loops";
            manager.state_notice = file.string() + ": " + manager.state_damage +
                                   "; no mod choices are read, and it is kept as " +
                                   next_kept_name(manager.root, file.string()) + " when they are next saved";
            manager.notices.push_back(manager.state_notice);
            return true;
        }
        if (ec && !is_missing_path_error(ec)) {
            set_error_text(error, "cannot read mod state");
            return false;
        }
        if (!fs::exists(status)) {
            // A link to nothing is no missing file: the write goes through it.
            if (!fs::is_symlink(fs::symlink_status(file, ec)))
                read_kept_state(manager, file);
            return true;
        }
        std::string text, why;
        if (!read_file_text(file, k_state_file_max, text, &why)) {
            // The catalog does not open, so the file is never written over.
            set_error_text(error, "cannot read mod state: " + file.string() + ": " + why);
            return false;
        }
        StateReader reader(manager.state);
        reader.read(text);
        manager.state_damage = reader.damage();
        if (!manager.state_damage.empty()) {
            manager.state_notice = file.string() + ": " + manager.state_damage +
                                   "; what cannot be used is left out, and the file is kept as " +
                                   next_kept_name(manager.root, written_file(file)) +
                                   " when the choices are next saved";
            manager.notices.push_back(manager.state_notice);
        }
        return true;
    } catch (const std::exception &) {
        manager.state.clear();
        set_error_text(error, "cannot read mod state");
        return false;
    }
}

// The version in use under `state`, as ModManager::active_package finds it.
static const ModPackage *active_under(const std::map<std::string, ModPackageState> &state,
                                      const std::map<std::string, ModPackage> &versions, const std::string &id)
{
    if (versions.empty())
        return nullptr;
    auto entry = state.find(id);
    if (entry != state.end() && !entry->second.version.empty()) {
        auto chosen = versions.find(entry->second.version);
        if (chosen != versions.end())
            return &chosen->second;
    }
    return &versions.rbegin()->second;
}

// Read without creating anything: a feature without an explicit entry is at its
// default, an option without a value at its default, a file chosen as empty is none.
static bool enabled_under(const ModPackageState *entry, const ModFeature &feature)
{
    if (entry) {
        auto f = entry->features.find(feature.id);
        if (f != entry->features.end() && f->second.is_explicit)
            return f->second.enabled;
    }
    return feature.default_enabled;
}

static std::string value_under(const ModPackageState *entry, const ModOption &option)
{
    if (entry) {
        auto f = entry->features.find(option.feature);
        if (f != entry->features.end()) {
            auto v = f->second.values.find(option.id);
            if (v != f->second.values.end())
                return v->second;
        }
    }
    return option.default_value;
}

static std::map<std::string, std::string> chosen_under(const ModPackageState *entry,
                                                       std::map<std::string, std::string> ModPackageState::*files)
{
    std::map<std::string, std::string> chosen;
    if (entry)
        for (const auto &[id, text] : entry->*files)
            if (!text.empty())
                chosen.emplace(id, text);
    return chosen;
}

bool mod_state_unsaved(const ModManager &manager)
{
    // The saved choices of a package that is not installed, forgotten since.
    for (const auto &[id, entry] : manager.saved_state)
        if (!manager.active_package(id) && !manager.state.count(id))
            return true;
    for (const auto &[id, versions] : manager.installed) {
        const ModPackage *now = active_under(manager.state, versions, id);
        if (!now)
            continue;
        if (now != active_under(manager.saved_state, versions, id))
            return true;
        // clang 14 cannot capture a structured binding in a lambda.
        const std::string &package_id = id;
        auto find = [&](const std::map<std::string, ModPackageState> &state) -> const ModPackageState * {
            auto entry = state.find(package_id);
            return entry == state.end() ? nullptr : &entry->second;
        };
        const ModPackageState *current = find(manager.state), *saved = find(manager.saved_state);
        for (const ModFeature &feature : now->features)
            if (enabled_under(current, feature) != enabled_under(saved, feature))
                return true;
        for (const ModOption &option : now->options)
            if (value_under(current, option) != value_under(saved, option))
                return true;
        if (chosen_under(current, &ModPackageState::resource_paths) !=
                chosen_under(saved, &ModPackageState::resource_paths) ||
            chosen_under(current, &ModPackageState::resource_imports) !=
                chosen_under(saved, &ModPackageState::resource_imports))
            return true;
    }
    return false;
}

static ModStateWriteObserver write_observer = nullptr;

void set_mod_state_write_observer(ModStateWriteObserver observer)
{
    write_observer = observer;
}

// Tells the observer (tests only set one) that the write reached `step`.
static void reached(const char *step)
{
    if (write_observer)
        write_observer(step);
}

bool write_mod_state_map(ModManager &manager, const std::map<std::string, ModPackageState> &state,
                         std::string *error)
{
    try {
        plat_make_dirs(manager.root.c_str());  // a failure shows at the create below
        const std::string file = (manager.root / "state.toml").string();
        // Through a link to the file it names; a loop of links has no such file, and
        // the link itself is what gets kept aside below.
        std::string target;
        char why[200];
        if (!plat_write_target(file.c_str(), target, why, sizeof why)) {
            if (errno != ELOOP || manager.state_damage.empty()) {
                set_error_text(error, std::string("cannot write mod state: ") + why);
                return false;
            }
            target = file;
        }
        const std::string text = state_text(state);
        // The file is replaced the way save states are: a fresh temporary file beside
        // it, forced to disk, renamed over it in one step. A kill or a full disk leaves
        // the old file or the new one, and the old one is never removed first.
        // Earlier writers used one fixed temporary name; a kill left it behind. Only a
        // file of that name is theirs.
        const fs::path old_temporary = manager.root / "state.toml.tmp";
        PlatPlace old_place;
        if (plat_remove_place(old_temporary.c_str(), old_place, nullptr, 0) && old_place.exists &&
            (S_ISREG(old_place.st.st_mode) || S_ISLNK(old_place.st.st_mode)))
            plat_place_remove(old_place, nullptr);
        std::string temporary(target.size() + 64, '\0');
        const int fd = plat_file_create_temp(target.c_str(), temporary.data(), temporary.size());
        if (fd < 0) {
            // A read-only or full mods folder, or one this user may not write: which, and where.
            const int e = errno;
            set_error_text(error, "cannot write mod state: cannot create a file in " +
                                      fs::path(target).parent_path().string() + ": " + errno_text(e));
            return false;
        }
        temporary.resize(std::strlen(temporary.c_str()));
        reached("created");
        // The first step that fails, with the system's reason (a full disk, a quota).
        const char *failed = nullptr;
        int failure = 0;
        if (!plat_file_write_all(fd, text.data(), text.size()))
            failed = "writing", failure = errno;
        else if (!plat_file_sync(fd))
            failed = "forcing to disk", failure = errno;
        if (!plat_file_close(fd) && !failed)
            failed = "closing", failure = errno;
        if (failed) {
            plat_file_remove(temporary.c_str());
            set_error_text(error, std::string("cannot finish writing mod state: ") + failed + " the new " + target +
                                      ": " + errno_text(failure));
            return false;
        }
        reached("written");
        // A file that was damaged when read is the player's: a copy of it is kept, and
        // they are told, before the mended one takes its name. The original stays in
        // place until then, so a kill at any step leaves a whole state.toml.
        std::string kept;
        struct stat st;
        if (!manager.state_damage.empty() && ::lstat(target.c_str(), &st) == 0) {
            if (!plat_file_keep_copy(target.c_str(), ".bad", kept)) {
                const int e = errno;
                plat_file_remove(temporary.c_str());
                set_error_text(error, "cannot keep the damaged mod state aside: " + errno_text(e) +
                                          (e == EEXIST ? " (clear away some of the files " + target + ".bad, " +
                                                             target + ".bad.2, ... beside it)"
                                                       : std::string()));
                return false;
            }
            reached("kept");
            std::fprintf(stderr, "[Mods] %s: %s; the original is kept as %s and a mended one is written\n",
                         file.c_str(), manager.state_damage.c_str(), kept.c_str());
        }
        if (!plat_file_rename(temporary.c_str(), target.c_str(), true)) {
            const int e = errno;
            plat_file_remove(temporary.c_str());
            set_error_text(error, "cannot publish mod state: " + errno_text(e));
            return false;
        }
        reached("published");
        plat_sync_parent_dir(target.c_str());
        if (!kept.empty())
            manager.state_notice = file + ": " + manager.state_damage +
                                   "; what could not be used was left out, the original is kept as " + kept +
                                   " and a mended one is written";
        else if (!manager.state_read_from.empty())
            manager.state_notice = file + " was missing, so the mod choices were read from " +
                                   manager.state_read_from + " and are now saved in a new state.toml";
        manager.state_damage.clear();
        manager.state_read_from.clear();
        return true;
    } catch (const std::exception &) {
        set_error_text(error, "cannot write mod state");
        return false;
    }
}

bool write_mod_state(ModManager &manager, std::string *error)
{
    return write_mod_state_map(manager, manager.state, error);
}

bool read_mod_state_now(const ModManager &manager, std::map<std::string, ModPackageState> &state, std::string &damage,
                        std::string *error)
{
    state.clear();
    damage.clear();
    const fs::path file = manager.root / "state.toml";
    std::error_code ec;
    (void)fs::status(file, ec);
    if (ec == std::errc::too_many_symbolic_link_levels) {
        damage = "it is a link that loops";
        return true;
    }
    std::vector<uint8_t> bytes;
    char why[256] = "";
    switch (plat_read_regular_file(file.c_str(), k_state_file_max, bytes, why, sizeof why)) {
    case PLAT_READ_OK: {
        StateReader reader(state);
        reader.read(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        damage = reader.damage();
        return true;
    }
    case PLAT_READ_MISSING:
        return true;
    case PLAT_READ_NOT_REGULAR:
        // A folder or the like holds no choices; replacing it fails and says so.
        return true;
    default:
        // A file that is there but cannot be read may hold choices: it is not written over.
        set_error_text(error, "cannot write mod state: cannot read " + file.string() + " first: " + why);
        return false;
    }
}

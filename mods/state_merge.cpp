// Saving the player's choices over what state.toml holds at that moment: another
// program (a second launcher, a game started from one) may have saved since this one
// read the file, and only what this program changed goes over its save.
#include "mods/mods.h"
#include "platform/files.h"

#include <tuple>
#include <unistd.h>

namespace {

// One choice that state.toml keeps, named on its own: a package's entry ('p') and
// version ('v'), a feature's switch ('f'), an option's value ('o'), a resource's file
// ('r') and its import ('i').
struct ChoiceKey {
    char kind;
    std::string package;
    std::string feature;
    std::string item;

    bool operator<(const ChoiceKey &o) const
    {
        return std::tie(package, kind, feature, item) < std::tie(o.package, o.kind, o.feature, o.item);
    }
};
using Choices = std::map<ChoiceKey, std::string>;

// A feature's switch is "1" or "0"; one that only follows the feature's default (a
// query made it, nobody set it) carries a '*': the same switch when compared, but no
// choice that may replace one.
bool follows_default(const std::string &value)
{
    return !value.empty() && value.back() == '*';
}

std::string bare(const std::string &value)
{
    return follows_default(value) ? value.substr(0, value.size() - 1) : value;
}

Choices flatten(const std::map<std::string, ModPackageState> &state)
{
    Choices out;
    for (const auto &[id, package] : state) {
        out[{'p', id, "", ""}] = "";
        out[{'v', id, "", ""}] = package.version;
        for (const auto &[feature_id, feature] : package.features) {
            out[{'f', id, feature_id, ""}] = std::string(feature.enabled ? "1" : "0") + (feature.is_explicit ? "" : "*");
            for (const auto &[option_id, value] : feature.values)
                out[{'o', id, feature_id, option_id}] = value;
        }
        for (const auto &[resource_id, path] : package.resource_paths)
            out[{'r', id, "", resource_id}] = path;
        for (const auto &[resource_id, imported] : package.resource_imports)
            out[{'i', id, "", resource_id}] = imported;
    }
    return out;
}

std::map<std::string, ModPackageState> unflatten(const Choices &choices)
{
    std::map<std::string, ModPackageState> out;
    for (const auto &[key, value] : choices) {
        ModPackageState &package = out[key.package];
        switch (key.kind) {
        case 'v': package.version = value; break;
        case 'f': {
            ModFeatureState &feature = package.features[key.feature];
            feature.enabled = bare(value) == "1";
            feature.is_explicit = !follows_default(value);
            break;
        }
        case 'o': package.features[key.feature].values[key.item] = value; break;
        case 'r': package.resource_paths[key.item] = value; break;
        case 'i': package.resource_imports[key.item] = value; break;
        default: break;
        }
    }
    return out;
}

const std::string *find(const Choices &choices, const ChoiceKey &key)
{
    auto it = choices.find(key);
    return it == choices.end() ? nullptr : &it->second;
}

bool same(const ChoiceKey &key, const std::string *a, const std::string *b)
{
    if (!a || !b)
        return a == b;
    return key.kind == 'f' ? bare(*a) == bare(*b) : *a == *b;
}

// Applies to `result` what differs from `before` to `after`. Changes that are not
// this program's own (`own` false) go in only where `result` still holds `before`.
void apply(Choices &result, const Choices &before, const Choices &after, bool own)
{
    // A package entry that went (its saved choices forgotten, its last version
    // removed) goes whole, also with what another program added to it.
    for (const auto &[key, value] : before) {
        if (key.kind != 'p' || after.count(key) || !own)
            continue;
        for (auto it = result.lower_bound({'\0', key.package, "", ""});
             it != result.end() && it->first.package == key.package;)
            it = result.erase(it);
    }
    std::vector<ChoiceKey> keys;
    for (const auto &entry : before)
        keys.push_back(entry.first);
    for (const auto &entry : after)
        if (!before.count(entry.first))
            keys.push_back(entry.first);
    for (const ChoiceKey &key : keys) {
        if (key.kind == 'p')
            continue;
        const std::string *was = find(before, key), *now = find(after, key);
        if (same(key, was, now))
            continue;
        const std::string *there = find(result, key);
        if (!own && !same(key, there, was))
            continue;  // changed on disk since: the other program's choice stands
        if (!now) {
            result.erase(key);
            continue;
        }
        // A switch that only follows its default fills a gap; it replaces no choice.
        if (key.kind == 'f' && follows_default(*now) && !was && there)
            continue;
        result[key] = *now;
        result[{'p', key.package, "", ""}] = "";
    }
}

// Two programs saving at the same moment take turns: a lock on the mods folder is held
// from the reading of state.toml to its replacement. A lock that stays taken (another
// user may take one on a folder they can open) is waited for a short while only.
class StateSaveLock {
public:
    explicit StateSaveLock(const std::filesystem::path &root) : fd(plat_dir_open_locked(root.c_str(), 2000)) {}
    ~StateSaveLock()
    {
        if (fd >= 0)
            ::close(fd);  // releases the lock
    }
    StateSaveLock(const StateSaveLock &) = delete;
    StateSaveLock &operator=(const StateSaveLock &) = delete;

private:
    int fd;
};

}  // namespace

std::map<std::string, ModPackageState> merge_mod_state(const std::map<std::string, ModPackageState> &disk,
                                                       const std::map<std::string, ModPackageState> &read,
                                                       const std::map<std::string, ModPackageState> &opened,
                                                       const std::map<std::string, ModPackageState> &now)
{
    Choices result = flatten(disk);
    const Choices at_open = flatten(opened);
    apply(result, flatten(read), at_open, false);
    apply(result, at_open, flatten(now), true);
    return unflatten(result);
}

bool save_mod_state(ModManager &manager, std::string *error)
{
    try {
        plat_make_dirs(manager.root.c_str());  // a failure shows when the file is made
        const StateSaveLock lock(manager.root);
        std::map<std::string, ModPackageState> disk;
        std::string damage;
        if (!read_mod_state_now(manager, disk, damage, error))
            return false;
        const std::map<std::string, ModPackageState> merged =
            merge_mod_state(disk, manager.file_state, manager.saved_state, manager.state);
        // What is wrong with the file now decides whether it is kept aside first.
        manager.state_damage = damage;
        if (!write_mod_state_map(manager, merged, error))
            return false;
        manager.file_state = manager.state;
        manager.saved_state = manager.state;
        return true;
    } catch (const std::exception &e) {
        set_error_text(error, std::string("cannot write mod state: ") + e.what());
        return false;
    }
}

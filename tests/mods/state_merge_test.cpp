// Two programs holding one state.toml: a save applies only what its program changed
// to what the file holds at that moment, so another program's save is not undone.
#include "catalog_support.h"
#include "mods/mod_provider.h"
#include "mods/quarn_mods.h"

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using State = std::map<std::string, ModPackageState>;

// A state of one package "p" from "feature=1", "feature=0", "feature=0*" (following its
// default), "feature.option=value", "@resource=path" and "v=version" items.
State state_of(std::initializer_list<const char *> items)
{
    State out;
    ModPackageState &p = out["p"];
    p.version = "1.0";
    for (const std::string item : items) {
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "v")
            p.version = value;
        else if (key[0] == '@')
            p.resource_paths[key.substr(1)] = value;
        else if (key.find('.') != std::string::npos)
            p.features[key.substr(0, key.find('.'))].values[key.substr(key.find('.') + 1)] = value;
        else {
            ModFeatureState &f = p.features[key];
            f.enabled = value[0] == '1';
            f.is_explicit = value.size() == 1;
        }
    }
    return out;
}

// The choices of package "p" in the same items, explicit or not alike ("-" without the package).
std::string items_of(const State &state)
{
    auto it = state.find("p");
    if (it == state.end())
        return "-";
    std::string out = "v=" + it->second.version;
    for (const auto &[id, f] : it->second.features) {
        out += " " + id + "=" + (f.enabled ? "1" : "0");
        for (const auto &[option, value] : f.values)
            out += " " + id + "." + option + "=" + value;
    }
    for (const auto &[id, path] : it->second.resource_paths)
        out += " @" + id + "=" + path;
    return out;
}

// What the file held when this program read it, what opening the catalog made of it,
// what the program holds now, and what the file holds when it saves.
TEST(StateMerge, OnlyWhatThisProgramChangedGoesOverTheFile)
{
    const State none;
    const struct {
        const char *what;
        State read, opened, now, disk;
        std::string saved;
    } cases[] = {
        {"nothing changed here: the other program's switch stands", state_of({"a=0"}), state_of({"a=0"}),
         state_of({"a=0"}), state_of({"a=1"}), "v=1.0 a=1"},
        {"a switch changed here goes over, the other's others stay", state_of({"a=0"}), state_of({"a=0"}),
         state_of({"a=1"}), state_of({"a=0", "b=1"}), "v=1.0 a=1 b=1"},
        {"switched on and off again is no change", state_of({"a=0*"}), state_of({"a=0*"}), state_of({"a=0"}),
         state_of({"a=1"}), "v=1.0 a=1"},
        {"an option set here; another option set there", state_of({"a=1"}), state_of({"a=1"}),
         state_of({"a=1", "a.x=4"}), state_of({"a=1", "a.y=huge"}), "v=1.0 a=1 a.x=4 a.y=huge"},
        {"a value taken back here to its default", state_of({"a=1", "a.x=4"}), state_of({"a=1", "a.x=4"}),
         state_of({"a=1"}), state_of({"a=1", "a.x=4", "a.y=2"}), "v=1.0 a=1 a.y=2"},
        {"a default a query made fills a gap", none, state_of({"a=0*"}), state_of({"a=0*"}), none, "v=1.0 a=0"},
        {"but replaces no choice", none, state_of({"a=0*"}), state_of({"a=0*"}), state_of({"a=1"}), "v=1.0 a=1"},
        {"a feature switched off at open goes in while the file still has it on", state_of({"a=1"}),
         state_of({"a=0"}), state_of({"a=0"}), state_of({"a=1"}), "v=1.0 a=0"},
        {"not over another program's choice since", state_of({"a=1", "a.x=1"}), state_of({"a=0", "a.x=1"}),
         state_of({"a=0", "a.x=1"}), State{}, "-"},
        {"a version chosen here goes over", state_of({}), state_of({}), state_of({"v=2.0"}), state_of({"v=3.0"}),
         "v=2.0"},
        {"a version pinned at open only fills", State{{"p", ModPackageState{}}}, state_of({}), state_of({}),
         state_of({"v=3.0"}), "v=3.0"},
        {"a file chosen here", state_of({}), state_of({}), state_of({"@disk=/new"}), state_of({"@disk=/old", "a=1"}),
         "v=1.0 a=1 @disk=/new"},
        {"saved choices forgotten here go whole", state_of({"a=1"}), state_of({"a=1"}), none,
         state_of({"a=1", "b=1"}), "-"},
        {"a package the other program forgot stays forgotten", state_of({"a=1"}), state_of({"a=1"}),
         state_of({"a=1"}), none, "-"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(items_of(merge_mod_state(c.disk, c.read, c.opened, c.now)), c.saved) << c.what;
}

// A pipe's two ends, for a child that waits for its turn and says when it is ready.
struct Turn {
    int ready[2];
    int go[2];
    Turn()
    {
        if (pipe(ready) != 0 || pipe(go) != 0)
            throw std::runtime_error("pipe");
    }
    ~Turn()
    {
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            close(fd);
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    void say_ready() const { (void)!write(ready[1], "r", 1); }
    void wait_ready() const
    {
        char c;
        (void)!read(ready[0], &c, 1);
    }
    void give() const { (void)!write(go[1], "g", 1); }
    void wait_turn() const
    {
        char c;
        (void)!read(go[0], &c, 1);
    }
};

// A session of its own: opens the catalog, waits for its turn, makes its changes
// through the launcher's table and commits a play, which saves them.
pid_t session(const fs::path &root, const Turn &turn, const std::function<bool(const QuarnModProvider *)> &change)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const bool opened = quarn_mods_open_catalog(root.c_str(), test_game_id, test_target_crc) == 1;
    turn.say_ready();
    turn.wait_turn();
    const QuarnModProvider *p = quarn_mods_provider();
    const bool ok = opened && p && change(p) && p->prepare_play(p->context, nullptr) == 1;
    _exit(ok ? 0 : 1);
}

int exit_code(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both open the catalog before either saves; B saves first, then A. A's save keeps
// what B saved (B's switch, B's value, the package B forgot) and adds its own; a
// second round the other way round does the same.
TEST(StateMerge, TwoSessionsEachKeepTheOthersSave)
{
    CatalogDir dir;
    const std::string option = "[[option]]\nfeature = \"a\"\nid = \"warmth\"\nlabel = \"Warmth\"\ntype = \"integer\"\n"
                               "default = 2\nmin = 0\nmax = 9\n";
    dir.add("p", "1.0", feature_section("a") + feature_section("b") + feature_section("c", "default_enabled = true\n") +
                            option);
    dir.state("format_version = 1\n\n[[package]]\nid = \"gone\"\nversion = \"1\"\n\n[[feature]]\npackage_id = "
              "\"gone\"\nid = \"x\"\nenabled = true\n");
    const fs::path file = dir.root() / "state.toml";
    const struct {
        std::function<bool(const QuarnModProvider *)> first, second;  // B's changes, then A's
        std::vector<std::string> kept;
    } rounds[] = {
        {[](const QuarnModProvider *p) {
             return p->set_feature_enabled(p->context, "p", "a", 1) == 1 &&
                    p->set_option(p->context, "p", "a", "warmth", "7") == 1 &&
                    p->forget_saved_package(p->context, "gone") == 1;
         },
         [](const QuarnModProvider *p) { return p->set_feature_enabled(p->context, "p", "b", 1) == 1; },
         {"id = \"a\"\nenabled = true\n\n[feature.values]\nwarmth = \"7\"\n", "id = \"b\"\nenabled = true\n",
          "id = \"c\"\nenabled = true\n"}},
        {[](const QuarnModProvider *p) { return p->set_feature_enabled(p->context, "p", "c", 0) == 1; },
         [](const QuarnModProvider *p) { return p->set_option(p->context, "p", "a", "warmth", "3") == 1; },
         {"id = \"a\"\nenabled = true\n\n[feature.values]\nwarmth = \"3\"\n", "id = \"b\"\nenabled = true\n",
          "id = \"c\"\nenabled = false\n"}},
    };
    for (const auto &round : rounds) {
        const Turn a_turn, b_turn;
        const pid_t a = session(dir.root(), a_turn, round.second);
        a_turn.wait_ready();
        const pid_t b = session(dir.root(), b_turn, round.first);
        b_turn.wait_ready();
        b_turn.give();
        ASSERT_EQ(exit_code(b), 0);
        a_turn.give();
        ASSERT_EQ(exit_code(a), 0);
        const std::string state = read_file(file);
        for (const std::string &part : round.kept)
            EXPECT_NE(state.find(part), std::string::npos) << part << "\n" << state;
        EXPECT_EQ(state.find("gone"), std::string::npos) << state;
    }
}

}  // namespace

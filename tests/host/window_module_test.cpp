// The window module runs with the player's rights, so the program loads it only from
// beside itself, only when the player or root owns it and its folder and no one else
// can change them, and only the module this very build made. Every other file in its
// place (planted by another user, truncated, of another build, a FIFO, empty, a link)
// is refused before a byte of it is mapped: one line on the terminal and in the
// session log, the same text in the desktop's dialog when there is a display, exit 2,
// never a crash, a hang or another module in its place. "No one else" reaches past the
// mode: the group's members and the users whose primary group it is, and the file's and
// the folder's access lists (ACLs). The file loaded is the descriptor that was checked,
// so a file swapped in under its name after the checks is never mapped. The real
// program runs under Xvfb from a folder of its own.
#include "host_test_support.h"
#include "window_support.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scratch.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string k_module = "vorthune_window.so";
const std::string k_refused_tail =
    "; only the module of this build beside the program, owned by you or root and writable by no one else, is "
    "loaded\n";

// The program copied into `game` with the module placed there by `place`.
struct Placed {
    std::string game, exe;
};

// A dialog program that writes the text it was asked to show into `shown`, and ends.
void install_recording_zenity(const std::string &folder, const std::string &shown)
{
    fs::create_directories(folder);
    const std::string program = folder + "/zenity";
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << shown << "'\n";
    chmod(program.c_str(), 0755);
}

// Copies `from` to `to` as the user nobody, so the copy is nobody's.
bool copy_as_nobody(const std::string &from, const std::string &to)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!drop_to_nobody())
            _exit(3);
        std::error_code ec;
        fs::copy_file(from, to, ec);
        _exit(ec ? 4 : 0);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One start of the program copied into `game`, under Xvfb, with the recording dialog
// program first in PATH; `also` runs in the child just before the program starts.
struct ModuleRun {
    int code = -1;
    std::string err, log;
};

ModuleRun run_from(const Xvfb &x, const std::string &game, const std::string &rom, const std::string &mark,
                   const std::string &dialogs, const std::function<void()> &also = {})
{
    const std::string diag = game + "/diagnostics";
    fs::create_directories(diag);
    ModuleRun r;
    r.code = run_child(game + "/vorthune", {rom, "--exit-after", "3", "--config", game + "/config.ini"},
                       game + "/run.out", game + "/run.err", 20, [&] {
                           setenv("DISPLAY", x.display().c_str(), 1);
                           setenv("SDL_VIDEODRIVER", "x11", 1);
                           setenv("SDL_AUDIODRIVER", "dummy", 1);
                           setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                           setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
                           setenv("VORTHUNE_FOREIGN_MODULE_MARK", mark.c_str(), 1);
                           setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
                           const char *path = std::getenv("PATH");
                           setenv("PATH", (dialogs + ":" + (path ? path : "")).c_str(), 1);
                           if (also)
                               also();
                       });
    r.err = window_read_file(game + "/run.err");
    for (const auto &e : fs::directory_iterator(diag))
        r.log += window_read_file(e.path().string());
    return r;
}

// The run refused the module with `reason` ('@' stands for the folder) and said so in
// one line on the terminal, in the session log and in the desktop's dialog; nothing of
// a foreign module ran.
void expect_refused(const ModuleRun &r, const std::string &game, std::string reason, const std::string &shown,
                    const std::string &mark, const std::string &what)
{
    EXPECT_EQ(r.code, 2) << what << "\n" << r.err;
    if (const size_t folder = reason.find('@'); folder != std::string::npos)
        reason.replace(folder, 1, game);
    const std::string line = "cannot load the window module " + game + "/" + k_module + ": " + reason;
    const std::string printed = line_of(r.err, "cannot load the window module");
    EXPECT_EQ(printed.substr(0, line.size()), line) << what << "\n" << r.err;
    const std::string tail = k_refused_tail.substr(0, k_refused_tail.size() - 1);
    EXPECT_TRUE(printed.size() > tail.size() && printed.compare(printed.size() - tail.size(), tail.size(), tail) == 0)
        << what << "\n" << printed;
    EXPECT_NE(r.log.find(printed), std::string::npos) << what << "\n" << r.log;
    // The same words in the desktop's dialog, for a start that has no terminal.
    EXPECT_EQ(window_read_file(shown), "--error\n--no-markup\n--title=Vorthune\n--text\n" + printed + "\n") << what;
    EXPECT_FALSE(fs::exists(mark)) << what << ": the refused module was loaded";
}

// A fresh folder `game` holding the program and this build's module, both 0755.
bool program_and_module_in(const std::string &game)
{
    std::error_code ec;
    fs::create_directories(game, ec);
    const std::string built = VORTHUNE_BINARY_DIR;
    return !ec && fs::copy_file(built + "/vorthune", game + "/vorthune", ec) &&
           fs::copy_file(built + "/" + k_module, game + "/" + k_module, ec) && chmod(game.c_str(), 0755) == 0 &&
           chmod((game + "/" + k_module).c_str(), 0755) == 0;
}

TEST(WindowModule, OnlyTheModuleOfThisBuildBesideTheProgramIsLoaded)
{
    Xvfb x;
    ASSERT_FALSE(x.display().empty());
    TestScratch dir("vorthune-module-");
    ASSERT_FALSE(dir.path().empty());
    // Readable by everyone, so a run as nobody can plant a file in the open folder.
    chmod(dir.path().c_str(), 0755);
    const std::string built = std::string(VORTHUNE_BINARY_DIR) + "/" + k_module;
    const std::string rom = dir.path("demo.nes"), mark = dir.path("foreign-loaded");
    fs::copy_file(demo_cartridge(), rom);
    const std::string shown = dir.path("dialog.txt"), dialogs = dir.path("dialogs");
    install_recording_zenity(dialogs, shown);

    const struct Case {
        const char *what;
        std::function<bool(const std::string &game)> place;  // puts the module file (or not)
        std::string reason;  // how the reason begins ('@' stands for the folder); empty: the run plays
        mode_t folder_mode = 0755;
    } cases[] = {
        {"this build's module", [&](const std::string &g) { return fs::copy_file(built, g + "/" + k_module); }, ""},
        {"planted by nobody in a folder open to all",
         [&](const std::string &g) { return copy_as_nobody(built, g + "/" + k_module); },
         "the program's folder @ can be written by every user (mode 0777)", 0777},
        {"planted by nobody",
         [&](const std::string &g) {
             return fs::copy_file(built, g + "/" + k_module) && chown((g + "/" + k_module).c_str(), k_nobody, k_nobody) == 0;
         },
         "it belongs to user nobody (65534), not to you or root"},
        {"writable by its group",
         [&](const std::string &g) {
             const std::string m = g + "/" + k_module;
             return fs::copy_file(built, m) && chown(m.c_str(), geteuid(), k_nobody) == 0 && chmod(m.c_str(), 0664) == 0;
         },
         "it can be written by the users of its group (mode 0664)"},
        {"truncated",
         [&](const std::string &g) {
             const std::string m = g + "/" + k_module;
             return fs::copy_file(built, m) && truncate(m.c_str(), off_t(fs::file_size(built) / 2)) == 0;
         },
         "it is cut short: "},
        {"of another build",
         [&](const std::string &g) { return fs::copy_file(VORTHUNE_FOREIGN_MODULE, g + "/" + k_module); },
         "it is not the module of this build (build id "},
        {"a FIFO", [&](const std::string &g) { return mkfifo((g + "/" + k_module).c_str(), 0644) == 0; },
         "it is a FIFO, not a regular file"},
        {"empty", [&](const std::string &g) { return std::ofstream(g + "/" + k_module).good(); },
         "it is not a shared object (no ELF header)"},
        {"a link to the built one",
         [&](const std::string &g) { return symlink(built.c_str(), (g + "/" + k_module).c_str()) == 0; },
         "it is a link; the module must be a file of its own"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string game = dir.path("game" + std::to_string(n++));
        fs::create_directories(game);
        chmod(game.c_str(), c.folder_mode);
        fs::copy_file(std::string(VORTHUNE_BINARY_DIR) + "/vorthune", game + "/vorthune");
        ASSERT_TRUE(c.place(game)) << c.what;
        fs::remove(shown);
        const ModuleRun r = run_from(x, game, rom, mark, dialogs);
        if (c.reason.empty()) {
            EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
            EXPECT_FALSE(fs::exists(shown)) << c.what;
            continue;
        }
        expect_refused(r, game, c.reason, shown, mark, c.what);
    }
}

// Access list entries as the kernel takes them in "system.posix_acl_access", in the
// kernel's order: owner, named users, owning group, named groups, mask, others.
enum AclTag : uint16_t { acl_owner = 0x01, acl_user = 0x02, acl_group_obj = 0x04, acl_group = 0x08, acl_mask = 0x10,
                         acl_other = 0x20 };
struct Acl {
    AclTag tag;
    uint16_t perm;
    uint32_t id = 0xffffffffu;
};

bool set_acl(const std::string &path, const std::vector<Acl> &entries)
{
    std::string bytes;
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes += char((v >> (8 * i)) & 0xff);
    };
    le(2, 4);
    for (const Acl &e : entries) {
        le(e.tag, 2);
        le(e.perm, 2);
        le(e.id, 4);
    }
    return setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// Whether a process of another user (setpriv's `who`: --reuid, --regid and groups) may
// write `path`, as the kernel answers it.
bool other_user_can_write(const std::vector<std::string> &who, const std::string &path, const std::string &scratch)
{
    std::vector<std::string> args = who;
    args.insert(args.end(), {"sh", "-c", "test -w \"$1\"", "sh", path});
    return run_child("/usr/bin/setpriv", args, scratch + "/setpriv.out", scratch + "/setpriv.err", 10) == 0;
}

// The program started with accounts of its own: `passwd` lines added to /etc/passwd and
// `root_members` listed in root's group, bound over the files in a mount namespace of
// the run's own, so the machine's accounts never change.
std::function<void()> with_accounts(const std::string &scratch, const std::string &passwd,
                                    const std::string &root_members)
{
    return [=] {
        std::string users = window_read_file("/etc/passwd") + passwd, groups;
        std::istringstream lines(window_read_file("/etc/group"));
        for (std::string line; std::getline(lines, line);)
            groups += (line.rfind("root:", 0) == 0 ? "root:x:0:" + root_members : line) + "\n";
        const std::string users_file = scratch + "/passwd", groups_file = scratch + "/group";
        std::ofstream(users_file) << users;
        std::ofstream(groups_file) << groups;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(users_file.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
            mount(groups_file.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
            _exit(125);
    };
}

// Whether this test may give a run accounts of its own (a mount namespace needs the
// right to mount, which a container may withhold even from root).
bool accounts_of_its_own()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "Writable by no one else" reaches past the mode: an access list entry that lets
// another user or group write the module or its folder refuses it, as does a group
// that another user is in, listed or by their primary group. Every refused case is one
// that another user (a setpriv process) can indeed write; what the mask holds to
// reading, an entry for root, and the player's own group with no one else in it load.
TEST(WindowModule, AModuleOrFolderAnotherUserCanWriteByGroupOrAccessListIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "other users' rights and accounts of the run's own need root";
    Xvfb x;
    ASSERT_FALSE(x.display().empty());
    TestScratch dir("vorthune-module-acl-");
    ASSERT_FALSE(dir.path().empty());
    chmod(dir.path().c_str(), 0755);  // so other users reach the files the cases open to them
    const std::string rom = dir.path("demo.nes"), mark = dir.path("foreign-loaded");
    fs::copy_file(demo_cartridge(), rom);
    const std::string shown = dir.path("dialog.txt"), dialogs = dir.path("dialogs");
    install_recording_zenity(dialogs, shown);
    const group *nogroup = getgrgid(k_nobody);
    const std::string nobody_group = std::string(nogroup ? nogroup->gr_name : "") + " (65534)";
    const std::vector<std::string> nobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    // A user of the run's own accounts whose primary group is root's, and one listed in it.
    const std::string evil_in_root = "evil:x:4242:0::/nonexistent:/bin/false\n";
    const std::string evil_alone = "evil:x:4242:4242::/nonexistent:/bin/false\n";
    const std::vector<std::string> evil_primary = {"--reuid=4242", "--regid=0", "--clear-groups"};
    const std::vector<std::string> evil_member = {"--reuid=4242", "--regid=4242", "--groups=0"};

    const struct Case {
        std::string what;
        std::function<bool(const std::string &game)> set_up;  // on the folder with this build's module
        std::string passwd, root_members;                    // the run's own accounts
        std::string reason;                                  // as the refusal begins ('@': the folder); empty: plays
        std::vector<std::string> other;                      // another user, who can write it exactly when refused
        bool folder = false;                                 // the other user's write goes to the folder
    } cases[] = {
        {"an ACL entry for user nobody on the module (mode 0775)",
         [](const std::string &g) {
             return set_acl(g + "/" + k_module,
                            {{acl_owner, 7}, {acl_user, 7, k_nobody}, {acl_group_obj, 5}, {acl_mask, 7}, {acl_other, 5}});
         },
         "", "", "it can be written by user nobody (65534) through its access list (ACL)", nobody},
        {"an ACL entry for user nobody on the folder",
         [](const std::string &g) {
             return set_acl(g, {{acl_owner, 7}, {acl_user, 7, k_nobody}, {acl_group_obj, 5}, {acl_mask, 7}, {acl_other, 5}});
         },
         "", "", "the program's folder @ can be written by user nobody (65534) through its access list (ACL)", nobody,
         true},
        {"an ACL entry for group " + nobody_group + " on the module",
         [](const std::string &g) {
             return set_acl(g + "/" + k_module,
                            {{acl_owner, 7}, {acl_group_obj, 5}, {acl_group, 7, k_nobody}, {acl_mask, 7}, {acl_other, 5}});
         },
         "", "",
         "it can be written by a group through its access list (ACL): group " + nobody_group +
             " is not your own private group",
         nobody},
        {"an ACL that lets the module's group write, another user's primary group",
         [](const std::string &g) {
             return set_acl(g + "/" + k_module, {{acl_owner, 7}, {acl_group_obj, 7}, {acl_mask, 7}, {acl_other, 5}});
         },
         evil_in_root, "",
         "it can be written by the users of its group through its access list (ACL): group root (0) is the primary "
         "group of user evil (4242)",
         evil_primary},
        {"the module's group is another user's primary group (mode 0775)",
         [](const std::string &g) { return chmod((g + "/" + k_module).c_str(), 0775) == 0; }, evil_in_root, "",
         "it can be written by the users of its group (mode 0775): group root (0) is the primary group of user evil "
         "(4242)",
         evil_primary},
        {"another user is listed in the module's group (mode 0775)",
         [](const std::string &g) { return chmod((g + "/" + k_module).c_str(), 0775) == 0; }, evil_alone, "evil",
         "it can be written by the users of its group (mode 0775): group root (0) has user evil as a member",
         evil_member},
        {"the folder's group is another user's primary group (mode 0775)",
         [](const std::string &g) { return chmod(g.c_str(), 0775) == 0; }, evil_in_root, "",
         "the program's folder @ can be written by the users of its group (mode 0775): group root (0) is the primary "
         "group of user evil (4242)",
         evil_primary, true},
        {"the module's group is the player's own, with no one else in it (mode 0775)",
         [](const std::string &g) { return chmod((g + "/" + k_module).c_str(), 0775) == 0; }, "", "", "", nobody},
        {"an ACL entry for user nobody that the mask holds to reading",
         [](const std::string &g) {
             return set_acl(g + "/" + k_module,
                            {{acl_owner, 7}, {acl_user, 7, k_nobody}, {acl_group_obj, 5}, {acl_mask, 5}, {acl_other, 5}});
         },
         "", "", "", nobody},
        {"an ACL entry for root",
         [](const std::string &g) {
             return set_acl(g + "/" + k_module,
                            {{acl_owner, 7}, {acl_user, 7, 0}, {acl_group_obj, 5}, {acl_mask, 7}, {acl_other, 5}});
         },
         "", "", "", nobody},
    };
    const bool accounts = accounts_of_its_own();
    std::string left_out;
    int n = 0;
    for (const Case &c : cases) {
        const bool own_accounts = !c.passwd.empty() || !c.root_members.empty();
        if (own_accounts && !accounts) {
            left_out += "\n  " + c.what;
            continue;
        }
        const std::string game = dir.path("game" + std::to_string(n++));
        ASSERT_TRUE(program_and_module_in(game)) << c.what;
        ASSERT_TRUE(c.set_up(game)) << c.what << ": " << std::strerror(errno);
        EXPECT_EQ(other_user_can_write(c.other, c.folder ? game : game + "/" + k_module, dir.path()), !c.reason.empty())
            << c.what;
        fs::remove(shown);
        const ModuleRun r = run_from(x, game, rom, mark, dialogs,
                                     own_accounts ? with_accounts(game, c.passwd, c.root_members)
                                                  : std::function<void()>());
        if (c.reason.empty()) {
            EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
            EXPECT_FALSE(fs::exists(shown)) << c.what;
            continue;
        }
        expect_refused(r, game, c.reason, shown, mark, c.what);
    }
    if (!left_out.empty())
        GTEST_SKIP() << "no mount namespace here for accounts of the run's own; not tried:" << left_out;
}

// The loader maps the very file that was checked. A file renamed over the module's name
// after every check and just before the load (another build's module, whose constructor
// would leave its mark; half of this module; an empty file) is never mapped: the run
// plays with the module that was checked.
TEST(WindowModule, AFileSwappedInAfterTheChecksIsNeverLoaded)
{
    Xvfb x;
    ASSERT_FALSE(x.display().empty());
    TestScratch dir("vorthune-module-swap-");
    ASSERT_FALSE(dir.path().empty());
    const std::string built = std::string(VORTHUNE_BINARY_DIR) + "/" + k_module;
    const std::string rom = dir.path("demo.nes"), mark = dir.path("foreign-loaded");
    fs::copy_file(demo_cartridge(), rom);
    const std::string shown = dir.path("dialog.txt"), dialogs = dir.path("dialogs");
    install_recording_zenity(dialogs, shown);

    const struct Case {
        const char *what;
        std::function<bool(const std::string &to)> make;  // the file swapped in
    } cases[] = {
        {"another build's module", [](const std::string &to) { return fs::copy_file(VORTHUNE_FOREIGN_MODULE, to); }},
        {"half of this module",
         [&](const std::string &to) {
             return fs::copy_file(built, to) && truncate(to.c_str(), off_t(fs::file_size(built) / 2)) == 0;
         }},
        {"an empty file", [](const std::string &to) { return std::ofstream(to).good(); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string game = dir.path("game" + std::to_string(n++));
        ASSERT_TRUE(program_and_module_in(game)) << c.what;
        fs::remove(mark);
        const std::string swap_in = game + "/swap-in", swap_log = game + "/swap.log";
        ASSERT_TRUE(c.make(swap_in)) << c.what;
        const uintmax_t swapped_size = fs::file_size(swap_in);
        const ModuleRun r = run_from(x, game, rom, mark, dialogs, [&] {
            setenv("LD_PRELOAD", VORTHUNE_MODULE_SWAP_SHIM, 1);
            setenv("VORTHUNE_SWAP_TARGET", (game + "/" + k_module).c_str(), 1);
            setenv("VORTHUNE_SWAP_FROM", swap_in.c_str(), 1);
            setenv("VORTHUNE_SWAP_LOG", swap_log.c_str(), 1);
            // A sanitized program wants its runtime first; the shim only passes calls on.
            const char *asan = std::getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        });
        // The swap happened, just before the load of the checked descriptor.
        const std::string log = window_read_file(swap_log);
        EXPECT_EQ(log.rfind("/proc/self/fd/", 0), 0u) << c.what << "\n" << log;
        EXPECT_NE(log.find("\nswapped\n"), std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(fs::file_size(game + "/" + k_module), swapped_size) << c.what;
        // And the run played with the module it checked.
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
        EXPECT_NE(r.log.find("game presentation ready"), std::string::npos) << c.what << "\n" << r.log;
        EXPECT_EQ(r.err.find("cannot load the window module"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_FALSE(fs::exists(mark)) << c.what << ": the swapped-in module was loaded";
    }
}

// A program copied alone says where the module must be: beside it.
TEST(WindowModule, AProgramCopiedAloneSaysWhereTheModuleMustBe)
{
    TestScratch dir("vorthune-alone-");
    ASSERT_FALSE(dir.path().empty());
    const std::string game = dir.path("game");
    fs::create_directories(game);
    fs::copy_file(std::string(VORTHUNE_BINARY_DIR) + "/vorthune", game + "/vorthune");
    const std::string shown = dir.path("dialog.txt");
    install_recording_zenity(dir.path("dialogs"), shown);
    // Without a display there is no dialog; with one (any name will do for the
    // dialog program) the dialog shows the line.
    for (const bool display : {false, true}) {
        fs::remove(shown);
        const int code = run_child(game + "/vorthune", {demo_cartridge(), "--config", game + "/config.ini"},
                                   dir.path("run.out"), dir.path("run.err"), 20, [&] {
                                       if (display)
                                           setenv("DISPLAY", ":0", 1);
                                       else
                                           unsetenv("DISPLAY");
                                       unsetenv("WAYLAND_DISPLAY");
                                       setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                                       setenv("VURUDOVE_DIAGNOSTICS_DIR", dir.path().c_str(), 1);
                                       const std::string path = dir.path("dialogs") + ":" + std::getenv("PATH");
                                       setenv("PATH", path.c_str(), 1);
                                   });
        EXPECT_EQ(code, 2);
        const std::string line = "cannot load the window module: " + game + "/" + k_module +
                                 " is missing; the window and the launcher are that file, which must be beside the "
                                 "program, in " + game;
        EXPECT_NE(window_read_file(dir.path("run.err")).find(line + "\n"), std::string::npos)
            << window_read_file(dir.path("run.err"));
        EXPECT_EQ(window_read_file(shown), display ? "--error\n--no-markup\n--title=Vorthune\n--text\n" + line + "\n"
                                                   : "");
    }
}

}  // namespace

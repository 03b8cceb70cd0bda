// Desktop pickers: the pattern description, the second extension test, the
// dialog programs' arguments and answers (through fake programs on PATH that
// record what they were given), and the answer without a picker.
#include "launcher/services/file_pickers.h"

#include "../support/scratch.h"
#include "launcher/shell/file_request.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds the description in a fixed buffer and returns it as a string. An empty list goes in as a
// null pointer with count 0, so the cases below also cover a caller that has no patterns at all.
std::string describe(const char *label, std::initializer_list<const char *> patterns)
{
    std::vector<const char *> list(patterns);
    char out[512];
    qui_picker_filter_text(label, list.empty() ? nullptr : list.data(), int(list.size()), out, sizeof out);
    return out;
}

TEST(FilePickers, DescriptionsOfPatternLists)
{
    // Three patterns leave one extension: "*.nes" and "*.NES" differ only in case and merge into
    // ".nes", while "*" adds the note in parentheses instead of an entry of its own.
    EXPECT_EQ(describe(nullptr, {"*.nes", "*.NES", "*"}), ".nes (other filenames also shown)");
    EXPECT_EQ(describe(nullptr, {}), "Any file");
    EXPECT_EQ(describe("Anything", {}), "Anything (Any file)");
    // A label that names its own list is not followed by a second one.
    EXPECT_EQ(describe("NES ROM (.nes)", {"*.nes"}), "NES ROM (.nes)");
    EXPECT_EQ(describe("GLSL shader (.glsl .glslp)", {"*.glsl", "*.glslp"}), "GLSL shader (.glsl .glslp)");
    EXPECT_EQ(describe("ROM patches", {"*.ips", "*.bps"}), "ROM patches (.ips, .bps)");
    // What counts is where the parentheses stand, not what they hold: a group at the end of the
    // label suppresses the pattern list even when it names no extension, while a group at the
    // start, as in the next case, does not.
    EXPECT_EQ(describe("Saves (old)", {"*.sav"}), "Saves (old)");
    EXPECT_EQ(describe("(hidden) saves", {"*.sav"}), "(hidden) saves (.sav)");
    // Empty and null entries are skipped, a whole name such as "hires.txt" is listed unchanged,
    // and "*.*" is treated like "*".
    EXPECT_EQ(describe(nullptr, {"*.fds", "", nullptr, "hires.txt", "*.*"}),
              ".fds, hires.txt (other filenames also shown)");
    // With a buffer size of 0 not even a terminator may be written, so the old text has to
    // survive.
    char untouched[4] = "abc";
    qui_picker_filter_text(nullptr, nullptr, 0, untouched, 0);
    EXPECT_STREQ(untouched, "abc");
}

// The warning boxes a test's pickers would have shown, one "TITLE: TEXT" each.
std::vector<std::string> warnings;
// A plain function has no state of its own, so calls are collected in the shared vector above. A
// test has to clear that vector before it counts warnings.
void record_warning(const char *title, const char *text) { warnings.push_back(std::string(title) + ": " + text); }

TEST(FilePickers, ExtensionTestRefusesOtherTypesWithAWarning)
{
    warnings.clear();
    // The hook is global to the process, so the old value is kept here and put back at the end of
    // the test.
    const QuiPickerWarningFn saved = qui_picker_warning;
    qui_picker_warning = record_warning; // a real box would wait for a click
    const char *nes[] = {"*.nes"};
    const char *whole[] = {"game.nes"};
    const char *any[] = {"*.nes", "*.*"};
    struct Case {
        const char *const *patterns;
        int count;
        const char *path;
        // Expected return value: 1 for a refused path, 0 for an accepted one. It also selects
        // which set of checks the loop runs.
        int refused;
    } cases[] = {
        {nes, 1, "/roms/GAME.NES", 0},
        {nes, 1, "/roms.nes/game", 1},   // the dot of a folder is no extension
        {nes, 1, "C:\\roms\\game.nes", 0},
        {nes, 1, "/roms/game.zip", 1},
        {whole, 1, "/roms/game.nes", 1}, // a whole-name pattern never accepts
        {any, 2, "/roms/readme", 0},
        {nullptr, 0, "/roms/anything.bin", 0},
    };
    for (const Case &c : cases) {
        // The check edits the path in place and empties it on refusal, so each case works on a
        // writable copy and c.path stays intact for the comparison and the messages.
        char path[256];
        std::snprintf(path, sizeof path, "%s", c.path);
        warnings.clear();
        EXPECT_EQ(qui_picker_check_extension("Select ROM", c.patterns, c.count, path), c.refused) << c.path;
        if (c.refused) {
            EXPECT_STREQ(path, "") << c.path;
            // This has to stop the test on failure, since the next check reads warnings[0].
            ASSERT_EQ(warnings.size(), 1u) << c.path;
            // rfind with position 0 is a prefix test. Only the fixed wording is compared; the list
            // of extensions after it is left open.
            EXPECT_EQ(warnings[0].rfind("Select ROM: This file type is not supported here.\nChoose a file with one of "
                                        "these extensions: ",
                                        0),
                      0u)
                << warnings[0];
        } else {
            // An accepted path comes back unchanged, including its letter case and its separators.
            EXPECT_STREQ(path, c.path);
            EXPECT_TRUE(warnings.empty()) << c.path;
        }
    }
    qui_picker_warning = saved;
}

// Keeps the variables a test changes and puts them back afterwards.
class SavedEnv {
public:
    // Reads the values at construction, so the object must exist before the first setenv or
    // unsetenv on these names. The fixtures ensure this by holding it as a member, which is built
    // before SetUp runs.
    explicit SavedEnv(std::initializer_list<const char *> names)
    {
        for (const char *n : names) {
            const char *v = std::getenv(n);
            // The value is copied into a string because a later setenv may invalidate the pointer
            // from getenv. The flag keeps an unset variable apart from one set to an empty string;
            // both store "".
            saved_.push_back({n, v != nullptr, v ? v : ""});
        }
    }
    // Unset variables are removed again rather than set to "", because code that only tests for
    // presence would see the difference.
    ~SavedEnv()
    {
        for (const Item &i : saved_) {
            if (i.set)
                setenv(i.name.c_str(), i.value.c_str(), 1);
            else
                unsetenv(i.name.c_str());
        }
    }

private:
    struct Item {
        std::string name;
        bool set;
        std::string value;
    };
    std::vector<Item> saved_;
};

// A folder standing for PATH with fake dialog programs in it: each file dialog
// writes its arguments one a line into args.txt, prints FAKE_ANSWER and exits
// FAKE_CODE.
class FakeDialogs : public testing::Test {
protected:
    // Runs after the members are built, so env and saved_warning already hold the original values
    // when they are replaced here.
    void SetUp() override
    {
        // PATH is replaced, not extended, so dialog programs installed on the machine cannot be
        // found and a test sees just what it installs.
        setenv("PATH", dir.path().c_str(), 1);
        // A picker counts as available only with a display variable set. Wayland's is removed
        // below so that DISPLAY alone decides.
        setenv("DISPLAY", ":97", 1);
        unsetenv("WAYLAND_DISPLAY");
        // SDL's dummy driver opens no real window.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        qui_picker_warning = record_warning; // a refusal's box would wait for a click
        warnings.clear();
        // The scripts inherit the environment, which is how they learn where to log and what to
        // answer. Clearing the other two variables makes the default run print nothing and exit 0.
        setenv("FAKE_LOG", dir.path("args.txt").c_str(), 1);
        unsetenv("FAKE_ANSWER");
        unsetenv("FAKE_CODE");
    }
    // Puts a fake program of the given name on PATH. Calling it again with the same name rewrites
    // the script. FAKE_ANSWER and FAKE_CODE are read when the script runs, so a test may change
    // them after installing.
    void install(const char *name)
    {
        const std::string path = dir.path(name);
        // SDL's own message boxes may run the same program: those runs are let through unrecorded.
        std::ofstream(path) << "#!/bin/sh\n"
                               "case \"$*\" in *--file-selection*|*--get*) ;; *) exit 0 ;; esac\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_LOG\"\n"
                               "[ -n \"$FAKE_ANSWER\" ] && printf '%s\\n' \"$FAKE_ANSWER\"\n"
                               "exit ${FAKE_CODE:-0}\n";
        // The temporary stream above is closed at the end of its statement, so the script is
        // complete by now. Without the execute bit the picker would not count it as a program.
        chmod(path.c_str(), 0755);
    }
    // What the last fake program was given, after its own path; empty when none ran.
    std::vector<std::string> args()
    {
        std::vector<std::string> out;
        std::ifstream in(dir.path("args.txt"));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        std::remove(dir.path("args.txt").c_str());
        return out;
    }
    void TearDown() override { qui_picker_warning = saved_warning; }
    // Also lists the self test's variable, which SetUp leaves alone but one test sets. A test that
    // changes a further variable has to add its name here.
    SavedEnv env{"PATH", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "FAKE_LOG", "FAKE_ANSWER", "FAKE_CODE",
                 "QUARN_UI_PICKER_SELFTEST"};
    // Initialised while the fixture is built, before SetUp installs the recorder, so TearDown
    // restores the real function.
    QuiPickerWarningFn saved_warning = qui_picker_warning;
    TestScratch dir{"qui_pickers_"};
};

using Args = std::vector<std::string>;

TEST_F(FakeDialogs, ZenityGetsTitlesFiltersAndStartFolders)
{
    install("zenity");
    // Relative start folders are expected in absolute form, so the wanted arguments are built from
    // the working folder of this run.
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        const char *what;
        // A plain function pointer, to which lambdas without captures convert. That is why each
        // lambda declares its own pattern array instead of using one from the test.
        int (*call)(char *, size_t);
        Args want;
    } cases[] = {
        {"open with patterns and label",
         [](char *o, size_t n) {
             // Each letter becomes a class of both cases, so "*.nes" turns into "*.[nN][eE][sS]"
             // and also matches GAME.NES. "*.NES" would give the same text and appears once; "*"
             // is kept as the last pattern.
             const char *p[] = {"*.nes", "*.NES", "*"};
             return qui_picker_open_file("Select ROM", p, 3, "NES ROM", o, n);
         },
         {"--file-selection", "--title=Select ROM",
          "--file-filter=NES ROM (.nes (other filenames also shown)) | *.[nN][eE][sS] *"}},
        {"open, default title, no patterns",
         [](char *o, size_t n) { return qui_picker_open_file(nullptr, nullptr, 0, nullptr, o, n); },
         {"--file-selection", "--title=Select file"}},
        {"open, patterns a filter cannot hold are left out of it",
         [](char *o, size_t n) {
             // Spaces separate the patterns of a filter and "|" separates its name from them. So
             // "my file.bin" is left out of the pattern half but still described, and the label
             // "A|B" becomes "A/B". The title is no filter and keeps its bar.
             const char *p[] = {"hires.txt", "my file.bin", "*.fds"};
             return qui_picker_open_file("Pack|file", p, 3, "A|B", o, n);
         },
         {"--file-selection", "--title=Pack|file",
          "--file-filter=A/B (hires.txt, my file.bin, .fds) | [hH][iI][rR][eE][sS].[tT][xX][tT] *.[fF][dD][sS]"}},
        {"save with a label",
         [](char *o, size_t n) {
             // A save dialog shows the label alone, "Memory card", where an open dialog would add
             // the extensions in parentheses.
             const char *p[] = {"*.mcd"};
             return qui_picker_save_file(nullptr, p, 1, "Memory card", o, n);
         },
         {"--file-selection", "--save", "--confirm-overwrite", "--title=Save file",
          "--file-filter=Memory card | *.[mM][cC][dD]"}},
        {"save without a label names the filter by its patterns",
         [](char *o, size_t n) {
             const char *p[] = {"*.png"};
             return qui_picker_save_file("Shot", p, 1, nullptr, o, n);
         },
         {"--file-selection", "--save", "--confirm-overwrite", "--title=Shot", "--file-filter=.png | *.[pP][nN][gG]"}},
        {"folder with a start folder",
         [](char *o, size_t n) { return qui_picker_select_folder("Games folder", "/srv/games", o, n); },
         {"--file-selection", "--directory", "--title=Games folder", "--filename=/srv/games/"}},
        {"folder, default title, no start",
         [](char *o, size_t n) { return qui_picker_select_folder(nullptr, nullptr, o, n); },
         {"--file-selection", "--directory", "--title=Select folder"}},
        // A relative start goes as an absolute one (given relative, a desktop dialog opens
        // in "Recent"), so a name that looks like an option is never taken for one.
        {"folder whose name looks like an option",
         [](char *o, size_t n) { return qui_picker_select_folder("x", "-rf/", o, n); },
         {"--file-selection", "--directory", "--title=x", "--filename=" + cwd + "/-rf/"}},
        {"relative folder",
         [](char *o, size_t n) { return qui_picker_select_folder("x", "cartridges", o, n); },
         {"--file-selection", "--directory", "--title=x", "--filename=" + cwd + "/cartridges/"}},
        {"open with every file as the second filter",
         [](char *o, size_t n) {
             // The final argument adds a separate "All files | *" filter after the request's own.
             // This differs from putting "*" in the pattern list, which widens the first filter
             // and changes its description.
             const char *p[] = {"*.mcd"};
             return qui_picker_open_file("Open Card", p, 1, "PS1 memory cards", o, n, nullptr, true);
         },
         {"--file-selection", "--title=Open Card", "--file-filter=PS1 memory cards (.mcd) | *.[mM][cC][dD]",
          "--file-filter=All files | *"}},
        {"save with every file as the second filter",
         [](char *o, size_t n) {
             const char *p[] = {"*.mcs"};
             return qui_picker_save_file("Export PS1 save", p, 1, "PS1 single saves", o, n, nullptr, true);
         },
         {"--file-selection", "--save", "--confirm-overwrite", "--title=Export PS1 save",
          "--file-filter=PS1 single saves | *.[mM][cC][sS]", "--file-filter=All files | *"}},
    };
    for (const Case &c : cases) {
        // Old text in the buffer shows that a cancelled dialog empties it rather than leaving it
        // alone.
        char out[256] = "stale";
        EXPECT_EQ(c.call(out, sizeof out), 0) << c.what; // no answer printed: cancelled
        EXPECT_STREQ(out, "") << c.what;
        EXPECT_EQ(args(), c.want) << c.what;
    }
}

TEST_F(FakeDialogs, TheDialogStartsAtTheFileOrFolderGiven)
{
    install("zenity");
    const std::string folder = dir.path(), file = dir.path("game.nes");
    // The file is created so that this start path names an existing file, as opposed to the folder
    // used first.
    std::ofstream(file) << "x";
    const char *nes[] = {"*.nes"};
    char out[256];
    // A folder opens with a trailing separator, a file is selected by name.
    qui_picker_open_file("Select ROM", nes, 1, nullptr, out, sizeof out, folder.c_str());
    EXPECT_EQ(args(), (Args{"--file-selection", "--title=Select ROM", "--filename=" + folder + "/",
                            "--file-filter=.nes | *.[nN][eE][sS]"}));
    qui_picker_open_file("Select ROM", nes, 1, nullptr, out, sizeof out, file.c_str());
    // Index 2 follows "--file-selection" and the title. In the save call below the start is at
    // index 4, because "--save" and "--confirm-overwrite" come before the title.
    EXPECT_EQ(args()[2], "--filename=" + file);
    qui_picker_save_file("Save", nes, 1, nullptr, out, sizeof out, folder.c_str());
    EXPECT_EQ(args()[4], "--filename=" + folder + "/");
    qui_picker_open_file("Select ROM", nes, 1, nullptr, out, sizeof out, "");
    EXPECT_EQ(args().size(), 3u); // no start: the dialog's own
    setenv("PATH", "", 1);
    // A second folder holding only kdialog is needed, since zenity is still in the first one and
    // would be chosen before it.
    TestScratch kde("qui_pickers_kde_");
    setenv("PATH", kde.path().c_str(), 1);
    const std::string program = kde.path("kdialog");
    // Exit code 1 stands for a cancelled dialog; only the arguments matter here.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_LOG\"\nexit 1\n";
    chmod(program.c_str(), 0755);
    qui_picker_open_file("Select ROM", nes, 1, nullptr, out, sizeof out, folder.c_str());
    // kdialog takes the start as a bare argument without the trailing separator. Its filter has
    // the patterns first and the name after the bar, the reverse of zenity's order, and the
    // letters are not expanded into classes.
    EXPECT_EQ(args(), (Args{"--title=Select ROM", "--getopenfilename", folder, "*.nes|.nes"}));
}

// The launcher's requests hand the dialog the folder the built-in browser would open.
class RequestStart : public qui_test::ModelTest {
protected:
    // This fake logs its arguments and exits 1, so each request ends as cancelled and the tests
    // look only at the start path it was given.
    void SetUp() override
    {
        setenv("PATH", dir.path().c_str(), 1);
        setenv("DISPLAY", ":97", 1);
        setenv("FAKE_LOG", dir.path("args.txt").c_str(), 1);
        const std::string path = dir.path("zenity");
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_LOG\"\nexit 1\n";
        chmod(path.c_str(), 0755);
    }
    // Returns the text after "--filename=", which is 11 characters long, or "" when the dialog got
    // no start. The log is not deleted here; each run of the script overwrites it.
    std::string start_given()
    {
        std::ifstream in(dir.path("args.txt"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("--filename=", 0) == 0)
                return line.substr(11);
        return "";
    }
    SavedEnv env{"PATH", "DISPLAY", "FAKE_LOG"};
    TestScratch dir{"qui_request_start_"};
};

TEST_F(RequestStart, OwnFolderElseTheRomsFolder)
{
    QuiModel *m = init(host.fixture_path.c_str());
    // The folder expected for a request that brings no start of its own and does not ask for a
    // ROM.
    const std::string rom_folder = std::filesystem::path(host.fixture_path).parent_path().string();
    struct Case {
        const char *what;
        QuiFileRequest request;
        std::string want;
    };
    // Builds an open request. An empty start leaves the choice to the launcher, which then goes by
    // the loaded ROM.
    auto request = [](const char *title, std::vector<std::string> patterns, std::string start) {
        QuiFileRequest r;
        r.kind = QUI_FILE_OPEN;
        r.title = title;
        r.patterns = std::move(patterns);
        r.start_path = std::move(start);
        return r;
    };
    // An own start wins. Without one, a request for "*.nes" starts at the ROM file itself, so that
    // it is selected, and a request for another type starts in the ROM's folder, marked by the
    // trailing separator.
    Case cases[] = {
        {"a shader request in its presets folder", request("Select GLSL shader", {"*.glslp"}, dir.path()),
         dir.path() + "/"},
        {"a ROM request at the ROM itself", request("Select ROM", {"*.nes"}, ""), host.fixture_path},
        {"a mod package in the ROM's folder", request("Install mod", {"*.zevovu"}, ""), rom_folder + "/"},
    };
    for (Case &c : cases) {
        // The request is moved out, so the loop takes its cases by non-const reference and each
        // can run only once.
        qui_file_request_run(m, std::move(c.request));
        EXPECT_EQ(start_given(), c.want) << c.what;
    }
}

// A ROM named on the command line by its bare name (relative to the working folder)
// still starts every request in an absolute folder: a dialog given no folder opens
// on a view of its own.
TEST_F(RequestStart, ARomNamedByItsBareNameGivesAnAbsoluteFolder)
{
    const std::filesystem::path rom(host.fixture_path);
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The bare name below resolves only from the ROM's folder. The working folder belongs to the
    // whole process, so it is put back at the end of the test.
    std::filesystem::current_path(rom.parent_path());
    QuiModel *m = init(rom.filename().c_str());
    // Sets no start_path, so each answer has to come from the ROM given to init.
    auto request = [](int32_t kind, std::vector<std::string> patterns) {
        QuiFileRequest r;
        r.kind = kind;
        r.title = "x";
        r.patterns = std::move(patterns);
        return r;
    };
    struct Case {
        const char *what;
        QuiFileRequest request;
        // The wanted paths are built from the full fixture path, so a start that merely repeated
        // the bare name would not match.
        std::string want;
    } cases[] = {
        {"a mod package", request(QUI_FILE_OPEN, {"*.zevovu"}), rom.parent_path().string() + "/"},
        {"a ROM", request(QUI_FILE_OPEN, {"*.nes"}), rom.string()},
        {"a file to save", request(QUI_FILE_SAVE, {"*.ini"}), rom.parent_path().string() + "/"},
        {"a folder", request(QUI_FILE_FOLDER, {}), rom.parent_path().string() + "/"},
    };
    for (Case &c : cases) {
        qui_file_request_run(m, std::move(c.request));
        EXPECT_EQ(start_given(), c.want) << c.what;
    }
    std::filesystem::current_path(cwd);
}

TEST_F(FakeDialogs, KdialogServesWhenZenityIsMissing)
{
    install("kdialog");
    // The answer ends in .nes, so it passes the extension test of the open request below.
    setenv("FAKE_ANSWER", "/home/p/Games/game.nes", 1);
    const char *nes[] = {"*.nes", "*.fds"};
    char out[256];
    EXPECT_TRUE(qui_picker_native_available());
    EXPECT_EQ(qui_picker_open_file("Select ROM", nes, 2, "NES ROM", out, sizeof out), 1);
    EXPECT_STREQ(out, "/home/p/Games/game.nes");
    // Without a start kdialog is given ".", because its start is a positional argument that comes
    // before the filter. zenity's start is an option and is simply left out.
    EXPECT_EQ(args(), (Args{"--title=Select ROM", "--getopenfilename", ".", "*.nes *.fds|NES ROM (.nes, .fds)"}));
    // The count is 1, so only "*.nes" of the two patterns reaches the filter.
    EXPECT_EQ(qui_picker_save_file(nullptr, nes, 1, nullptr, out, sizeof out), 1);
    EXPECT_EQ(args(), (Args{"--title=Save file", "--getsavefilename", ".", "*.nes|.nes"}));
    // A folder request has no patterns, so the printed path is returned without an extension test.
    EXPECT_EQ(qui_picker_select_folder(nullptr, nullptr, out, sizeof out), 1);
    EXPECT_EQ(args(), (Args{"--title=Select folder", "--getexistingdirectory", "."}));
    EXPECT_EQ(qui_picker_select_folder("Music", "/srv/music", out, sizeof out), 1);
    EXPECT_EQ(args(), (Args{"--title=Music", "--getexistingdirectory", "/srv/music"}));
    const char *card[] = {"*.mcd"};
    EXPECT_EQ(qui_picker_open_file("Open Card", card, 1, "PS1 memory cards", out, sizeof out, nullptr, true), 1);
    // kdialog takes its filters one a line (the fake logs each line apart).
    EXPECT_EQ(args(), (Args{"--title=Open Card", "--getopenfilename", ".", "*.mcd|PS1 memory cards (.mcd)", "*|All files"}));
}

TEST_F(FakeDialogs, AnswersByExitCodeAndPrintedPath)
{
    install("zenity");
    install("kdialog"); // never asked while zenity is there
    const char *nes[] = {"*.nes"};
    struct Case {
        const char *answer;
        const char *code;
        // Return values: 1 for a chosen file, 0 for no file (cancelled, nothing printed or
        // refused), -1 for no usable picker. Only -1 tells the caller to use something else.
        int want;
        const char *want_out;
    } cases[] = {
        {"/roms/Game One.nes", "0", 1, "/roms/Game One.nes"},
        {"/roms/GAME.NES", "0", 1, "/roms/GAME.NES"},
        {"/roms/notes.txt", "0", 0, ""},  // another type: refused with the warning
        {"", "0", 0, ""},                 // nothing printed
        {"/roms/game.nes", "1", 0, ""},   // cancelled
        {"/roms/game.nes", "255", -1, ""}, // the program failed: the built-in browser serves
    };
    for (const Case &c : cases) {
        // An empty answer makes the script print nothing at all, not an empty line.
        setenv("FAKE_ANSWER", c.answer, 1);
        setenv("FAKE_CODE", c.code, 1);
        char out[256] = "stale";
        EXPECT_EQ(qui_picker_open_file(nullptr, nes, 1, nullptr, out, sizeof out), c.want) << c.answer << c.code;
        EXPECT_STREQ(out, c.want_out) << c.answer << c.code;
        // Only the file of another type is refused with the warning box.
        EXPECT_EQ(warnings.size(), std::string(c.answer) == "/roms/notes.txt" ? 1u : 0u) << c.answer << c.code;
        warnings.clear();
        const Args a = args();
        // zenity's arguments begin with "--file-selection" and kdialog's with "--title=", so the
        // first one tells which program ran. After exit code 255 it is still zenity's: a failure
        // is not passed on to kdialog.
        EXPECT_EQ(a.empty() ? "" : a[0], "--file-selection");
    }
    // Under a request's "All files" filter any file is taken as it is.
    setenv("FAKE_ANSWER", "/cards/backup.bin", 1);
    setenv("FAKE_CODE", "0", 1);
    const char *card[] = {"*.mcd"};
    char picked[256] = "";
    // The same kind of mismatch as notes.txt above, .bin against "*.mcd", but the final argument
    // turns the extension test off.
    EXPECT_EQ(qui_picker_open_file("Open Card", card, 1, nullptr, picked, sizeof picked, nullptr, true), 1);
    EXPECT_STREQ(picked, "/cards/backup.bin");
    args();
    // A long answer is cut to the buffer.
    setenv("FAKE_ANSWER", "/roms/a-long-name.nes", 1);
    setenv("FAKE_CODE", "0", 1);
    char small[8];
    // Eight bytes hold seven characters and the terminator, so "/roms/a-long-name.nes" becomes
    // "/roms/a". The result is still 1, so a caller cannot tell from it that the path was cut.
    EXPECT_EQ(qui_picker_select_folder(nullptr, nullptr, small, sizeof small), 1);
    EXPECT_STREQ(small, "/roms/a");
    // With no buffer for an answer the call reports -1 even though a dialog program is installed.
    EXPECT_EQ(qui_picker_select_folder(nullptr, nullptr, nullptr, 0), -1);
}

TEST_F(FakeDialogs, TextsReachTheProgramAsTheyAre)
{
    install("zenity");
    const std::string mark = dir.path("ran");
    // Holds command substitutions, both kinds of quotes, a backslash and wildcards. A shell would
    // expand or strip these, so the title has to arrive as one unchanged argument.
    const std::string title = "Pick $(touch " + mark + "); `touch " + mark + "` \"quoted\" 'single' \\ * ~";
    char out[64];
    EXPECT_EQ(qui_picker_select_folder(title.c_str(), "/srv/a b/$HOME", out, sizeof out), 0);
    // "$HOME" and the space in the folder also stay literal; only the trailing separator is added.
    EXPECT_EQ(args(), (Args{"--file-selection", "--directory", "--title=" + title, "--filename=/srv/a b/$HOME/"}));
    struct stat st;
    EXPECT_NE(stat(mark.c_str(), &st), 0) << "a shell ran the title";
}

TEST_F(FakeDialogs, NoPickerWithoutAProgramOrADisplay)
{
    char out[64] = "stale";
    const char *nes[] = {"*.nes"};
    // No dialog program on PATH.
    EXPECT_FALSE(qui_picker_native_available());
    EXPECT_EQ(qui_picker_open_file("Select ROM", nes, 1, "NES ROM", out, sizeof out), -1);
    // The buffer is emptied even when no picker exists, so an old path cannot pass for an answer.
    EXPECT_STREQ(out, "");
    EXPECT_EQ(qui_picker_save_file(nullptr, nullptr, 0, nullptr, out, sizeof out), -1);
    EXPECT_EQ(qui_picker_select_folder(nullptr, "/tmp", out, sizeof out), -1);
    EXPECT_EQ(qui_picker_open_file(nullptr, nullptr, 0, nullptr, nullptr, 0), -1);
    // A program that is not executable, and an empty PATH entry (the current folder), do not count.
    const std::string plain = dir.path("zenity");
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    chmod(plain.c_str(), 0644);
    EXPECT_FALSE(qui_picker_native_available());
    TestScratch other("qui_pickers_cwd_");
    setenv("PATH", (":" + other.path()).c_str(), 1);
    EXPECT_FALSE(qui_picker_native_available());
    // A program but no display: it is never started.
    setenv("PATH", dir.path().c_str(), 1);
    // Writes over the plain file of the same name and makes it executable, so the display is now
    // the only thing lacking.
    install("zenity");
    unsetenv("DISPLAY");
    EXPECT_FALSE(qui_picker_native_available());
    EXPECT_EQ(qui_picker_open_file(nullptr, nullptr, 0, nullptr, out, sizeof out), -1);
    EXPECT_TRUE(args().empty());
    // Wayland alone is a display.
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(qui_picker_native_available());
}

TEST_F(FakeDialogs, FileRequestsTakeTheDesktopAnswerAtOnce)
{
    install("zenity");
    setenv("FAKE_ANSWER", "/roms/game.nes", 1);
    // The browser state and the flag below are globals that an earlier test may have changed, so
    // both are reset before they are checked.
    qui_browser = QuiBrowserState();
    qui_desktop_picker_missing = false;
    int calls = 0;
    std::string answer = "none";
    // The callback captures locals by reference and runs before the call returns, which is why the
    // count can be checked on the next line.
    qui_file_request_open(nullptr, "Select ROM", {"*.nes"}, "NES ROM", [&](const char *p) {
        ++calls;
        answer = p ? p : "null";
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, "/roms/game.nes");
    EXPECT_FALSE(qui_browser.open);
    EXPECT_FALSE(qui_desktop_picker_missing);
    // The fake still prints its path, but exit code 1 outweighs it. The callback gets null, and
    // the built-in browser stays closed because a cancel is an answer, not a failed picker.
    setenv("FAKE_CODE", "1", 1);
    qui_file_request_folder(nullptr, "Games", [&](const char *p) {
        ++calls;
        answer = p ? p : "null";
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(answer, "null");
    EXPECT_FALSE(qui_browser.open);
}

TEST_F(FakeDialogs, SelfTestRunsOnlyWhenAsked)
{
    // The test for "off" is exact and case-sensitive: "0", "false" and an empty value switch it
    // off, while "False" switches it on.
    struct Case {
        const char *value;
        bool runs;
    } cases[] = {{"0", false}, {"false", false}, {"", false}, {"False", true}, {"1", true}};
    for (const Case &c : cases) {
        setenv("QUARN_UI_PICKER_SELFTEST", c.value, 1);
        // Capturing has to start before the call and end before the next case, as only one capture
        // of stdout can be active at a time.
        testing::internal::CaptureStdout();
        const bool ran = qui_picker_selftest();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ran, c.runs) << c.value;
        if (c.runs)
            EXPECT_EQ(out, "[picker-selftest] native_available=0\n[picker-selftest] result=-1 path=[]\n"
                           "[picker-selftest] builtin_fallback=yes\n");
        else
            EXPECT_EQ(out, "");
    }
    // With a dialog program the self test shows the dialog and reports its answer.
    install("zenity");
    setenv("FAKE_ANSWER", "/roms/game.nes", 1);
    setenv("QUARN_UI_PICKER_SELFTEST", "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(qui_picker_selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/roms/game.nes]\n"
              "[picker-selftest] builtin_fallback=no\n");
    // The self test asks without patterns or a start folder, so only the mode and the title are
    // passed.
    EXPECT_EQ(args(), (Args{"--file-selection", "--title=Select game file"}));
    // A variable that is not set at all counts as off, just like the empty value above.
    unsetenv("QUARN_UI_PICKER_SELFTEST");
    EXPECT_FALSE(qui_picker_selftest());
}

} // namespace

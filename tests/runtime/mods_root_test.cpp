// A headless run with --mods-root: a broken catalog, a plan conflict and a good catalog,
// as the program itself reports them, with the state file and the session log they leave.
#include "run_program.h"

#include "mods/mods.h"
#include "mods/quarn_mods.h"
#include "platform/checksum.h"
#include "runtime/build_target.h"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void write_manifest(const fs::path &root, const std::string &id, const std::string &body, const std::string &crc)
{
    fs::path folder = root / "packages" / id / "1.0";
    fs::create_directories(folder);
    std::ofstream(folder / "manifest.toml", std::ios::binary)
        << "format_version = 1\nid = \"" << id << "\"\nversion = \"1.0\"\nname = \"" << id
        << "\"\n[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"" << crc << "\"\n"
        << body;
}

// The demo cartridge with four bytes appended so that the CRC-32 of everything after its
// header is the build's target value: the mod catalog's stock ROM identity.
std::string rom_of_the_target()
{
    std::string image = read_file(demo_rom());
    uint32_t table[256];
    uint8_t index_of_top[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
        index_of_top[c >> 24] = uint8_t(i);
    }
    // Walk back from the wanted register through four unknown bytes, then meet the
    // register the image leaves.
    uint32_t wanted = cyc_build_target.crc32 ^ 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k) {
        uint8_t i = index_of_top[wanted >> 24];
        wanted = ((wanted ^ table[i]) << 8) | i;
    }
    const uint32_t reached = plat_crc32(0, image.data() + 16, image.size() - 16) ^ 0xFFFFFFFFu;
    const uint32_t bytes = wanted ^ reached;
    for (int k = 0; k < 4; ++k)
        image += char(bytes >> (8 * k));
    return write_text_file("target.nes", image);
}

std::string target_text()
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(cyc_build_target.crc32));
    return text;
}

// The CRC-32 of an image after its 16-byte header, as the mod catalog names it.
std::string crc_of_image(const std::string &path)
{
    const std::string image = read_file(path);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(plat_crc32(0, image.data() + 16, image.size() - 16)));
    return text;
}

// The one session log the run left.
std::string session_log()
{
    std::string text;
    for (const auto &entry : fs::directory_iterator(scratch_path("diagnostics")))
        text += read_file(entry.path().string());
    return text;
}

// A package whose manifest cannot be used (no feature, cut short, a FIFO) is left out
// with its line; the run goes on with the others.
TEST(ModsRoot, ABrokenManifestLeavesItsPackageOut)
{
    const fs::path root = scratch_path("mods");
    write_manifest(root, "demo", "", target_text());  // no feature
    write_manifest(root, "good", "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n",
                   target_text());
    fs::create_directories(root / "packages" / "pipe" / "1.0");
    ASSERT_EQ(mkfifo((root / "packages" / "pipe" / "1.0" / "manifest.toml").c_str(), 0600), 0);
    ProgramRun r = run_program({rom_of_the_target(), "--headless", "--frames", "1", "--mods-root", root.string()},
                               "", 20);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "[Mods] mod package " + (root / "packages/demo/1.0").string() +
                         " cannot be used and is left out: manifest is missing required package fields: [[feature]]\n"
                         "[Mods] mod package " + (root / "packages/pipe/1.0").string() +
                         " cannot be used and is left out: manifest.toml is a FIFO, not a regular file\n");
    EXPECT_NE(read_file((root / "state.toml").string()).find("id = \"main\"\nenabled = true"), std::string::npos);
    EXPECT_NE(session_log().find("cannot be used and is left out"), std::string::npos);
}

// A hand-edited state.toml with a value that cannot be used: the run says so when the
// catalog opens and again before it writes the mended file, and keeps the original.
TEST(ModsRoot, ADamagedStateFileIsKeptBesideTheMendedOne)
{
    const fs::path root = scratch_path("mods");
    write_manifest(root, "demo", "[[feature]]\nid = \"main\"\nname = \"Main\"\n", target_text());
    const std::string edited = "format_version = 1\n\n[[package]]\nid = \"demo\"\nversion = 1.0\n"
                               "\n[[feature]]\npackage_id = \"demo\"\nid = \"main\"\nenabled = true\n";
    std::ofstream(root / "state.toml", std::ios::binary) << edited;
    ProgramRun r = run_program({rom_of_the_target(), "--headless", "--frames", "1", "--mods-root", root.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string file = (root / "state.toml").string();
    EXPECT_EQ(r.err, "[Mods] " + file + ": line 5 cannot be used: version = 1.0 (and 1 more); what cannot be used "
                     "is left out, and the file is kept as state.toml.bad when the choices are next saved\n"
                     "[Mods] " + file + ": line 5 cannot be used: version = 1.0 (and 1 more); the original is kept as " +
                     file + ".bad and a mended one is written\n");
    EXPECT_EQ(read_file(file + ".bad"), edited);
    EXPECT_NE(read_file(file).find("version = \"1.0\""), std::string::npos);
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A package whose one feature is off unless the player's state says on, so that
// choices lost on the way show as "enabled = false".
void off_by_default(const fs::path &root)
{
    write_manifest(root, "demo", "[[feature]]\nid = \"main\"\nname = \"Main\"\n", target_text());
}

// A hand-edited state.toml with a line that cannot be used, and the player's choice on.
const std::string k_damaged_state = "format_version = 1\n\n[[package]]\nid = \"demo\"\nversion = 1.0\n"
                                    "\n[[feature]]\npackage_id = \"demo\"\nid = \"main\"\nenabled = true\n";

// The mod system's part of a run with --mods-root (open the catalog, commit a play) in a
// child process that is killed when the state write reaches `step`, as a kill or a power
// cut at that moment would end the program. The result is the signal's number.
const char *kill_step = nullptr;

int killed_at_step(const fs::path &root, const std::string &rom, const char *step)
{
    kill_step = step;
    const pid_t pid = fork();
    if (pid == 0) {
        set_mod_state_write_observer([](const char *reached) {
            if (std::strcmp(reached, kill_step) == 0)
                std::raise(SIGKILL);
        });
        quarn_mods_open_catalog(root.c_str(), "vorthune-usa", target_text().c_str());
        quarn_mods_prepare_play(rom.c_str());
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A kill at each step of mending a damaged state.toml (the temporary file made, written,
// the original kept, the mended one in place) leaves a whole state.toml: the original
// or the mended one, never none. The next start mends it, keeps the original once and
// keeps the player's choice.
TEST(ModsRoot, AKillAtAnyStepOfTheMendLeavesAWholeStateFile)
{
    const std::string rom = rom_of_the_target();
    // The mended file a run without a kill writes.
    const fs::path reference = scratch_path("reference");
    off_by_default(reference);
    std::ofstream(reference / "state.toml", std::ios::binary) << k_damaged_state;
    ProgramRun r = run_program({rom, "--headless", "--frames", "1", "--mods-root", reference.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string mended = read_file((reference / "state.toml").string());
    ASSERT_NE(mended.find("id = \"main\"\nenabled = true\n"), std::string::npos) << mended;

    const struct {
        const char *step;
        bool mended;  // the mended file is in place after the kill
    } cases[] = {{"created", false}, {"written", false}, {"kept", false}, {"published", true}};
    for (const auto &c : cases) {
        const fs::path root = scratch_path(std::string("mods-") + c.step);
        off_by_default(root);
        const std::string file = (root / "state.toml").string();
        std::ofstream(file, std::ios::binary) << k_damaged_state;
        EXPECT_EQ(killed_at_step(root, rom, c.step), SIGKILL) << c.step << ": killed at the step";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << c.step;
        EXPECT_EQ(read_file(file), c.mended ? mended : k_damaged_state) << c.step;

        r = run_program({rom, "--headless", "--frames", "1", "--mods-root", root.string()});
        ASSERT_EQ(r.code, 0) << c.step << ": " << r.err;
        EXPECT_EQ(read_file(file), mended) << c.step;
        // The original once, beside the mended file; no temporary file is left.
        EXPECT_EQ(names_in(root), (std::vector<std::string>{"packages", "state.toml", "state.toml.bad"})) << c.step;
        EXPECT_EQ(read_file(file + ".bad"), k_damaged_state) << c.step;
    }
}

// What a kill left under earlier versions, which moved the damaged file away before
// the mended one was in place: only the kept original and the complete mended file as
// a stale temporary. The choices are read from the kept file, and the start says so;
// a kept file that is a link or another user's is not read.
TEST(ModsRoot, AStartThatFindsOnlyTheKeptFileReadsFromIt)
{
    const std::string rom = rom_of_the_target();
    const struct {
        const char *what;
        int kind;  // 0 a file of ours, 1 a file of another user, 2 a link to a file of ours
        bool read;
    } cases[] = {{"a file of ours", 0, true}, {"another user's file", 1, false}, {"a link", 2, false}};
    for (const auto &c : cases) {
        if (c.kind == 1 && geteuid() != 0)
            continue;  // only root can hand a file to another user
        const fs::path root = scratch_path(std::string("mods-") + std::to_string(c.kind));
        off_by_default(root);
        const std::string file = (root / "state.toml").string();
        if (c.kind == 2) {
            std::ofstream(root / "mine.toml", std::ios::binary) << k_damaged_state;
            fs::create_symlink(root / "mine.toml", file + ".bad");
        } else {
            std::ofstream(file + ".bad", std::ios::binary) << k_damaged_state;
        }
        if (c.kind == 1) {
            ASSERT_EQ(lchown((file + ".bad").c_str(), 12345, 12345), 0);
        }
        // The stale temporary of a process that no longer runs.
        std::ofstream(file + ".tmp-999999999-0", std::ios::binary) << "format_version = 1\n";
        ProgramRun r = run_program({rom, "--headless", "--frames", "1", "--mods-root", root.string()});
        ASSERT_EQ(r.code, 0) << c.what << ": " << r.err;
        const std::string said = "[Mods] " + file + " is missing, so the mod choices are read from state.toml.bad, "
                                 "where a damaged state.toml was kept (what cannot be used in it is left out); a new "
                                 "state.toml is written when the choices are next saved\n";
        EXPECT_EQ(r.err, c.read ? said : "") << c.what;
        const std::string state = read_file(file);
        EXPECT_NE(state.find(c.read ? "id = \"main\"\nenabled = true\n" : "id = \"main\"\nenabled = false\n"),
                  std::string::npos)
            << c.what << ": " << state;
        EXPECT_FALSE(fs::exists(file + ".tmp-999999999-0")) << c.what;
        EXPECT_EQ(read_file(file + ".bad"), k_damaged_state) << c.what;
        EXPECT_NE(session_log().find(c.read ? said.substr(7) : "mod catalog ready"), std::string::npos) << c.what;
    }
}

// The kept originals of earlier mends do not stop the next one however many there
// are: the new one takes the number after the highest, and both lines name it.
TEST(ModsRoot, ADamagedStateFileIsKeptPastTheNinetyNinthOriginal)
{
    const fs::path root = scratch_path("mods");
    off_by_default(root);
    const std::string file = (root / "state.toml").string();
    std::ofstream(file + ".bad", std::ios::binary) << "an older original\n";
    for (int n = 2; n <= 99; ++n)
        std::ofstream(file + ".bad." + std::to_string(n), std::ios::binary) << "an older original\n";
    std::ofstream(file, std::ios::binary) << k_damaged_state;
    ProgramRun r = run_program({rom_of_the_target(), "--headless", "--frames", "1", "--mods-root", root.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string damage = "line 5 cannot be used: version = 1.0 (and 1 more)";
    EXPECT_EQ(r.err, "[Mods] " + file + ": " + damage + "; what cannot be used is left out, and the file is kept as "
                     "state.toml.bad.100 when the choices are next saved\n"
                     "[Mods] " + file + ": " + damage + "; the original is kept as " + file +
                     ".bad.100 and a mended one is written\n");
    EXPECT_EQ(read_file(file + ".bad.100"), k_damaged_state);
    EXPECT_EQ(read_file(file + ".bad.99"), "an older original\n");
    EXPECT_NE(read_file(file).find("id = \"main\"\nenabled = true\n"), std::string::npos);
}

// The line a run without the launcher ends with when the selected mods are refused:
// nothing is highlighted there and there is no Play, so it names the problems and the
// two places the mods are changed.
std::string refusal_line(const fs::path &root, const std::string &problems)
{
    return "mods: the selected mods cannot run: " + problems +
           " Change them on the launcher's Mods page (start the program in a window, without --headless or an "
           "output option such as --frames, with --mods-root " + root.string() + " --launcher) or in " +
           root.string() + "/state.toml.\n";
}

// The line that stops a run names the first problem and how many more, each part a
// sentence of its own, and a feature the message names already is not named again.
// It asks for nothing a run without the launcher cannot do, whatever the kind of
// problem, and a start that the environment keeps from the launcher says so.
TEST(ModsRoot, TheRefusalLineKeepsItsPartsApart)
{
    const std::string warmth = "[[option]]\nfeature = \"main\"\nid = \"warmth\"\nlabel = \"Warmth\"\n"
                               "type = \"integer\"\ndefault = 2\nmin = 0\nmax = 4\n";
    const std::string glow = "[[option]]\nfeature = \"main\"\nid = \"glow\"\nlabel = \"Glow\"\n"
                             "type = \"integer\"\ndefault = 1\nmin = 0\nmax = 2\n";
    const struct {
        const char *what;
        std::string manifest, values, problems;
    } cases[] = {
        {"two refused values", warmth + glow, "warmth = \"9\"\nglow = \"7\"\n",
         "demo/main: Main's Warmth is \"9\", outside its allowed range 0 to 4. 1 more."},
        {"a missing requirement and a refused value", "requires = [\"demo/feat.missing\"]\n" + warmth,
         "warmth = \"9\"\n",
         "demo/main: Required mod is missing or does not support this game: demo/feat.missing. 1 more."},
        {"a missing requirement alone", "requires = [\"demo/feat.missing\"]\n", "",
         "demo/main: Required mod is missing or does not support this game: demo/feat.missing."},
        {"a plugin this program lacks", "[[plugin]]\nfeature = \"main\"\nid = \"demo.nobody\"\n", "",
         "demo/main: The executable does not provide this trusted plugin. Plugin: demo.nobody."},
    };
    for (const auto &c : cases) {
        const fs::path root = scratch_path("mods-" + std::to_string(&c - cases));
        write_manifest(root, "demo", "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n" + c.manifest,
                       target_text());
        if (!c.values.empty())
            std::ofstream(root / "state.toml", std::ios::binary)
                << "[[feature]]\npackage_id = \"demo\"\nid = \"main\"\nenabled = true\n[feature.values]\n" << c.values;
        ProgramRun r = run_program({rom_of_the_target(), "--headless", "--frames", "1", "--mods-root", root.string()});
        EXPECT_EQ(r.code, 2) << c.what;
        const size_t line = r.err.find("mods: ");
        ASSERT_NE(line, std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.substr(line), refusal_line(root, c.problems)) << c.what;
    }

    // With VURUDOVE_NO_LAUNCHER set --launcher would not bring the launcher back.
    const fs::path root = scratch_path("mods-0");
    ProgramRun r = run_program({rom_of_the_target(), "--headless", "--frames", "1", "--mods-root", root.string() + "/"},
                               "", 120, program_path(), {{"VURUDOVE_NO_LAUNCHER", "1"}});
    EXPECT_EQ(r.code, 2);
    std::string line = refusal_line(root, cases[0].problems);
    line.replace(line.find(" --launcher)"), 12, "/ --launcher and VURUDOVE_NO_LAUNCHER unset)");
    EXPECT_EQ(r.err.substr(std::min(r.err.find("mods: "), r.err.size())), line);
}

// A feature the player had on that cannot run (its required file is gone) is switched
// off when the catalog opens, and saved so; the start says which, and why.
TEST(ModsRoot, AFeatureSwitchedOffAtTheStartIsNamedWithItsReason)
{
    const fs::path root = scratch_path("mods");
    write_manifest(root, "demo",
                   "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                   "[[external_rom]]\nfeature = \"main\"\nid = \"cart\"\nlabel = \"Original cart\"\nformat = \"raw\"\n"
                   "identity = \"Cart\"\nsize = 4\nnormalized_sha1 = \"" + std::string(40, 'a') + "\"\n",
                   target_text());
    std::ofstream(root / "state.toml", std::ios::binary)
        << "[[feature]]\npackage_id = \"demo\"\nid = \"main\"\nenabled = true\n"
        << "[[resource]]\npackage_id = \"demo\"\nid = \"cart\"\npath = \"" << (root / "gone.bin").string() << "\"\n";
    ProgramRun r = run_program({rom_of_the_target(), "--headless", "--frames", "1", "--mods-root", root.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "[Mods] mod feature demo/main (Main) is switched off, as it cannot run: Original cart: Cannot "
                     "read selected file\n");
    EXPECT_NE(read_file((root / "state.toml").string()).find("id = \"main\"\nenabled = false\n"), std::string::npos);
}

TEST(ModsRoot, APlanConflictIsPrintedAndStopsPlay)
{
    const fs::path root = scratch_path("mods");
    const std::string feature = "[[feature]]\nid = \"look\"\nname = \"Look\"\ndefault_enabled = true\n"
                                "exclusive_group = \"look\"\n";
    write_manifest(root, "one", feature, target_text());
    write_manifest(root, "two", feature, target_text());
    const std::string rom = rom_of_the_target();
    ProgramRun r = run_program({rom, "--headless", "--frames", "1", "--mods-root", root.string()});
    EXPECT_EQ(r.code, 2);
    const std::string why = "Only one feature in this exclusive group may be enabled. (exclusive-group:look)\n";
    EXPECT_EQ(r.err, "[Mods] two/look: " + why + "[Mods] one/look: " + why +
                         refusal_line(root, "two/look: Only one feature in this exclusive group may be enabled. With "
                                            "one/look."));
    EXPECT_FALSE(fs::exists(root / "state.toml"));
}

TEST(ModsRoot, AGoodCatalogSavesItsStateAndStartsPlugins)
{
    const fs::path root = scratch_path("mods");
    write_manifest(root, "demo",
                   "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                   "[[feature]]\nid = \"spare\"\nname = \"Spare\"\n"
                   "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
                   "default = 2\nmin = 1\nmax = 4\n",
                   target_text());
    const std::string rom = rom_of_the_target();
    ProgramRun r = run_program({rom, "--headless", "--frames", "1", "--mods-root", root.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file((root / "state.toml").string()),
              "format_version = 1\n"
              "\n[[package]]\nid = \"demo\"\nversion = \"1.0\"\n"
              "\n[[feature]]\npackage_id = \"demo\"\nid = \"main\"\nenabled = true\n"
              "\n[[feature]]\npackage_id = \"demo\"\nid = \"spare\"\nenabled = false\n");
    const std::string log = session_log();
    const size_t ready = log.find("mod catalog ready game=vorthune-usa target_crc32=" + target_text() + "\n");
    const size_t starting = log.find("starting selected mod plugins\n");
    EXPECT_NE(ready, std::string::npos) << log;
    EXPECT_NE(starting, std::string::npos) << log;
    EXPECT_LT(ready, starting);
    // Without translated code the catalog follows the image that runs.
    const size_t keyed = log.find("mod catalog keyed to the selected image game=vorthune-usa target_crc32=" +
                                  crc_of_image(rom) + "\n");
    EXPECT_EQ(keyed != std::string::npos, cyc_build_target.program_name == nullptr) << log;

    // The same catalog with another image refuses before any plugin starts: a translated
    // build's ROM check, or, without translated code, the package made for another image.
    r = run_program({demo_rom(), "--headless", "--frames", "1", "--mods-root", root.string()});
    EXPECT_EQ(r.code, 2);
    if (cyc_build_target.program_name) {
        EXPECT_EQ(r.err, "mods: The selected ROM does not match this mod catalog target. (The selected image's CRC-32 "
                         "is " + crc_of_image(demo_rom()) + "; the catalog expects " + target_text() + ".)\n");
    } else {
        const std::string why = "This feature does not support the selected stock ROM. (the package targets "
                                "vorthune-usa " + target_text() + "; this build's catalog expects vorthune-usa " +
                                crc_of_image(demo_rom()) + ")";
        EXPECT_EQ(r.err, "[Mods] demo/main: " + why + " (target:vorthune-usa)\n" +
                             refusal_line(root, "demo/main: " + why + "."));
    }
}

// A value in state.toml that its option does not take stops the run before any plugin
// starts, names the option, and leaves the file as it was.
TEST(ModsRoot, AStoredOptionValueTheOptionRefusesStopsPlay)
{
    const fs::path root = scratch_path("mods");
    write_manifest(root, "demo",
                   "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                   "[[option]]\nfeature = \"main\"\nid = \"warmth\"\nlabel = \"Warmth\"\ntype = \"integer\"\n"
                   "default = 2\nmin = 0\nmax = 4\n",
                   target_text());
    const std::string state = "format_version = 1\n\n[[feature]]\npackage_id = \"demo\"\nid = \"main\"\n"
                              "enabled = true\n\n[feature.values]\nwarmth = \"9\"\n";
    std::ofstream(root / "state.toml", std::ios::binary) << state;
    const std::string rom = rom_of_the_target();
    ProgramRun r = run_program({rom, "--headless", "--frames", "1", "--mods-root", root.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "[Mods] demo/main: Main's Warmth is \"9\", outside its allowed range 0 to 4 (option:warmth)\n" +
                         refusal_line(root, "demo/main: Main's Warmth is \"9\", outside its allowed range 0 to 4."));
    EXPECT_EQ(read_file((root / "state.toml").string()), state);

    // A value the option takes plays, and is saved as it stands.
    std::ofstream(root / "state.toml", std::ios::binary) << "[[feature]]\npackage_id = \"demo\"\nid = \"main\"\n"
                                                            "enabled = true\n[feature.values]\nwarmth = \"4\"\n";
    r = run_program({rom, "--headless", "--frames", "1", "--mods-root", root.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(read_file((root / "state.toml").string()).find("\n[feature.values]\nwarmth = \"4\"\n"),
              std::string::npos);
}

}  // namespace

// A package folder moved out of packages/ for a while: a run keeps every choice saved for
// it (its switch, a value no installed version has), and with the folder back they are
// in force again.
TEST(ModsRoot, AMovedAwayPackageKeepsItsChoices)
{
    const fs::path root = scratch_path("mods");
    write_manifest(root, "demo-big",
                   "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                   "[[option]]\nfeature = \"main\"\nid = \"huge\"\nlabel = \"Huge\"\ntype = \"integer\"\n"
                   "default = 1\nmin = 0\nmax = 4000000000\n",
                   target_text());
    off_by_default(root);
    const std::string state = "format_version = 1\n\n[[package]]\nid = \"demo\"\nversion = \"1.0\"\n"
                              "\n[[package]]\nid = \"demo-big\"\nversion = \"1.0\"\n"
                              "\n[[feature]]\npackage_id = \"demo\"\nid = \"main\"\nenabled = false\n"
                              "\n[[feature]]\npackage_id = \"demo-big\"\nid = \"main\"\nenabled = true\n"
                              "\n[feature.values]\nhuge = \"4000000000\"\n";
    const std::string file = (root / "state.toml").string();
    std::ofstream(file, std::ios::binary) << state;
    const fs::path away = scratch_path("away");
    fs::rename(root / "packages" / "demo-big", away);
    ProgramRun r = run_program({rom_of_the_target(), "--headless", "--frames", "1", "--mods-root", root.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(file), state);
    fs::rename(away, root / "packages" / "demo-big");
    r = run_program({rom_of_the_target(), "--headless", "--frames", "1", "--mods-root", root.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(file), state);
}

std::string sh_quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A mods folder the state cannot be written into, read-only or full: the line that
// stops the run says why and where, and the old state.toml stays. Each runs in a mount
// namespace of its own (unshare -rm) on a small tmpfs.
TEST(ModsRoot, AStateWriteThatFailsSaysWhy)
{
    const std::string dir = scratch_path("ns");
    fs::create_directories(dir + "/probe");
    if (run_child("/usr/bin/unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs " + sh_quoted(dir + "/probe")},
                  dir + "/probe.out", dir + "/probe.err", 60) != 0)
        GTEST_SKIP() << "no mount namespace on this machine";
    const std::string rom = rom_of_the_target();
    const std::string old_state = "format_version = 1\n\n[[feature]]\npackage_id = \"demo\"\nid = \"main\"\n"
                                  "enabled = true\n";
    const struct {
        const char *what;
        std::string after_copy;  // run on the mounted mods folder before the program
        std::string line;
    } cases[] = {
        {"read-only", "mount -o remount,ro,bind {mods} {mods}",
         "mods: cannot write mod state: cannot create a file in {mods}: Read-only file system\n"},
        {"full", "dd if=/dev/zero of={mods}/fill bs=4096 2>/dev/null || true",
         "mods: cannot finish writing mod state: writing the new {mods}/state.toml: No space left on device\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = scratch_path(std::string("case-") + c.what);
        const std::string mods = base + "/mods", earlier = base + "/earlier";
        fs::create_directories(mods);
        off_by_default(earlier);
        std::ofstream(earlier + "/state.toml", std::ios::binary) << old_state;
        auto with_root = [&](std::string text) {
            for (size_t at = text.find("{mods}"); at != std::string::npos; at = text.find("{mods}", at + mods.size()))
                text.replace(at, 6, mods);
            return text;
        };
        const std::string script = "set -e; mount -t tmpfs -o size=256k tmpfs " + sh_quoted(mods) + "; cp -a " +
                                   sh_quoted(earlier) + "/. " + sh_quoted(mods) + "/; " + with_root(c.after_copy) +
                                   "; set +e; VURUDOVE_DIAGNOSTICS_DIR=" + sh_quoted(base) + " " + sh_quoted(program_path()) + " " + sh_quoted(rom) +
                                   " --headless --frames 1 --mods-root " + sh_quoted(mods) + " >" +
                                   sh_quoted(base + "/run.out") + " 2>" + sh_quoted(base + "/run.err") +
                                   "; code=$?; cp " + sh_quoted(mods + "/state.toml") + " " +
                                   sh_quoted(base + "/state.after") + "; exit $code";
        const int code = run_child("/usr/bin/unshare", {"-rm", "sh", "-c", script}, base + "/ns.out", base + "/ns.err", 120);
        EXPECT_EQ(code, 2) << read_file(base + "/ns.err") << read_file(base + "/run.err");
        const std::string err = read_file(base + "/run.err");
        const size_t line = err.find("mods: ");
        ASSERT_NE(line, std::string::npos) << err;
        EXPECT_EQ(err.substr(line), with_root(c.line)) << err;
        EXPECT_EQ(read_file(base + "/state.after"), old_state);
    }
}

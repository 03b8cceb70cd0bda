// Launcher services: theme file, asset root, pointer files, safe replacement, and the
// small services of the model.
#include "launcher_harness.h"

#include "launcher/services/theme.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qui_test::Host;
using qui_test::ModelTest;

// Runs the launcher's services on real files in a Host's folder and checks return values, file
// contents and messages on stderr. Plain tests make their own Host and call a service directly;
// ModelTest cases set up the host's configuration first, build the model from it with init(), and
// then call the service. CaptureStderr starts capturing when it is made, so it must stand before
// the call under test, and take() ends the capture. Several tests also use the current folder and
// the program's folder, which the whole process shares, so they have to put both back.
struct CaptureStderr {
    CaptureStderr() { testing::internal::CaptureStderr(); }
    std::string take() { return testing::internal::GetCapturedStderr(); }
};

TEST(Theme, GameIniLinesAreAcceptedOrSkippedWithTheMessage)
{
    Host host;
    std::string p = host.write_text("theme_game.ini",
                                    "accent = #00FF00\n"
                                    "[colors]\n"
                                    "; a comment\n"
                                    "accent = #FF0000\n"
                                    "  text=#ff000080 ; half red\n"
                                    "warn = #102030 # after a blank\n"
                                    "Accent = #00FF00\n"
                                    "panel = #abc\n"
                                    "border = #GG0000\n"
                                    "no equals sign here\n"
                                    "[other]\n"
                                    "good = #FFFFFF\n");
    CaptureStderr err;
    // The three taken are accent #FF0000, text and warn. Accent, panel and border are skipped with
    // a message, while lines outside [colors] and the one without an equals sign pass silently.
    EXPECT_EQ(qui_theme_read_file(p.c_str()), 3);
    std::string out = err.take();
    EXPECT_NE(out.find("quarn-ui: theme_game.ini: skipped \"Accent = #00FF00\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("skipped \"panel = #abc\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("skipped \"border = #GG0000\"\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("no equals"), std::string::npos);
    EXPECT_EQ(out.find("good"), std::string::npos);

    // Resolving lays the overrides over the family's own colours. Two hex digits make one channel:
    // 0x80 is 128, so text gets an alpha of 128/255, and a colour of six digits gets an alpha of
    // 1.
    QuiTheme t = qui_theme_resolve("nes");
    EXPECT_FLOAT_EQ(t.accent.r, 1.0f);
    // Zero green shows that neither #00FF00 line was taken, the one before the section nor the one
    // with a capital.
    EXPECT_FLOAT_EQ(t.accent.g, 0.0f);
    EXPECT_FLOAT_EQ(t.accent.a, 1.0f);
    EXPECT_FLOAT_EQ(t.text.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(t.warn.r, 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(t.good.g, 0.89f);  // the section was off again
    // Other families take the overrides too.
    EXPECT_FLOAT_EQ(qui_theme_resolve(nullptr).accent.r, 1.0f);
    // A missing file drops the earlier overrides: the mask is 0 again, yet the overrides still
    // count as loaded.
    qui_theme_read_file(host.path("missing.ini").c_str());
    EXPECT_TRUE(qui_theme_overrides()->loaded);
    EXPECT_EQ(qui_theme_overrides()->mask, 0);
}

TEST(Theme, FamiliesAndMetrics)
{
    qui_theme_read_file(nullptr);
    QuiTheme nes = qui_theme_family("nes");
    EXPECT_FLOAT_EQ(nes.accent.r, 0.898f);
    EXPECT_FLOAT_EQ(nes.background.r, 0.051f);
    EXPECT_FLOAT_EQ(nes.good.g, 0.89f);
    EXPECT_EQ(nes.style_flag, 1);
    EXPECT_EQ(nes.backdrop_style, 0u);
    QuiTheme def = qui_theme_family(nullptr);
    EXPECT_FLOAT_EQ(def.accent.r, 0.604f);
    EXPECT_FLOAT_EQ(def.scanline_color.a, 0.18f);
    EXPECT_FLOAT_EQ(def.spacing_small, 8);
    EXPECT_FLOAT_EQ(def.spacing, 16);
    EXPECT_FLOAT_EQ(def.row_height, 44);
    EXPECT_FLOAT_EQ(def.focus_ring_width, 2.5f);
    // Family names match in either case, and an unknown name gets the accent of the null family.
    EXPECT_FLOAT_EQ(qui_theme_family("NES").accent.r, 0.898f);
    EXPECT_FLOAT_EQ(qui_theme_family("unknown").accent.r, 0.604f);
    EXPECT_EQ(qui_theme_family("psx").style_flag, 0);
}

TEST(Theme, AssetRootPrefersTheAssetsFolder)
{
    Host host;
    std::string with = host.path("with");
    std::string without = host.path("without");
    mkdir(with.c_str(), 0777);
    mkdir((with + "/assets").c_str(), 0777);
    mkdir(without.c_str(), 0777);
    char out[4096];
    // The trailing slash is dropped before "/assets", 7 characters, is added.
    EXPECT_EQ(qui_asset_root((with + "/").c_str(), out, sizeof out), with.size() + 7);
    EXPECT_EQ(std::string(out), with + "/assets");
    // Without an assets folder the root is the folder itself, with both slashes taken off.
    qui_asset_root((without + "//").c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), without);
    EXPECT_EQ(qui_asset_root("", out, sizeof out), 0u);
    // A path that does not fit is not cut short: the result is 0, as for an empty folder name.
    EXPECT_EQ(qui_asset_root(with.c_str(), out, 4), 0u);
    EXPECT_TRUE(qui_dir_exists(with.c_str()));
    EXPECT_FALSE(qui_dir_exists(host.fixture_path.c_str()));
}

// The working folder of a test for as long as it lives.
class InFolder {
public:
    // Makes the folder if it is missing and enters it. A constructor cannot return a failure, so
    // tests assert ok() before they rely on the current folder.
    explicit InFolder(const std::string &folder)
    {
        mkdir(folder.c_str(), 0777);
        // ok_ is true only when the old folder is known and the change worked, so the destructor
        // never goes back to an unset path.
        ok_ = getcwd(back_, sizeof back_) != nullptr && chdir(folder.c_str()) == 0;
    }
    ~InFolder()
    {
        // Staying in the wrong folder would mislead the tests that follow, so a failed return is
        // reported. ADD_FAILURE is used because it does not leave the function.
        if (ok_ && chdir(back_) != 0)
            ADD_FAILURE() << "cannot go back to " << back_;
    }
    bool ok() const { return ok_; }

private:
    char back_[1024];
    bool ok_ = false;
};

// The program's folder, or an empty string when it cannot be found.
std::string program_folder()
{
    char exe[1024];
    return qui_exe_dir(exe, sizeof exe) ? exe : "";
}

// Files whose name holds "tmp" in `folder`: what a replacement left behind.
int temporaries_in(const std::string &folder)
{
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        files += e.path().filename().string().find("tmp") != std::string::npos;
    return files;
}

// The general save writes the three pointer files into the configuration's folder (the
// host reads rom.cfg there), the current folder, the program's folder and the folder of
// the last job's output. A place that cannot be written is told and skipped; the
// others are written all the same. Deselecting the image deletes them everywhere.
TEST_F(ModelTest, PointerFilesAreWrittenInEveryPlaceTheLauncherKeepsThem)
{
    const std::string elsewhere = host.path("elsewhere"), exe = program_folder();
    // With an empty name the paths below would become "/rom.cfg" and "/disc.cfg" in the root
    // folder.
    ASSERT_FALSE(exe.empty());
    InFolder in(elsewhere);
    ASSERT_TRUE(in.ok());
    mkdir(host.path("out").c_str(), 0777);
    QuiModel *m = init(host.fixture_path.c_str());
    // Only the folder of this path matters; built.nes itself is not made.
    std::snprintf(m->job_output_path, sizeof m->job_output_path, "%s", host.path("out/built.nes").c_str());
    qui_launcher_files_save(m);
    const std::string places[] = {host.dir.string(), elsewhere, exe, host.path("out")};
    for (const std::string &place : places) {
        SCOPED_TRACE(place);
        // Both files hold the same line, the image's path and a newline. bios.cfg is missing
        // because this test selects no BIOS.
        EXPECT_EQ(Host::read_text(place + "/rom.cfg"), host.fixture_path + "\n");
        EXPECT_EQ(Host::read_text(place + "/disc.cfg"), host.fixture_path + "\n");
        EXPECT_NE(access((place + "/bios.cfg").c_str(), F_OK), 0);
        EXPECT_EQ(temporaries_in(place), 0);
    }

    // An empty path deselects the image.
    qui_model_select_image_file(m, "");
    qui_launcher_files_save(m);
    for (const std::string &place : places) {
        SCOPED_TRACE(place);
        EXPECT_NE(access((place + "/rom.cfg").c_str(), F_OK), 0);
        EXPECT_NE(access((place + "/disc.cfg").c_str(), F_OK), 0);
    }

    // A job folder that is not there: told for each file, and the other places written.
    std::snprintf(m->job_output_path, sizeof m->job_output_path, "%s", host.path("gone/built.nes").c_str());
    qui_model_select_image_file(m, host.fixture_path.c_str());
    CaptureStderr err;
    qui_launcher_files_save(m);
    // The whole of stderr is compared, so this also shows the order, rom.cfg before disc.cfg, and
    // that no other place or file is complained about.
    EXPECT_EQ(err.take(), "[launcher] Could not save " + host.path("gone/rom.cfg") +
                              ": No such file or directory\n[launcher] Could not save " + host.path("gone/disc.cfg") +
                              ": No such file or directory\n");
    for (const std::string &place : {host.dir.string(), elsewhere, exe})
        EXPECT_EQ(Host::read_text(place + "/rom.cfg"), host.fixture_path + "\n") << place;
    // The program's folder is not part of the Host's. Deselecting and saving once more deletes the
    // files there, which the tests of finding an image would otherwise pick up.
    qui_model_select_image_file(m, "");
    qui_launcher_files_save(m);
}

// Without a folder a pointer is written under its bare name, in the current folder;
// a bare rom.cfg name is written there and in the program's folder when the launcher
// closes.
TEST_F(ModelTest, ABarePointerNameIsWrittenInTheCurrentFolderAndTheProgramsToo)
{
    const std::string here = host.path("here"), exe = program_folder();
    InFolder in(here);
    ASSERT_TRUE(in.ok());
    // A null folder and an empty one mean the same.
    qui_launcher_files_write_pointer(nullptr, "named.cfg", "/some/path");
    qui_launcher_files_write_pointer("", "other.cfg", "/other/path");
    EXPECT_EQ(Host::read_text(here + "/named.cfg"), "/some/path\n");
    EXPECT_EQ(Host::read_text(here + "/other.cfg"), "/other/path\n");

    // The configuration is changed before init(), so the model is built with the bare name.
    host.config.rom_cfg_path = "rom.cfg";
    QuiModel *m = init(host.fixture_path.c_str());
    qui_model_write_back(m, nullptr);
    EXPECT_EQ(Host::read_text(here + "/rom.cfg"), host.fixture_path + "\n");
    EXPECT_EQ(Host::read_text(exe + "/rom.cfg"), host.fixture_path + "\n");
    // Left behind, this file would be found by the tests that search the program's folder.
    std::filesystem::remove(exe + "/rom.cfg");
}

// Two launchers at once: what another one wrote into a pointer file since this visit
// began stays, as long as this visit has not changed the image itself; a choice of
// this visit's own is written.
TEST_F(ModelTest, APointerFileThisVisitDidNotChangeIsLeftAsTheOtherLauncherWroteIt)
{
    const std::string other = host.write("other.nes", host.fixture), third = host.write("third.nes", host.fixture);
    // This folder starts empty, so one file written by the save would show in the is_empty check
    // below.
    InFolder in(host.path("elsewhere"));
    ASSERT_TRUE(in.ok());
    // The files are there before init(), which gets no path here, so the visit begins with the
    // image that rom.cfg names.
    host.write_text("rom.cfg", host.fixture_path + "\n");
    host.write_text("disc.cfg", host.fixture_path + "\n");
    QuiModel *m = init();
    ASSERT_STREQ(m->image_path, host.fixture_path.c_str());
    // This plays the other launcher: both files now name an image this model never selected.
    host.write_text("rom.cfg", other + "\n");
    host.write_text("disc.cfg", other + "\n");
    // The general save and the closing write are separate paths, and both must leave the other
    // launcher's choice alone.
    qui_launcher_files_save(m);
    qui_model_write_back(m, nullptr);
    EXPECT_EQ(Host::read_text(host.rom_cfg), other + "\n");
    EXPECT_EQ(Host::read_text(host.path("disc.cfg")), other + "\n");
    // The save held back everywhere, not just where a file already stood: the current folder got
    // no new pointer file.
    EXPECT_TRUE(std::filesystem::is_empty(host.path("elsewhere")));

    // Now the visit's image differs from the one it began with, so the closing write replaces the
    // other launcher's line.
    qui_model_select_image_file(m, third.c_str());
    qui_model_write_back(m, nullptr);
    EXPECT_EQ(Host::read_text(host.rom_cfg), third + "\n");
    // Once written, the visit's choice is what it holds the file to name.
    host.write_text("rom.cfg", other + "\n");
    // The visit still holds third.nes, but that was written already and counts as no new change,
    // so the file keeps naming other.nes.
    qui_model_write_back(m, nullptr);
    EXPECT_EQ(Host::read_text(host.rom_cfg), other + "\n");
}

TEST_F(ModelTest, PointerFilesAreNotWrittenWhenTheHostSaysSo)
{
    // A lambda that captures nothing can serve as the host's callback, and it can still reach a
    // static variable.
    static std::string told;
    host.config.bios_cfg_disabled = 1;
    host.config.launch_files_fn = [](void *, const char *image, const char *bios) {
        told = std::string(image) + "|" + bios;
    };
    QuiModel *m = init(host.fixture_path.c_str());
    qui_launcher_files_save(m);
    EXPECT_NE(access(host.rom_cfg.c_str(), F_OK), 0);
    // Instead of the file, the callback gets both paths; nothing follows the bar because no BIOS
    // is selected.
    EXPECT_EQ(told, host.fixture_path + "|");
}

TEST_F(ModelTest, ClosingWriteOnlyForAVerifiedImage)
{
    // 4096 bytes of the value 3 are not the fixture's content, so this image is not verified and
    // the closing write leaves no rom.cfg.
    std::string p = host.write("other.nes", std::vector<uint8_t>(4096, 3));
    QuiModel *m = init(p.c_str());
    qui_launcher_files_save_rom_cfg(m);
    EXPECT_NE(access(host.rom_cfg.c_str(), F_OK), 0);
    qui_model_select_image_file(m, host.fixture_path.c_str());
    qui_launcher_files_save_rom_cfg(m);
    EXPECT_EQ(Host::read_text(host.rom_cfg), host.fixture_path + "\n");
}

TEST(LauncherFiles, ReaderTakesTheFirstLineOfAnExistingFile)
{
    Host host;
    char out[1024];
    // The line ends before the carriage return, so a file with Windows line endings still names
    // the image.
    host.write_text("rom.cfg", host.fixture_path + "\r\nsecond line\n");
    EXPECT_TRUE(qui_launcher_files_read_pointer(host.rom_cfg.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), host.fixture_path);
    // Trailing blanks are kept as part of the name, and no file has that name, so the reader fails
    // as it does for a deleted image.
    host.write_text("rom.cfg", host.fixture_path + "  \n");
    EXPECT_FALSE(qui_launcher_files_read_pointer(host.rom_cfg.c_str(), out, sizeof out));
    host.write_text("rom.cfg", host.path("deleted.nes") + "\n");
    EXPECT_FALSE(qui_launcher_files_read_pointer(host.rom_cfg.c_str(), out, sizeof out));
}

TEST(LauncherFiles, FindImageFallsBackToDiscCfgBesideTheConfiguredName)
{
    Host host;
    // game.ptr is never written. Its folder is what counts: disc.cfg is looked for beside it.
    std::string named = host.path("game.ptr");
    host.config.rom_cfg_path = named.c_str();
    char out[1024];
    host.write_text("disc.cfg", host.fixture_path + "\n");
    // 1 means the path came from a pointer file. 0 covers two cases, the host's own path opening
    // and nothing found, so it cannot be read as a failure alone.
    EXPECT_EQ(qui_launcher_files_find_image(&host.config, nullptr, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), host.fixture_path);
    // The host's own path wins when it opens.
    EXPECT_EQ(qui_launcher_files_find_image(&host.config, host.fixture_path.c_str(), out, sizeof out), 0);
    std::filesystem::remove(host.path("disc.cfg"));
    // This also needs the current folder and the program's folder to hold no rom.cfg or disc.cfg,
    // because the search goes on there.
    EXPECT_EQ(qui_launcher_files_find_image(&host.config, nullptr, out, sizeof out), 0);
}

// Beside a configured name that finds nothing, the bare names rom.cfg and disc.cfg are
// looked for in the current folder and then in the program's folder.
TEST(LauncherFiles, FindImageTriesTheBareNamesInTheCurrentFolderAndTheProgramsFolder)
{
    Host host;
    const std::string named = host.path("game.ptr"), here = host.path("here"), exe = program_folder();
    host.config.rom_cfg_path = named.c_str();
    InFolder in(here);
    ASSERT_TRUE(in.ok());
    char out[1024];
    struct {
        std::string file;
    } cases[] = {{here + "/rom.cfg"}, {here + "/disc.cfg"}, {exe + "/rom.cfg"}, {exe + "/disc.cfg"}};
    // Only one of the four files exists at a time, so each place is shown to be enough by itself;
    // which one wins over another is not checked.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // The unnamed stream closes at the end of this statement, so the line is on disk before
        // the search reads it.
        std::ofstream(c.file) << host.fixture_path << "\n";
        EXPECT_EQ(qui_launcher_files_find_image(&host.config, nullptr, out, sizeof out), 1);
        EXPECT_EQ(std::string(out), host.fixture_path);
        // The removal readies the next case and keeps the program's folder free of pointer files
        // for other tests.
        std::filesystem::remove(c.file);
        EXPECT_EQ(qui_launcher_files_find_image(&host.config, nullptr, out, sizeof out), 0);
    }
}

TEST(LauncherFiles, ImportReplacesSafelyWithABackup)
{
    Host host;
    std::string source = host.write_text("new.sav", "NEW");
    std::string target = host.path("saves/deep/game.sav");
    // The first import makes the missing folders saves/deep and leaves no .bak, since there was no
    // file to keep.
    EXPECT_TRUE(qui_import_file_atomic(source.c_str(), target.c_str()));
    EXPECT_EQ(Host::read_text(target), "NEW");
    EXPECT_NE(access((target + ".bak").c_str(), F_OK), 0);

    host.write_text("new.sav", "NEWER");
    EXPECT_TRUE(qui_import_file_atomic(source.c_str(), target.c_str()));
    EXPECT_EQ(Host::read_text(target), "NEWER");
    // The backup holds the content from just before the last import, "NEW", not the imported one.
    EXPECT_EQ(Host::read_text(target + ".bak"), "NEW");

    // A leftover temporary file of a crash stops the import and changes nothing.
    host.write_text("saves/deep/game.sav.import.tmp", "junk");
    host.write_text("new.sav", "LOST");
    EXPECT_FALSE(qui_import_file_atomic(source.c_str(), target.c_str()));
    EXPECT_EQ(Host::read_text(target), "NEWER");
    EXPECT_FALSE(qui_import_file_atomic(host.path("none").c_str(), target.c_str()));
}

TEST(LauncherFiles, CopiesFoldersAndWholeReads)
{
    Host host;
    std::string a = host.write_text("a.bin", std::string(20000, 'q'));
    std::string b = host.path("b.bin");
    EXPECT_TRUE(qui_copy_file(a.c_str(), b.c_str()));
    EXPECT_EQ(Host::read_text(b).size(), 20000u);
    EXPECT_FALSE(qui_copy_file(host.path("none").c_str(), b.c_str()));
    // The last part of the path counts as a file name, so folders are made only up to z.
    EXPECT_TRUE(qui_make_parent_dirs(host.path("x/y/z/file").c_str()));
    EXPECT_TRUE(qui_dir_exists(host.path("x/y/z").c_str()));
    // A bare name and the root have no folder to make, which counts as success.
    EXPECT_TRUE(qui_make_parent_dirs("file-without-folder"));
    EXPECT_TRUE(qui_make_parent_dirs("/"));
    // The reader allocates the buffer and the caller has to free() it, after an empty file too.
    uint8_t *data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(qui_read_whole_file(a.c_str(), &data, &size));
    EXPECT_EQ(size, 20000u);
    free(data);
    std::string empty = host.write_text("e.bin", "");
    // An empty file is a successful read of size 0, so the result tells it apart from a file that
    // cannot be read.
    ASSERT_TRUE(qui_read_whole_file(empty.c_str(), &data, &size));
    EXPECT_EQ(size, 0u);
    free(data);
    EXPECT_EQ(qui_remove_file(empty.c_str()), 0);
    // The file is already gone, so the second removal reports -1.
    EXPECT_EQ(qui_remove_file(empty.c_str()), -1);
    char exe[1024];
    EXPECT_TRUE(qui_exe_dir(exe, sizeof exe));
    // One byte has room only for the terminator, so the call fails instead of giving a cut path.
    EXPECT_FALSE(qui_exe_dir(exe, 1));
}

TEST(SmallServices, FileSizeScrollAndStartErrors)
{
    Host host;
    // An empty file has size 0; a missing file or an empty name gives -1, so callers can tell them
    // apart.
    EXPECT_EQ(qui_file_size(host.write_text("empty", "").c_str()), 0);
    EXPECT_EQ(qui_file_size(host.fixture_path.c_str()), static_cast<int64_t>(host.fixture.size()));
    EXPECT_EQ(qui_file_size(host.path("missing").c_str()), -1);
    EXPECT_EQ(qui_file_size(""), -1);

    // The row runs from 50 to 60 in a view from 0 to 100 with a margin of 10. It is wholly
    // visible, so nothing scrolls.
    EXPECT_FLOAT_EQ(qui_scroll_into_view(50, 60, 0, 100, 10), 0);
    // The row's end plus the margin, 120 + 10, lies 30 beyond the view's end at 100.
    EXPECT_FLOAT_EQ(qui_scroll_into_view(90, 120, 0, 100, 10), 30);
    // Taller than the view: only until its top reaches the view's top.
    EXPECT_FLOAT_EQ(qui_scroll_into_view(40, 400, 0, 100, 10), 30);
    // Above the view the result is negative: -50 less the margin of 10 gives -60.
    EXPECT_FLOAT_EQ(qui_scroll_into_view(-50, -20, 0, 100, 10), -60);

    // The flag picks another wording for the same error. The std::string copies compare the texts,
    // not the pointers.
    EXPECT_NE(std::string(qui_netplay_start_error_text("relay_unavailable", true)),
              std::string(qui_netplay_start_error_text("relay_unavailable", false)));
    // Null means there is no special text for this code, and a null code gives the same answer, so
    // callers must check before printing.
    EXPECT_EQ(qui_netplay_start_error_text("name_rejected", false), nullptr);
    EXPECT_EQ(qui_netplay_start_error_text(nullptr, false), nullptr);
    EXPECT_NE(qui_netplay_start_error_text("ice_not_connected", false), nullptr);
}

TEST_F(ModelTest, NetplayWithoutATable)
{
    QuiModel *m = init();
    EXPECT_FALSE(qui_model_netplay_ready(m));
    EXPECT_EQ(qui_model_netplay_max_players(m, false), 2);
    // A game for one player still gets two netplay seats.
    m->players = 1;
    EXPECT_EQ(qui_model_netplay_max_players(m, true), 2);
    EXPECT_EQ(qui_model_netplay_max_players(nullptr, true), 2);
}

TEST_F(ModelTest, NetplayTableSetsTheSeats)
{
    static int answer;
    QuiNetplayOps ops{};
    // The answer is read from a static variable at each call, so the test can change it after
    // init().
    ops.max_players = [](void *, int32_t) -> int32_t { return answer; };
    host.config.netplay = &ops;
    host.config.netplay_flag = 1;
    QuiModel *m = init();
    EXPECT_TRUE(qui_model_netplay_ready(m));
    answer = 12;
    // The table's answer is held to 2..8: 12 becomes 8, and 1 below becomes 2.
    EXPECT_EQ(qui_model_netplay_max_players(m, false), 8);
    answer = 1;
    EXPECT_EQ(qui_model_netplay_max_players(m, false), 2);
}

TEST_F(ModelTest, PresetsNeedAllFourSlots)
{
    QuiModel *m = init();
    // With the provider's preset slots not yet filled there are no presets, and applying one does
    // nothing.
    EXPECT_EQ(qui_model_preset_count(m, "pkg"), 0);
    EXPECT_EQ(qui_model_apply_preset(m, "fast"), 0);
    host.provider.preset_count = [](void *, const char *) -> int32_t { return 1; };
    host.provider.preset_info = [](void *, int32_t, ModPresetInfo *out) -> int32_t {
        snprintf(out->name, sizeof out->name, "fast");
        return 1;
    };
    host.provider.current_preset = [](void *, const QuiGameSettings *) -> const char * { return "fast"; };
    host.provider.apply_preset = [](void *, const char *, QuiGameSettings *s) -> int32_t {
        s->volume = 11;
        return 0;
    };
    // The model is built again now that the count, info, current and apply slots are filled.
    m = init();
    EXPECT_EQ(qui_model_preset_count(m, "pkg"), 1);
    // The only preset listed is "fast", so "slow" fails by name.
    EXPECT_EQ(qui_model_apply_preset(m, "slow"), 0);
    // The name is known this time, but the provider answers 0, so the call fails and the
    // provider's own error text lands in preset_error.
    EXPECT_EQ(qui_model_apply_preset(m, "fast"), 0);
    EXPECT_STREQ(m->preset_error, "stub provider refused");
    // A refusal does not undo what the provider had already changed in the settings.
    EXPECT_EQ(m->settings.volume, 11);
}

TEST_F(ModelTest, VsyncOverrideNamesTheFirstEnabledFeature)
{
    // An enabled feature is not enough: without quick_mod it does not override vsync.
    host.stub.add_feature("pkg", "plain", "Plain", true);
    EXPECT_EQ(qui_model_vsync_override_mod(init()), nullptr);
    host.stub.add_feature("pkg", "smooth", "", true);
    // "plain" comes first and is enabled too, yet it is passed over, as only "smooth" has
    // quick_mod set. Its title is empty and its id is returned.
    host.stub.features.back().quick_mod = 1;
    EXPECT_STREQ(qui_model_vsync_override_mod(init()), "smooth");
}

TEST_F(ModelTest, PeripheralsAreCheckedBeforeTheHostIsAsked)
{
    static int calls;
    // The static count outlives the test body, so a repeated run in the same process must start
    // from 0 again.
    calls = 0;
    QuiPeripheralKind kinds[] = {{"Disk drive", 1}};
    // The model writes its error text into the host's own row, so the array cannot be const.
    QuiPeripheralRow rows[1] = {};
    rows[0].name = "Drive";
    rows[0].kinds = kinds;
    rows[0].kind_count = 1;
    host.config.peripherals = rows;
    host.config.peripheral_count = 1;
    host.config.peripheral_attach_fn = [](void *, int32_t, const QuiPeripheralRequest *, char *, int32_t) -> int32_t {
        ++calls;
        return 0;
    };
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_FALSE(qui_model_can_start(m));
    QuiPeripheralRequest req{};
    // The request is still empty, so the model turns it down by itself and the callback is not
    // called.
    EXPECT_FALSE(qui_model_attach_peripheral(m, 0, &req));
    EXPECT_EQ(calls, 0);
    EXPECT_STREQ(rows[0].error, "Select a valid device and image first.");
    snprintf(req.path, sizeof req.path, "/disk.img");
    // With a path the callback is asked once. It answers 0 and writes no text, so the row gets the
    // general message.
    EXPECT_FALSE(qui_model_attach_peripheral(m, 0, &req));
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(rows[0].error, "The device could not be attached.");
    // Index 3 lies beyond the single row and is refused.
    EXPECT_FALSE(qui_model_attach_peripheral(m, 3, &req));
}

TEST_F(ModelTest, GameDirIsTheConfigurationFolder)
{
    // The folder ends in a slash, so a file name can be appended directly; without a model it is
    // an empty string, not null.
    EXPECT_EQ(std::string(qui_model_game_dir(init())), host.dir.string() + "/");
    EXPECT_STREQ(qui_model_game_dir(nullptr), "");
}

} // namespace

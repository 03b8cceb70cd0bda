// The gamepad binding store input.ini and the keyboard profiles, on files in a scratch
// folder.
#include "launcher/input/input.h"

#include "../support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the pad store and the keyboard profiles on real files and checks return codes, answers and
// the exact text left on disk. The pad tests write a file or leave it missing, reload the store,
// change or query it by format and path, then read the file back. The profile tests go through a
// small descriptor whose callbacks use the global key table, so a save takes its keys from there
// and an apply or import shows up there. That table is not cleared between steps, so later checks
// rely on keys set earlier.
std::string read(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write(const std::string &p, const std::string &text)
{
    // Opening truncates, so the old content is replaced. The stream closes on return, so the whole
    // text is on disk before the next library call. The folder must already exist.
    std::ofstream out(p, std::ios::binary);
    out << text;
}

bool contains(const std::string &text, const std::string &part)
{
    // The match is exact in case and spacing, so the expected strings also check how keys are
    // padded before the equals sign.
    return text.find(part) != std::string::npos;
}

const char *kGuid = "03000000ab12cd34";

// ---------------------------------------------------------------------------
// Gamepad binding store

TEST(PadStore, MissingPlayStationFileGetsHeaderAndDefaults)
{
    TestScratch dir("pads");
    const std::string p = dir.path("input.ini");
    // Reloading a missing file writes one, which is why it can be read back at once.
    qui_padstore_reload(&qui_pad_format_psx, p.c_str());
    const std::string text = read(p);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(text.rfind("; REDIvaze input mapping.", 0), 0u);
    EXPECT_TRUE(contains(text, "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\n"));
    EXPECT_TRUE(contains(text, "up        = dpup\n"));
    EXPECT_TRUE(contains(text, "triangle  = y\n"));
    EXPECT_TRUE(contains(text, "ls_right  = leftx+\n"));
    EXPECT_FALSE(contains(text, "\n[gamepads]\n")) << text;
}

TEST(PadStore, OldFilesAreRepairedAndForeignSectionsKept)
{
    TestScratch dir("pads");
    const std::string p = dir.path("input.ini");
    // Each entry needs a different repair: a key in capitals, two sources for one input, two words
    // for unbound, both d-pad directions on dpdown, a deadzone over 100 and a device name inside a
    // mapping section.
    write(p, "[controller]\nenabled = false\n\n[mapping]\nCROSS = x\ncircle = a, b\nl2 = NONE\nr2 = disabled\n"
             "[mapping.abc]\nup = dpdown\ndown = dpdown\ndeadzone = 250\nname = Pad\nname_custom = 1\n[other]\nk = v\n");
    qui_padstore_reload(&qui_pad_format_psx, p.c_str());
    char out[48];
    qui_padstore_binding_text(&qui_pad_format_psx, p.c_str(), "", 6, out, sizeof out);
    EXPECT_STREQ(out, "x");
    qui_padstore_binding_text(&qui_pad_format_psx, p.c_str(), "", 5, out, sizeof out);
    EXPECT_STREQ(out, "a") << "only the first listed source counts";
    qui_padstore_binding_text(&qui_pad_format_psx, p.c_str(), "", 9, out, sizeof out);
    EXPECT_STREQ(out, "(unbound)");
    qui_padstore_binding_text(&qui_pad_format_psx, p.c_str(), "", 11, out, sizeof out);
    EXPECT_STREQ(out, "(unbound)");
    qui_padstore_binding_text(&qui_pad_format_psx, p.c_str(), "abc", 0, out, sizeof out);
    EXPECT_STREQ(out, "dpup") << "swapped d-pad direction repaired";
    // An input index past the table reads as unbound instead of failing.
    qui_padstore_binding_text(&qui_pad_format_psx, p.c_str(), "abc", 99, out, sizeof out);
    EXPECT_STREQ(out, "(unbound)");
    // The stored 250 is cut to 100, while a device the file does not know gets 10.
    EXPECT_EQ(qui_padstore_deadzone(&qui_pad_format_psx, p.c_str(), "abc"), 100);
    EXPECT_EQ(qui_padstore_deadzone(&qui_pad_format_psx, p.c_str(), "zzz"), 10);
    const std::string text = read(p);
    // The name moves from the device's mapping section to [gamepads], and [other] keeps its
    // content ahead of the sections written anew. The existing [controller] keeps enabled = false
    // and gains no other keys.
    EXPECT_EQ(text.rfind("[controller]\nenabled = false\n[other]\nk = v\n[gamepads]\nabc = Pad\n\n[mapping]\n", 0), 0u)
        << text;
    EXPECT_TRUE(contains(text, "ls_up     = lefty-\n")) << "the stick inputs come with their defaults";
    EXPECT_TRUE(contains(text, "[mapping.abc]\ndeadzone  = 100\nname_custom = 1\nup        = dpup\n"));
}

TEST(PadStore, DevicesNamesAndBindings)
{
    TestScratch dir("pads");
    const std::string p = dir.path("input.ini");
    std::string many = "[gamepads]\n";
    // Writes guid0 to guid16, one more than the 16 devices the store holds, so guid16 is dropped
    // on load.
    for (int i = 0; i < 17; ++i)
        many += "guid" + std::to_string(i) + " = Pad " + std::to_string(i) + "\n";
    write(p, many);
    qui_padstore_reload(&qui_pad_format_n64, p.c_str());
    EXPECT_EQ(qui_padstore_device_count(&qui_pad_format_n64, p.c_str()), 16);
    EXPECT_EQ(read(p), many) << "a file needing no repair is left as it is";
    // guid17 finds the table full and is ignored, but guid0 is already listed and takes its new
    // name. That change rewrites the file from the table, and so guid16 disappears from disk only
    // now.
    qui_padstore_note_device(&qui_pad_format_n64, p.c_str(), "guid17", "Late", -1);
    qui_padstore_note_device(&qui_pad_format_n64, p.c_str(), "guid0", "Renamed", -1);
    EXPECT_TRUE(contains(read(p), "[gamepads]\nguid0 = Renamed\n"));
    EXPECT_FALSE(contains(read(p), "guid16")) << "a full table takes no new device";
    EXPECT_FALSE(contains(read(p), "guid17"));
    EXPECT_TRUE(contains(read(p), "stick_right = leftx+\n")) << "N64 keys padded to 11 columns";
    EXPECT_TRUE(contains(read(p), "a           = a\n"));

    // With the file gone, the reload under the other format starts without devices, so the next
    // one noted gets index 0.
    std::remove(p.c_str());
    qui_padstore_reload(&qui_pad_format_psx, p.c_str());
    qui_padstore_note_device(&qui_pad_format_psx, p.c_str(), kGuid, "Gamepad", 30);
    char guid[40], name[64];
    ASSERT_EQ(qui_padstore_device_at(&qui_pad_format_psx, p.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, kGuid);
    // The plain name "Gamepad" is replaced by one made from the last eight characters of the guid.
    // The literal is split after the ellipsis bytes because the hex escape would otherwise take in
    // the a and b that follow.
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "ab12cd34");
    EXPECT_EQ(qui_padstore_device_at(&qui_pad_format_psx, p.c_str(), 1, guid, sizeof guid, name, sizeof name), 0);
    qui_padstore_note_device(&qui_pad_format_psx, p.c_str(), kGuid, "Pad One", -1);
    // Renaming marks the name as custom. The automatic "Pad Two" that comes next is therefore
    // dropped, though "Pad One" was still open to change.
    qui_padstore_rename_device(&qui_pad_format_psx, p.c_str(), kGuid, "Mine");
    qui_padstore_note_device(&qui_pad_format_psx, p.c_str(), kGuid, "Pad Two", -1);
    qui_padstore_device_name(&qui_pad_format_psx, p.c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Mine") << "a user-given name survives automatic naming";
    EXPECT_EQ(qui_padstore_name_is_custom(&qui_pad_format_psx, p.c_str(), kGuid), 1);
    qui_padstore_set_binding(&qui_pad_format_psx, p.c_str(), kGuid, 6, 1, 1, 0);
    qui_padstore_set_binding(&qui_pad_format_psx, p.c_str(), kGuid, 9, 2, 4, -1);
    // Reloading makes the checks below read the bindings from disk, not from memory. The values 1,
    // 1, 0 come back as "b" and 2, 4, -1 as "lefttrigger-", where the minus is the direction.
    qui_padstore_reload(&qui_pad_format_psx, p.c_str());
    qui_padstore_binding_text(&qui_pad_format_psx, p.c_str(), kGuid, 6, name, sizeof name);
    EXPECT_STREQ(name, "b");
    qui_padstore_binding_text(&qui_pad_format_psx, p.c_str(), kGuid, 9, name, sizeof name);
    EXPECT_STREQ(name, "lefttrigger-");
    // The 30 given when the device was first noted is still there, since the later notes passed
    // -1, which leaves the deadzone alone.
    EXPECT_EQ(qui_padstore_deadzone(&qui_pad_format_psx, p.c_str(), kGuid), 30);
    qui_padstore_reset_device(&qui_pad_format_psx, p.c_str(), kGuid);
    qui_padstore_binding_text(&qui_pad_format_psx, p.c_str(), kGuid, 6, name, sizeof name);
    EXPECT_STREQ(name, "a");
    // A reset only brings back default bindings; forgetting removes the device, and its guid must
    // be gone from the whole file.
    qui_padstore_forget(&qui_pad_format_psx, p.c_str(), kGuid);
    EXPECT_EQ(qui_padstore_device_count(&qui_pad_format_psx, p.c_str()), 0);
    EXPECT_FALSE(contains(read(p), kGuid));

    char beside[64];
    // The folder part ends at the last separator of either kind, here the backslash. Without a
    // separator the new name stands alone, and an empty name gives an empty path.
    qui_path_beside("a/b\\c.ini", "input.ini", beside, sizeof beside);
    EXPECT_STREQ(beside, "a/b\\input.ini");
    qui_path_beside("keybinds.ini", "input.ini", beside, sizeof beside);
    EXPECT_STREQ(beside, "input.ini");
    qui_path_beside("x/y", "", beside, sizeof beside);
    EXPECT_STREQ(beside, "");
}

// ---------------------------------------------------------------------------
// Keyboard profiles, through a small two-button descriptor with one key each

int keys[8][2];
const char *const kNames[2] = {"jump", "fire"};
int get_key(const QuiBindDescriptor *, const char *, int p, int b, int) { return keys[p][b]; }
// Only the first player has default keys, 4 and 5; the others get 0, which is written as None.
// This lets a test tell whose defaults were used.
int default_key(const QuiBindDescriptor *, int p, int b, int) { return p == 0 ? 4 + b : 0; }
void set_keys(const QuiBindDescriptor *, const char *, int p, const int *codes)
{
    keys[p][0] = codes[0];
    keys[p][1] = codes[1];
}
const QuiBindDescriptor kDesc = {"test", nullptr, nullptr, nullptr, 4, 2, 1, kNames, get_key, default_key,
                                 set_keys, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(KeyboardProfiles, NamesAreChecked)
{
    // Code 0 accepts a name, 1 refuses it and 2 marks the reserved "Default" in any case. Windows
    // device names are refused even with an extension, but Com10 is not one of them.
    struct Case {
        const char *name;
        int code;
    } cases[] = {{"con.txt", 1}, {"LPT1", 1}, {"com0", 1},  {" x", 1},      {"x.", 1},         {"", 1},
                 {"a/b", 1},     {"Com10", 0}, {"x.y", 0}, {"(2) Keys+", 0}, {"default", 2},  {"DEFAULT", 2},
                 {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(qui_profile_validate_name(c.name), c.code) << c.name;
}

TEST(KeyboardProfiles, SaveListApplyRenameDelete)
{
    TestScratch dir("profiles");
    const std::string folder = dir.path("deep/folder");
    keys[0][0] = 10;
    keys[0][1] = 11;
    // The save creates the missing folders. Codes 10 and 11 are the SDL scancodes for G and H, as
    // the text below shows.
    ASSERT_EQ(qui_profile_save(&kDesc, folder.c_str(), "racing", "", 0, 0), 0);
    const std::string text = read(folder + "/racing.ini");
    EXPECT_EQ(text, "# test keyboard profile: one player's keys. The file name is the\n# profile's name. Values are "
                    "SDL key names, which name a key by its\n# place on the keyboard; \"None\" leaves an input "
                    "unbound.\n\n[player1]\njump      = G\nfire      = H\n");
    // "Racing" meets racing.ini because names are compared without case; 3 means it exists and
    // overwriting was not allowed.
    EXPECT_EQ(qui_profile_save(&kDesc, folder.c_str(), "Racing", "", 0, 0), 3);
    keys[0][1] = 0;
    EXPECT_EQ(qui_profile_save(&kDesc, folder.c_str(), "Racing", "", 0, 1), 0);
    EXPECT_TRUE(contains(read(folder + "/racing.ini"), "fire      = None\n")) << "kept its name as on disk";
    EXPECT_EQ(qui_profile_save(&kDesc, folder.c_str(), "Default", "", 0, 1), 2);
    EXPECT_EQ(qui_profile_save(&kDesc, folder.c_str(), "x", "", 7, 0), 6);

    write(folder + "/b.ini", "[player1]\njump = A\n");
    write(folder + "/A.INI", "[player2]\njump = B\n");
    write(folder + "/c.txt", "");
    QuiProfileList list;
    ASSERT_EQ(qui_profile_list(folder.c_str(), &list), 3);
    EXPECT_STREQ(list.names[0], "A");
    EXPECT_STREQ(list.names[1], "b");
    EXPECT_STREQ(list.names[2], "racing");
    char names[3][33];
    // Default comes first and counts toward the limit, so of four entries only three fit.
    EXPECT_EQ(qui_profile_list_with_default(folder.c_str(), names, 3), 3);
    EXPECT_STREQ(names[0], "Default");

    // Player 3 takes a [player1] profile with player 1's defaults for what it leaves out.
    EXPECT_EQ(qui_profile_apply(&kDesc, folder.c_str(), "B", "", 2), 0);
    EXPECT_EQ(keys[2][0], 4);
    EXPECT_EQ(keys[2][1], 5);
    EXPECT_EQ(qui_profile_apply(&kDesc, folder.c_str(), "a", "", 0), 5) << "only [player2]: no keys for player 1";
    EXPECT_EQ(qui_profile_apply(&kDesc, folder.c_str(), "gone", "", 0), 4);
    EXPECT_EQ(qui_profile_apply(&kDesc, folder.c_str(), "default", "", 0), 0);
    EXPECT_EQ(keys[0][0], 4);
    EXPECT_EQ(qui_profile_keys_are_default(&kDesc, "", 0), 1);

    char current[33];
    // b.ini would also give keys 4 and 5, yet the answer is Default, so the defaults win over a
    // matching file.
    EXPECT_EQ(qui_profile_current(&kDesc, folder.c_str(), "", 0, current, sizeof current), 1);
    EXPECT_STREQ(current, "Default");
    keys[1][0] = 4;
    keys[1][1] = 6;
    EXPECT_EQ(qui_profile_current(&kDesc, folder.c_str(), "", 1, current, sizeof current), 0);
    // Written behind the library's back, this file matches keys 4 and 6 but goes unseen until the
    // rename below drops the cached answer.
    write(folder + "/same.ini", "[player1]\njump = A\nfire = C\n");
    EXPECT_EQ(qui_profile_current(&kDesc, folder.c_str(), "", 1, current, sizeof current), 0) << "cached";
    EXPECT_EQ(qui_profile_rename(folder.c_str(), "b", "b2"), 0);
    EXPECT_EQ(qui_profile_current(&kDesc, folder.c_str(), "", 1, current, sizeof current), 1)
        << "a profile operation makes the answer be worked out again";
    EXPECT_STREQ(current, "same");

    // A change of case alone is not a clash with itself. The five files left are A.INI, b2.ini,
    // c.txt, same.ini and Racing.ini.
    EXPECT_EQ(qui_profile_rename(folder.c_str(), "racing", "Racing"), 0);
    EXPECT_TRUE(dir.names("deep/folder").size() == 5);
    EXPECT_EQ(read(folder + "/Racing.ini").empty(), false);
    EXPECT_EQ(qui_profile_rename(folder.c_str(), "Racing", "Default"), 2);
    EXPECT_EQ(qui_profile_rename(folder.c_str(), "Racing", "same"), 3);
    EXPECT_EQ(qui_profile_rename(folder.c_str(), "nothere", "x"), 4);
    EXPECT_EQ(qui_profile_delete(folder.c_str(), "RACING"), 0);
    EXPECT_EQ(qui_profile_delete(folder.c_str(), "Racing"), 4);
    EXPECT_EQ(qui_profile_delete(folder.c_str(), "Default"), 2);

    const std::string outside = dir.path("outside.ini");
    write(outside, "[player1]\nJUMP = Space\n");
    // Import returns 1 for success, unlike save and apply, which return 0. The key name matches in
    // capitals, and Space is scancode 44.
    EXPECT_EQ(qui_profile_import(&kDesc, "", 3, outside.c_str()), 1);
    EXPECT_EQ(keys[3][0], 44);
    EXPECT_EQ(qui_profile_import(&kDesc, "", 3, ""), 0);
    for (const std::string &n : dir.names("deep/folder"))
        EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

TEST(KeyboardProfiles, FolderFollowsTheEnvironment)
{
    const QuiBindDescriptor *psx = qui_binds_psx_descriptor("psx");
    char out[1024];
    // Each variable is unset before the next is set, so every expected path comes from a single
    // source. This one is used as it stands, while the shared folder below gets the descriptor's
    // name added.
    setenv("REDIVAZE_KEYBOARD_PROFILES_DIR", "/tmp/redi", 1);
    ASSERT_EQ(qui_profile_folder(psx, out, sizeof out), 1);
    EXPECT_STREQ(out, "/tmp/redi");
    unsetenv("REDIVAZE_KEYBOARD_PROFILES_DIR");
    setenv("QUARN_UI_KEYBOARD_PROFILES_DIR", "/tmp/shared", 1);
    qui_profile_folder(psx, out, sizeof out);
    EXPECT_STREQ(out, "/tmp/shared/psx");
    unsetenv("QUARN_UI_KEYBOARD_PROFILES_DIR");
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    qui_profile_folder(psx, out, sizeof out);
    EXPECT_STREQ(out, "/tmp/cfg/redivaze/keyboard-profiles");
    qui_profile_folder(&kDesc, out, sizeof out);
    EXPECT_STREQ(out, "/tmp/cfg/quarn-ui/keyboard-profiles/test");
    // A buffer too small for the path gives 0 and an empty string, never a cut-off path.
    EXPECT_EQ(qui_profile_folder(&kDesc, out, 10), 0);
    EXPECT_STREQ(out, "");
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace

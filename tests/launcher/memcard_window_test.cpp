// The Memory Card Manager in the real launcher window under an X server of its
// own: a PlayStation-like configuration with the test's card service, the
// manager opened from Home, saves copied, deleted and imported, one card saved
// and the other's changes discarded when the window is closed. ZKL_SCRIPT
// paces the visit; its F13 and F14 keys make the test's event watch find the
// next button (through the focus, which records where an item is drawn) and
// click it with the mouse there, so every press goes through SDL and ImGui as
// a user's would. The visit runs in a child: this test program again, running
// only the child's test (disabled in ordinary runs).
#include <gtest/gtest.h>

#include "../host/window_support.h"
#include "../support/child_process.h"
#include "../support/scratch.h"
#include "imgui_driver.h"
#include "launcher/pages/memcard.h"
#include "launcher/shell/file_request.h"
#include "launcher_harness.h"
#include "memcard_support.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using memcard_test::Service;

// One step of the visit: an optional state change, then a click (none when label is null).
struct Step {
    std::function<void()> before;
    const char *window;
    int nth;
    const char *label;
    std::function<void()> after; // instead of a click
};

struct Visit {
    std::vector<Step> steps;
    size_t cursor = 0;
    ImGuiWindow *target_window = nullptr;
    ImGuiID target = 0;
    std::string log;
};

Visit visit;

void click_at(SDL_Window *window, float x, float y)
{
    const int ix = int(x), iy = int(y);
    SDL_WarpMouseInWindow(window, ix, iy);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(window);
    e.motion.x = ix;
    e.motion.y = iy;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = ix;
    e.button.y = iy;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// F13: prepare the current step (find its window, ask for the focus on its item).
// F14: click where the item was drawn and go to the next step.
int watch(void *, SDL_Event *e)
{
    if (e->type != SDL_KEYDOWN || !GImGui)
        return 1;
    SDL_Window *window = SDL_GetWindowFromID(e->key.windowID);
    if (!window)
        return 1;
    if (visit.cursor >= visit.steps.size())
        return 1;
    Step &s = visit.steps[visit.cursor];
    const SDL_Keycode key = e->key.keysym.sym;
    if (key == SDLK_F13) {
        if (s.before) {
            s.before();
            s.before = nullptr;
        }
        visit.target_window = s.window ? imgui_driver::window(s.window, s.nth) : nullptr;
        if (s.window && !visit.target_window) {
            visit.log += std::string("no window ") + s.window + "\n";
            for (ImGuiWindow *w : GImGui->Windows)
                if (w->Active)
                    visit.log += std::string("  ") + w->Name + "\n";
            return 1;
        }
        if (visit.target_window) {
            visit.target = imgui_driver::id_in(visit.target_window, s.label);
            ImGui::SetFocusID(visit.target, visit.target_window);
        }
    } else if (key == SDLK_F14) {
        if (!s.window) {
            if (s.after)
                s.after();
            ++visit.cursor;
            return 1;
        }
        ImGuiContext &g = *GImGui;
        if (!visit.target_window || g.NavId != visit.target || !g.NavIdIsAlive) {
            visit.log += std::string("not drawn: ") + (s.label ? s.label : "") + "\n";
            return 1; // the next F13 asks again
        }
        ImGuiWindow *w = visit.target_window;
        const ImRect r = w->NavRectRel[0];
        click_at(window, w->DC.CursorStartPos.x + (r.Min.x + r.Max.x) / 2,
                 w->DC.CursorStartPos.y + (r.Min.y + r.Max.y) / 2);
        ++visit.cursor;
    }
    return 1;
}

// A one-block single save file, as a card's export would write it.
std::vector<uint8_t> single_save(const char *file_name)
{
    std::vector<uint8_t> card = memcard_test::blank_card();
    memcard_test::add_save(card, file_name, "Imported", 1, 1);
    std::vector<uint8_t> mcs(card.begin() + long(memcard_test::kFrame), card.begin() + long(2 * memcard_test::kFrame));
    mcs.insert(mcs.end(), card.begin() + long(memcard_test::kBlock), card.begin() + long(2 * memcard_test::kBlock));
    return mcs;
}

// The file names of a card image's saves, in directory order.
std::vector<std::string> saves_of(const std::vector<uint8_t> &img)
{
    std::vector<std::string> out;
    for (size_t f = 1; f <= 15 && img.size() == memcard_test::kCard; ++f)
        if (img[f * memcard_test::kFrame] == 0x51)
            out.push_back(reinterpret_cast<const char *>(&img[f * memcard_test::kFrame + 10]));
    return out;
}

// The child: one launcher visit of a PlayStation-like host with the test's card service.
TEST(MemcardWindowChild, DISABLED_Visit)
{
    const char *dir = std::getenv("QUI_MEMCARD_VISIT");
    if (!dir)
        GTEST_SKIP() << "runs only as the child of MemcardWindow";
    qui_test::Host host;
    qui_platform_preset("psx", &host.config);
    QuiCardServiceOps ops = Service::table();
    host.config.card_service = &ops;
    const std::string one = std::string(dir) + "/one.mcd", two = std::string(dir) + "/two.mcd";
    std::snprintf(host.live.card_path[0], sizeof host.live.card_path[0], "%s", one.c_str());
    std::snprintf(host.live.card_path[1], sizeof host.live.card_path[1], "%s", two.c_str());
    host.live.card_inserted[0] = host.live.card_inserted[1] = 1;
    Service::self().backups[0] = dir;
    Service::self().backups[1] = "/tmp";
    const std::string import = std::string(dir) + "/import.mcs";

    visit.steps = {
        {nullptr, "/dash_r", 0, "Open Memory Card Manager", nullptr},
        {[] { qui_memcard.drafts[0].selected = 0; }, "/card_pane", 0, "Copy to Card 2", nullptr},
        {[] { qui_memcard.drafts[0].selected = 1; }, "/card_pane", 0, "Delete", nullptr},
        {nullptr, "Delete save from draft", 0, "Delete", nullptr},
        {nullptr, "/card_pane", 1, "Import", nullptr},
        {nullptr, "/##builtin_picker_entries", 0, nullptr, nullptr},
        {nullptr, "##memcard_browser", 0, "Use selected file", nullptr},
        {nullptr, "/card_body", 1, "Save Card", nullptr},
        {nullptr, "Save Card confirmation", 0, "Save", nullptr},
        {nullptr, nullptr, 0, nullptr, [] {
             visit.log += "status: " + qui_memcard.status + "\n";
             SDL_Event q{};
             q.type = SDL_QUIT;
             SDL_PushEvent(&q);
         }},
        {nullptr, "Unsaved card changes", 0, "Discard Changes", nullptr},
    };
    // The entry of the import file in the browser's list.
    static std::string entry_label;
    entry_label = "import.mcs##" + import;
    visit.steps[5].label = entry_label.c_str();

    SDL_AddEventWatch(watch, nullptr);
    char out[1024] = "";
    const int r = int(qui_run_standalone("Launcher", &host.live, &host.config, host.dir.c_str(), nullptr, out,
                                         sizeof out));
    SDL_DelEventWatch(watch, nullptr);
    std::fprintf(stderr, "[visit] result %d, steps done %zu of %zu\n%s", r, visit.cursor, visit.steps.size(),
                 visit.log.c_str());
    EXPECT_EQ(visit.cursor, visit.steps.size());
}

TEST(MemcardWindow, ListCopyDeleteImportSaveAndDiscardOnClose)
{
    Xvfb xvfb("1280x1024x24");
    if (xvfb.display().empty())
        GTEST_SKIP() << "no X server could be started";
    TestScratch dir("qui_memcard_window_");
    const std::string one = dir.path("one.mcd"), two = dir.path("two.mcd");
    ASSERT_EQ(qui_memcard_create_blank_file(one.c_str()), 0);
    ASSERT_EQ(qui_memcard_create_blank_file(two.c_str()), 0);
    std::vector<uint8_t> img = memcard_test::read_file(one);
    ASSERT_TRUE(memcard_test::add_save(img, "BASCUS-00001GAME", "Vorthune Quest", 2, 3));
    ASSERT_TRUE(memcard_test::add_save(img, "BASCUS-00002RACE", "Racer", 1, 2));
    ASSERT_TRUE(memcard_test::write_file(one, img));
    ASSERT_TRUE(memcard_test::write_file(dir.path("import.mcs"), single_save("BASCUS-00003IMPT")));
    const std::vector<uint8_t> one_before = memcard_test::read_file(one);

    std::string script = "wait:10;";
    for (int i = 0; i < 14; ++i)
        script += "key:F13;wait:3;key:F14;wait:5;";
    const std::string display = xvfb.display();
    const std::vector<std::string> args = {"--gtest_also_run_disabled_tests",
                                           "--gtest_filter=MemcardWindowChild.DISABLED_Visit"};
    const int code = run_child("/proc/self/exe", args, dir.path("visit.out"), dir.path("visit.err"), 120, [&] {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZKL_SCRIPT", script.c_str(), 1);
        setenv("QUI_MEMCARD_VISIT", dir.path().c_str(), 1);
        unsetenv("ZKL_SMOKE_FRAMES");
        setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
    });
    const std::string err = window_read_file(dir.path("visit.err")), out = window_read_file(dir.path("visit.out"));
    ASSERT_EQ(code, 0) << out << err;
    window_fail_on_own_leaks(err);
    EXPECT_NE(err.find("[visit] result 1,"), std::string::npos) << err; // closed
    EXPECT_NE(err.find("status: Memory Card 2 saved. Backups verified.\n"), std::string::npos) << err;
    // Card 2 was saved with the copied and the imported save; card 1's deletion was discarded.
    EXPECT_EQ(saves_of(memcard_test::read_file(two)), (std::vector<std::string>{"BASCUS-00001GAME", "BASCUS-00003IMPT"}));
    EXPECT_EQ(memcard_test::read_file(one), one_before);
    for (const std::string &name : dir.names())
        EXPECT_TRUE(name == "one.mcd" || name == "two.mcd" || name == "import.mcs" || name == "visit.out" ||
                    name == "visit.err")
            << name;
}

} // namespace

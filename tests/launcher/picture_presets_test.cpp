// The PlayStation picture presets against a small mods service holding some of the
// "psx.runtime.settings" options, and the settings tabs drawn without a window.
#include "launcher/pages/input_pages.h"
#include "launcher/shell/picture_presets.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/shell.h"
#include "drawn_text.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Checks that a PlayStation picture preset writes the expected mod options and model settings,
// that the preset in force is recognised afterwards, and that the settings tabs draw. An in-memory
// service stands behind the mod provider's function table: the launcher reads options from it, and
// accepted writes land in a map the tests inspect. psx() fills the options, hooks the table into
// the host configuration and returns an initialised model, so it runs before a test adds options
// or edits the model. Drawing tests keep their frames between begin_drawing() and end_drawing().
struct Option {
    std::string id;
    std::string value;
    std::vector<std::string> choices; // empty: a plain value
    bool locked = false;
};

// The table holds plain function pointers, so the callbacks are static and get their state back
// from the context pointer through self(). The object must stay at one address while a table made
// from it is in use.
struct Service {
    std::vector<Option> options;
    std::map<std::string, std::string> written;
    std::string refuse; // an option id whose write fails
    static Service *self(void *c) { return static_cast<Service *>(c); }
    // Must agree with the three parallel arrays and the bound in feature().
    static int32_t count(void *) { return 3; }
    static int32_t feature(void *c, int32_t i, ModFeatureInfo *out)
    {
        static const char *const packages[3] = {"psx.runtime.settings", "psx.enhancement.pgxp",
                                                "psx.enhancement.internal-resolution"};
        static const char *const ids[3] = {"display", "pgxp", "scale"};
        static const char *const names[3] = {"Display", "PGXP CPU", "Internal resolution scale"};
        if (i < 0 || i >= 3)
            return 0;
        *out = ModFeatureInfo{};
        std::snprintf(out->package_id, sizeof out->package_id, "%s", packages[i]);
        std::snprintf(out->feature_id, sizeof out->feature_id, "%s", ids[i]);
        std::snprintf(out->feature_name, sizeof out->feature_name, "%s", names[i]);
        // Options belong to feature 0, "display"; the other two features report none.
        out->option_count = i == 0 ? uint32_t(self(c)->options.size()) : 0;
        out->enabled = 1;
        return 1;
    }
    static int32_t option(void *c, const char *, const char *f, int32_t i, ModOptionInfo *out)
    {
        Service *s = self(c);
        if (std::strcmp(f, "display") != 0 || i < 0 || size_t(i) >= s->options.size())
            return 0;
        const Option &o = s->options[size_t(i)];
        *out = ModOptionInfo{};
        std::snprintf(out->id, sizeof out->id, "%s", o.id.c_str());
        std::snprintf(out->label, sizeof out->label, "%s", o.id.c_str());
        std::snprintf(out->value, sizeof out->value, "%s", o.value.c_str());
        // A list of choices gives type 1, an empty one type 0: video.antialiasing is 0,
        // video.texture_filtering is 1 with two choices.
        out->type = o.choices.empty() ? 0 : 1;
        out->choice_count = uint32_t(o.choices.size());
        out->read_only = o.locked;
        return 1;
    }
    static int32_t choice(void *c, const char *, const char *, const char *id, int32_t i, ModChoiceInfo *out)
    {
        // Finds the option by id alone, ignoring package and feature, so ids must be unique. A
        // plain value has no choices, so even index 0 ends in the 0 below.
        for (const Option &o : self(c)->options)
            if (o.id == id && i >= 0 && size_t(i) < o.choices.size()) {
                *out = ModChoiceInfo{};
                std::snprintf(out->value, sizeof out->value, "%s", o.choices[size_t(i)].c_str());
                return 1;
            }
        return 0;
    }
    static int32_t set(void *c, const char *, const char *, const char *id, const char *value)
    {
        Service *s = self(c);
        // Refusing comes before the option or the map changes, so a refused write leaves no trace.
        // Locks and choice lists are not checked here: a write to a locked option would be
        // recorded, which lets the tests see whether the launcher held back.
        if (s->refuse == id)
            return 0;
        for (Option &o : s->options)
            if (o.id == id)
                o.value = value;
        s->written[id] = value;
        return 1;
    }
    static const char *error(void *) { return "option refused"; }
    QuarnModProvider table()
    {
        QuarnModProvider t{};
        t.context = this;
        t.feature_count = count;
        t.feature_info = feature;
        t.option_info = option;
        t.option_choice = choice;
        t.set_option = set;
        t.last_error = error;
        return t;
    }
};

class PicturePresets : public qui_test::ModelTest {
protected:
    QuiModel *psx()
    {
        // Replaces the whole list, so options a test adds before calling psx() are lost; written
        // and refuse keep what they hold.
        service.options = {{"video.antialiasing", "false", {}},
                           {"video.texture_filtering", "nearest", {"nearest", "bilinear"}},
                           {"video.antialiasing_mode", "off", {"off", "fxaa"}},
                           {"video.dithering", "on", {"on", "fine"}, true},
                           {"video.internal_resolution", "1x", {"1x", "2x", "4x"}},
                           {"video.pgxp_depth", "1", {}}};
        provider = service.table();
        host.configure();
        qui_platform_preset("psx", &host.config);
        // The configuration stores a pointer, so provider is a fixture member; a local would be
        // gone once psx() returns.
        host.config.mods = &provider;
        host.config.has_renderer_choice = 1;
        static const char *const renderers[2] = {"Software", "Vulkan"};
        host.config.renderer_names = renderers;
        host.config.renderer_count = 2;
        QuiModel *m = init();
        // A disc console edits its mods once its disc is identified.
        m->image_selected = true;
        std::snprintf(m->image_path, sizeof m->image_path, "%s", "/games/disc.cue");
        m->disc_identity.disc_state = 1;
        return m;
    }
    // An ImGui context with its font atlas built and the PlayStation theme in
    // force, for the tests that draw the settings tabs.
    QuiTheme *begin_drawing(ImVec2 size)
    {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // With no file name ImGui neither loads nor saves window layout, so one run cannot affect
        // the next.
        io.IniFilename = nullptr;
        io.DisplaySize = size;
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which NewFrame() needs and no renderer
        // backend is here to prepare. The pixels themselves go unused.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        theme = qui_theme_resolve("psx");
        qui_active_theme = &theme;
        return &theme;
    }
    void end_drawing()
    {
        // Cleared so that the global does not outlive the fixture's theme it points to.
        qui_active_theme = nullptr;
        ImGui::DestroyContext();
    }
    Service service;
    QuarnModProvider provider{};
    QuiTheme theme{};
};

TEST_F(PicturePresets, ApplyAndDetect)
{
    QuiModel *m = psx();
    ASSERT_TRUE(qui_psx_presets_available(m));
    EXPECT_EQ(qui_psx_preset_row_count(m), 3) << "antialiasing, filtering and the resolution row";
    ASSERT_TRUE(qui_psx_apply_picture_preset(m, true));
    EXPECT_EQ(service.written["video.antialiasing"], "true");
    EXPECT_EQ(service.written["video.texture_filtering"], "bilinear");
    EXPECT_EQ(service.written["video.internal_resolution"], "4x");
    // count() looks without inserting, whereas operator[] would add an empty entry for a missing
    // id and spoil a later count.
    EXPECT_EQ(service.written.count("video.antialiasing_mode"), 0u) << "a choice list without fxaa_hq is left out";
    EXPECT_EQ(service.written.count("video.dithering"), 0u) << "a locked option is never written";
    // Index 1 is "Vulkan" in the renderer list set up by psx().
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_EQ(qui_psx_current_picture_preset(m), 1);
    m->settings.aspect_index = 2;
    EXPECT_EQ(qui_psx_current_picture_preset(m), -1) << "an aspect changed by hand makes it Custom";
    ASSERT_TRUE(qui_psx_apply_picture_preset(m, false));
    EXPECT_EQ(qui_psx_current_picture_preset(m), 0);

    // Refusing one option in the middle shows that the preset stops with failure, passes the
    // provider's error text to the status line and does not roll back.
    service.refuse = "video.texture_filtering";
    EXPECT_FALSE(qui_psx_apply_picture_preset(m, true));
    EXPECT_STREQ(m->status_line, "option refused");
    EXPECT_EQ(service.written["video.antialiasing"], "true") << "values written before the failure stay";
}

TEST_F(PicturePresets, HostResolutionListAndGroups)
{
    static const int32_t values[3] = {1, 2, 1080};
    static const char *const labels[3] = {"1x", "2x", "1080p"};
    host.config.has_resolution_list = 1;
    host.config.resolution_values = values;
    host.config.resolution_labels = labels;
    host.config.resolution_count = 3;
    QuiModel *m = psx();
    // The preset calls below take the model alone, so it gets the list directly; the count must
    // fit both arrays.
    m->has_resolution_list = true;
    m->resolution_values = values;
    m->resolution_labels = labels;
    m->resolution_count = 3;
    EXPECT_TRUE(qui_psx_resolution_list_has_presets(m));
    // Index 2 is the entry 1080, and applying the preset stores that value, not the index, in the
    // settings.
    EXPECT_EQ(qui_psx_resolution_preset_index(m, true), 2);
    ASSERT_TRUE(qui_psx_apply_picture_preset(m, true));
    EXPECT_EQ(m->settings.internal_resolution, 1080);
    EXPECT_EQ(service.written.count("video.internal_resolution"), 0u);
    EXPECT_EQ(qui_psx_current_picture_preset(m), 1);

    // The feature outranks the key: "pgxp" with "audio.x" gives PGXP, while video.pgxp_depth under
    // "display" gives Display. An unfamiliar video key such as video.other lands in Effects.
    struct Case {
        const char *feature, *key, *group;
    } cases[] = {{"pgxp", "audio.x", "PGXP"},
                 {"display", "audio.volume", "Audio"},
                 {"display", "controller.rumble", "Input"},
                 {"display", "video.geometry_correction", "Picture"},
                 {"display", "video.pgxp_depth", "Display"},
                 {"display", "runtime.speed", "System"},
                 {"display", "video.dithering", "Image"},
                 {"display", "video.other", "Effects"}};
    for (const Case &c : cases)
        EXPECT_STREQ(qui_psx_option_group(m, c.feature, c.key), c.group) << c.key;
    EXPECT_FALSE(qui_psx_pgxp_offered(m));
    // The one row is video.pgxp_depth, which the cases above place in Display.
    EXPECT_EQ(qui_psx_option_rows(m, "display", "Display", nullptr, false), 1);
}

TEST_F(PicturePresets, TabsDraw)
{
    begin_drawing(ImVec2(800, 900));
    ImGuiIO &io = ImGui::GetIO();
    QuiModel *m = psx();
    for (float width : {800.0f, 900.0f, 1600.0f})
        for (int tab = 0; tab < 4; ++tab) {
            // Set before NewFrame(), which reads the display size for the coming frame.
            io.DisplaySize = ImVec2(width, 900);
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 900));
            ImGui::Begin("page");
            // The depth must be the same after the tab is drawn: an unmatched PushID() would
            // change the ids of whatever the window draws next.
            const int ids = ImGui::GetCurrentWindow()->IDStack.Size;
            qui_psx_settings_tab(m, &theme, tab);
            EXPECT_EQ(ImGui::GetCurrentWindow()->IDStack.Size, ids);
            EXPECT_FALSE(qui_settings_compact_rows);
            ImGui::End();
            ImGui::Render();
        }
    end_drawing();
}

// In the PlayStation Display group the page starts with the picture rows of the mods
// service: the internal-resolution feature (unless the host lists resolutions), the
// settings' "Picture" options and, without a PGXP tab, the PGXP feature.
TEST_F(PicturePresets, TheDisplayGroupLeadsWithThePictureRows)
{
    // The page is tall because ImGui skips text outside the clip rectangle, and a skipped row
    // would look missing.
    begin_drawing(ImVec2(1600, 1400));
    ImGuiIO &io = ImGui::GetIO();
    QuiModel *m = psx();
    // Added after psx(), which would otherwise overwrite it; the provider reads the list live, so
    // the next frame sees it.
    service.options.push_back({"video.geometry_correction", "false", {}});
    auto display_tab = [&] {
        // ImGui lays out some content from the previous frame's sizes, so the text is read after a
        // second frame.
        for (int i = 0; i < 2; ++i) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("page");
            qui_psx_settings_tab(m, &theme, 1);
            ImGui::End();
            ImGui::Render();
        }
        return qui_test::drawn_text();
    };
    std::string text = display_tab();
    for (const char *row : {"Internal resolution scale", "video.geometry_correction", "PGXP CPU"})
        EXPECT_TRUE(qui_test::drawn_has(text, row)) << row << "\n" << text;

    // Static arrays, since the model keeps pointers to them rather than copies.
    static const int32_t values[2] = {1, 2};
    static const char *const labels[2] = {"1x", "2x"};
    m->has_resolution_list = true;
    m->resolution_values = values;
    m->resolution_labels = labels;
    m->resolution_count = 2;
    text = display_tab();
    EXPECT_FALSE(qui_test::drawn_has(text, "Internal resolution scale")) << "the host's list stands for the feature";
    EXPECT_TRUE(qui_test::drawn_has(text, "video.geometry_correction"));
    end_drawing();
}

} // namespace

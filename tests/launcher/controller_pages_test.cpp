// The rules behind the controller pages' rows: which pad a player has and which are
// taken, pad labels, the card's device status, the fast-forward speed and the
// shortcut table's controller column.
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Checks the decisions behind the controller pages by calling their rule functions directly,
// without drawing anything. A model comes from console() or init(), pads are either plain structs
// built here or a virtual SDL controller, and the tests set the player's source and pad fields
// before asking for a row, a status or a stored speed. A player's source is 0 for none, 1 for the
// keyboard and 2 for a gamepad. Which pad a gamepad player holds follows from the instance fields
// and the remembered GUID, so tests that reassign a pad have to keep these in step.
QuiPadInfo pad(int id, const char *name, const char *guid)
{
    QuiPadInfo p{};
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

class ControllerPages : public qui_test::ModelTest {
protected:
    QuiModel *console(const char *id)
    {
        host.configure();
        qui_platform_preset(id, &host.config);
        host.config.players = 2;
        return init();
    }
    struct Row {
        bool selected, taken;
        std::string label;
    };
    // Turns the output parameters of qui_source_pad_row into one value, so a test can ask about
    // pad i as seen by one player in a single expression.
    Row row(QuiModel *m, int player, const QuiPadInfo *pads, int count, int i)
    {
        Row r{};
        char label[96];
        qui_source_pad_row(m, player, pads, count, i, &r.selected, &r.taken, label, sizeof label);
        r.label = label;
        return r;
    }
    // Sets every field that ties a player to a pad by instance. The settings copy holds the id
    // plus one, so that 0 can mean no pad while SDL's instance id 0 stays usable: pad 0 is stored
    // as 1, pad 5 as 6.
    static void give(QuiModel *m, int player, const QuiPadInfo &p)
    {
        m->settings.player_source[player] = 2;
        m->pad_instance[player] = p.instance_id;
        m->settings.pad_instance_plus1[player] = p.instance_id + 1;
    }
};

TEST_F(ControllerPages, NesPlayersShareOnePad)
{
    QuiModel *m = console("nes");
    QuiPadInfo pads[1] = {pad(0, "Pad", "guid-a")};
    give(m, 0, pads[0]);
    give(m, 1, pads[0]);
    for (int p = 0; p < 2; ++p) {
        // Both players hold pad 0, yet neither sees it as taken; on this console sharing is
        // allowed.
        Row r = row(m, p, pads, 1, 0);
        EXPECT_TRUE(r.selected);
        EXPECT_FALSE(r.taken);
        EXPECT_EQ(r.label, "Pad");
    }
    // Without an instance the remembered GUID picks the pad.
    m->settings.pad_instance_plus1[1] = 0;
    std::snprintf(m->settings.pad_guid[1], sizeof m->settings.pad_guid[1], "guid-a");
    EXPECT_TRUE(row(m, 1, pads, 1, 0).selected);
    // The GUID still matches, but a keyboard player selects no pad.
    m->settings.player_source[1] = 1;
    EXPECT_FALSE(row(m, 1, pads, 1, 0).selected);
}

TEST_F(ControllerPages, Ps2PadsFeedOnePlayerEachAndInstanceZeroIsAPad)
{
    QuiModel *m = console("ps2");
    ASSERT_STREQ(m->console->id, "ps2");
    QuiPadInfo pads[2] = {pad(0, "Pad", "g0"), pad(1, "Pad", "g1")};
    give(m, 0, pads[0]);
    give(m, 1, pads[1]);
    // Taken means held by the other player: player 2 sees pad 0 as taken but not its own pad 1,
    // and player 1 sees the reverse.
    EXPECT_TRUE(row(m, 1, pads, 2, 0).taken);
    EXPECT_FALSE(row(m, 1, pads, 2, 1).taken);
    EXPECT_TRUE(row(m, 0, pads, 2, 1).taken);
    EXPECT_TRUE(row(m, 0, pads, 2, 0).selected);
    // A gamepad player with no pad in use does not hold the pad SDL numbered 0.
    m->pad_instance[0] = 0;
    m->settings.pad_instance_plus1[0] = 0;
    EXPECT_FALSE(row(m, 0, pads, 2, 0).selected);
    EXPECT_FALSE(row(m, 1, pads, 2, 0).taken);
}

TEST_F(ControllerPages, WiiRanksPadsOfOneNameAndCardsSayDisconnected)
{
    QuiModel *m = console("wii");
    ASSERT_TRUE(qui_is_wii(m->console->id));
    // Two pads share the name "Pro" and are numbered by their order in the list, not by instance
    // id: ids 3 and 5 become (1) and (2). The nameless pad between them falls back to "Gamepad"
    // and does not use up a number.
    QuiPadInfo pads[3] = {pad(3, "Pro", "g"), pad(4, "", "h"), pad(5, "Pro", "g")};
    EXPECT_EQ(row(m, 0, pads, 3, 0).label, "Pro (1)");
    EXPECT_EQ(row(m, 0, pads, 3, 1).label, "Gamepad");
    EXPECT_EQ(row(m, 0, pads, 3, 2).label, "Pro (2)");
    give(m, 1, pads[2]);
    EXPECT_TRUE(row(m, 0, pads, 3, 2).taken);

    // Starts as true so that the check below proves the call wrote false.
    bool on = true;
    m->settings.player_source[0] = 2;
    m->pad_instance[0] = 0;
    EXPECT_STREQ(qui_player_card_status(m, 0, true, &on), "disconnected");
    EXPECT_FALSE(on);
    // Nothing plugged in: no gamepad player is connected, whichever layout asks.
    EXPECT_STREQ(qui_player_card_status(m, 0, false, &on), "disconnected");
    EXPECT_FALSE(on);
    EXPECT_STREQ(qui_player_card_status(m, 1, true, &on), "disconnected");

    QuiModel *nes = console("nes");
    nes->settings.player_source[0] = 2;
    nes->pad_instance[0] = 0;
    EXPECT_STREQ(qui_player_card_status(nes, 0, true, &on), "disconnected"); // no pad plugged in
    nes->settings.player_source[1] = 0;
    EXPECT_STREQ(qui_player_card_status(nes, 1, true, &on), "not assigned");
    EXPECT_FALSE(on);
}

TEST_F(ControllerPages, AGamepadPlayerIsConnectedOnlyWhileItsPadIsPluggedIn)
{
    QuiModel *nes = console("nes");
    // Set before SDL_Init, because SDL looks at this hint when it starts its joystick drivers.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    QuiPadInfo pads[8];
    // The cases count on pads[0] being the virtual pad, so the test stops here if a real
    // controller is present.
    ASSERT_EQ(qui_pad_refresh(pads, 8, 0), 0);
    struct {
        bool plugged;
        int source;
        const char *guid; // "pad": the plugged pad's own
        bool by_instance;
        const char *status;
    } cases[] = {
        {false, 2, "", false, "disconnected"},   {true, 2, "", false, "connected"},
        {true, 2, "pad", false, "connected"},    {true, 2, "0300000000000000ffff", false, "disconnected"},
        {true, 2, "", true, "connected"},        {false, 2, "pad", false, "disconnected"},
        {false, 1, "", false, "connected"},      {false, 0, "", false, "not assigned"},
    };
    for (const auto &c : cases) {
        int index = -1;
        if (c.plugged) {
            index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
            ASSERT_GE(index, 0) << SDL_GetError();
        }
        // The list is refreshed after the attach and before the status is asked, so that pads[0]
        // describes the pad of this case.
        const int count = qui_pad_refresh(pads, 8, 0);
        ASSERT_EQ(count, c.plugged ? 1 : 0);
        // Player 2: player 1 follows the host's own controller choice.
        nes->settings.player_source[1] = c.source;
        // The word "pad" stands for the plugged pad's own GUID. With nothing plugged in a made-up
        // GUID takes its place, so the player remembers a pad that is absent.
        std::snprintf(nes->settings.pad_guid[1], sizeof nes->settings.pad_guid[1], "%s",
                      std::strcmp(c.guid, "pad") == 0 ? (c.plugged ? pads[0].guid : "03000000deadbeef") : c.guid);
        nes->settings.pad_instance_plus1[1] = c.by_instance ? pads[0].instance_id + 1 : 0;
        bool on = false;
        EXPECT_STREQ(qui_player_card_status(nes, 1, true, &on), c.status) << c.source << " " << c.guid;
        // The flag is not just the opposite of "disconnected": an unassigned player is off as
        // well.
        EXPECT_EQ(on, std::strcmp(c.status, "disconnected") != 0 && c.source != 0);
        // Detached in each round, or the next case would count one pad too many.
        if (c.plugged)
            SDL_JoystickDetachVirtual(index);
    }
    qui_pad_refresh(pads, 8, 0);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(ControllerPages, FastForwardSpeedInUnits)
{
    QuiModel *m = init();
    m->ff_speed_step = 10;
    m->ff_speed_min = 10;
    m->ff_speed_max = 50;
    struct {
        float typed;
        // At 10 units per 1.0, 2.34 gives 23.4 and is stored as 23, and 2.25 gives 22.5 and rounds
        // up to 23. 9.0 gives 90 and is held to the maximum of 50, while 0.2 gives 2 and is raised
        // to the minimum of 10.
        int stored;
    } cases[] = {{2.34f, 23}, {9.0f, 50}, {0.2f, 10}, {2.25f, 23}, {3.0f, 30}};
    for (const auto &c : cases) {
        qui_fast_forward_store(m, c.typed);
        EXPECT_EQ(m->settings.ff_speed, c.stored) << c.typed;
    }
    // NaN is ignored, so the 30 from the last case stays.
    qui_fast_forward_store(m, std::nanf(""));
    EXPECT_EQ(m->settings.ff_speed, 30);
    // Without a range from the host the minimum is 2 and the unit 1.
    m->ff_speed_step = 0;
    m->ff_speed_min = 0;
    m->ff_speed_max = 0;
    // The maximum is 0 too, and 7.0 ends at the minimum of 2 instead of being stored as 7.
    qui_fast_forward_store(m, 7.0f);
    EXPECT_EQ(m->settings.ff_speed, 2);
}

TEST_F(ControllerPages, ControllerColumnHiddenOnlyForAPlaystationKeyboardPlayer)
{
    EXPECT_TRUE(qui_assist_pad_column_shown(init()));
    // A null model is accepted and shows the column.
    EXPECT_TRUE(qui_assist_pad_column_shown(nullptr));
    QuiModel *ps = console("psx");
    ps->settings.player_source[0] = 1;
    EXPECT_FALSE(qui_assist_pad_column_shown(ps));
    ps->settings.player_source[0] = 2;
    EXPECT_FALSE(qui_assist_pad_column_shown(ps)); // no pad of player 1 is connected
}

} // namespace

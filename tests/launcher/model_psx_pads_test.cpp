// PlayStation pad types, the mouse-type devices and the multitap.
#include "launcher_harness.h"

#include <string>
#include <vector>

namespace {

using qui_test::ModelTest;

class PsxPadTest : public ModelTest {
protected:
    // per_player true gives each player a list to choose from; false leaves the single pad fixed
    // by default_pad_type.
    QuiModel *psx(int players = 2, bool per_player = true)
    {
        host.config.system_name = "PLAYSTATION";
        host.config.players = players;
        host.config.has_pad_types = 1;
        host.config.pad_types_per_player = per_player;
        QuiModel *m = init();
        // Guards the whole suite: if the system name did not lead to the PlayStation descriptor,
        // later checks would test another console.
        EXPECT_STREQ(m->console->id, "psx");
        return m;
    }
    static std::vector<std::string> labels(const QuiModel *m)
    {
        QuiPadTypeEntry e[12];
        // The returned number is the full count and may exceed the 12 entries given, so the loop
        // below is bounded by both.
        int n = qui_model_psx_pad_types(m, e, 12);
        std::vector<std::string> out;
        for (int i = 0; i < n && i < 12; ++i)
            out.push_back(e[i].label ? e[i].label : "(none)");
        return out;
    }
};

TEST_F(PsxPadTest, TheNesEditionOffersNothing)
{
    QuiModel *m = init();
    QuiPadTypeEntry e[4];
    EXPECT_EQ(qui_model_psx_pad_types(m, e, 4), 0);
    // -1 means there is no entry to point at, and the label falls back to a dash instead of null.
    EXPECT_EQ(qui_model_psx_pad_type_index(m, 0), -1);
    EXPECT_STREQ(qui_model_psx_pad_type_label(m, 0), "\xE2\x80\x94");
    EXPECT_FALSE(qui_model_has_ps1_mouse(m));
    EXPECT_FALSE(qui_model_has_multitap(m));
    EXPECT_EQ(qui_model_player_mouse_device(m, 0), 0);
    int before = m->settings.pad_type[0];
    qui_model_set_pad_type(m, 0, 2);
    qui_model_set_psx_pad_type(m, 0, 0);
    qui_model_toggle_multitap(m);
    // The setters above must be silent no-ops here, not store a type the console cannot use.
    EXPECT_EQ(m->settings.pad_type[0], before);
    EXPECT_EQ(m->settings.multitap_on, 0);
}

TEST_F(PsxPadTest, CatalogueOrderAndCount)
{
    QuiModel *m = psx();
    // These fields are set on the finished model; the list is worked out from them on each call,
    // so no new init is needed.
    m->psx_pad_flag_a = true;
    m->psx_pad_flag_b = true;
    m->has_mouse = true;
    m->has_guncon = true;
    EXPECT_EQ(labels(m),
              (std::vector<std::string>{"Auto (DualShock)", "DualShock (Analog)", "NeGcon", "PS1 Mouse", "GunCon"}));
    QuiPadTypeEntry two[2];
    // Five entries exist but only two fit: the call fills two and still returns five, which lets a
    // caller size its buffer.
    EXPECT_EQ(qui_model_psx_pad_types(m, two, 2), 5);
    EXPECT_EQ(two[1].pad_type, 4);
    // Losing the pad types removes only the pads; the mouse-type devices do not depend on them.
    m->has_pad_types = false;
    EXPECT_EQ(labels(m), (std::vector<std::string>{"PS1 Mouse", "GunCon"}));
}

TEST_F(PsxPadTest, AFixedPadComesFromTheFixedList)
{
    struct Case {
        int default_type;
        bool flag_a;
        const char *label;
        const char *text;
    } cases[] = {
        {2, false, "Digital Pad", "Locked by this game: digital pad, no sticks."},
        {1, false, "DualShock (Analog)", "Locked by this game: DualShock in analog mode."},
        {3, true, "NeGcon", "Namco neGcon racing pad; twist with the left stick."},
        {3, false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        QuiModel *m = psx(2, false);
        m->default_pad_type = c.default_type;
        m->psx_pad_flag_a = c.flag_a;
        QuiPadTypeEntry e[4];
        // Exactly one entry comes back even when type 3 lacks its flag; that entry then has a null
        // label, and the label function shows a dash.
        ASSERT_EQ(qui_model_psx_pad_types(m, e, 4), 1);
        if (c.label) {
            EXPECT_STREQ(e[0].label, c.label);
            EXPECT_STREQ(e[0].description, c.text);
            EXPECT_STREQ(qui_model_psx_pad_type_label(m, 1), c.label);
        } else {
            EXPECT_EQ(e[0].label, nullptr);
            EXPECT_STREQ(qui_model_psx_pad_type_label(m, 1), "\xE2\x80\x94");
        }
        EXPECT_EQ(qui_model_psx_pad_type_index(m, 1), 0);
    }
}

TEST_F(PsxPadTest, OnlyOnePlayerHoldsTheMouse)
{
    QuiModel *m = psx();
    m->has_mouse = true;
    m->has_guncon = true;
    // Entries: 0 Auto (DualShock), 1 PS1 Mouse, 2 GunCon.
    qui_model_set_psx_pad_type(m, 1, 1);
    // A mouse-type device is stored as the player's source, 3 for the PS1 Mouse and 4 for the
    // GunCon, not as a pad type.
    EXPECT_EQ(m->settings.player_source[1], 3);
    EXPECT_EQ(qui_model_player_mouse_device(m, 1), 3);
    EXPECT_STREQ(qui_model_psx_pad_type_label(m, 1), "PS1 Mouse");
    // Players are counted from 0 in calls and from 1 in texts, so index 1 is "Player 2". The
    // GunCon is refused too, because both devices need the one mouse.
    EXPECT_STREQ(qui_model_psx_pad_type_refusal(m, 0, 2), "Player 2's PS1 Mouse already uses the mouse.");
    EXPECT_FALSE(qui_model_mouse_free_for_player(m, 0));
    int before = m->settings.player_source[0];
    qui_model_set_psx_pad_type(m, 0, 2);
    EXPECT_EQ(m->settings.player_source[0], before);
    // Index 7 lies past the three entries. Null from this function means the entry is allowed.
    EXPECT_STREQ(qui_model_psx_pad_type_refusal(m, 0, 7), "Not offered for this game.");
    EXPECT_EQ(qui_model_psx_pad_type_refusal(m, 0, 0), nullptr);

    // A pad entry for the mouse player makes it a keyboard player with that pad type.
    qui_model_set_psx_pad_type(m, 1, 0);
    EXPECT_EQ(m->settings.player_source[1], 1);
    EXPECT_EQ(m->player_mouse_device[1], 0);
    EXPECT_EQ(m->settings.pad_type[1], 1);
    EXPECT_TRUE(qui_model_mouse_free_for_player(m, 0));
}

TEST_F(PsxPadTest, AOnePlayerGameMovesItsMouseBetweenPorts)
{
    // With one player the second port belongs to nobody else, so a mouse there is moved or removed
    // rather than being a reason to refuse.
    QuiModel *m = psx(1);
    m->has_mouse = true;
    m->has_guncon = true;
    m->settings.player_source[1] = 3;   // the mouse in port 2
    ASSERT_TRUE(qui_model_mouse_port_choice(m));
    EXPECT_EQ(qui_model_mouse_port(m), 2);
    // Player 1 may take the GunCon; port 2's mouse is removed.
    EXPECT_EQ(qui_model_psx_pad_type_refusal(m, 0, 2), nullptr);
    qui_model_set_psx_pad_type(m, 0, 2);
    EXPECT_EQ(m->settings.player_source[0], 4);
    EXPECT_EQ(m->settings.player_source[1], 0);
    EXPECT_EQ(qui_model_player_mouse_device(m, 1), 0);

    // Moving the PS1 Mouse: the ports trade their contents whole.
    m->settings.player_source[0] = 3;
    // Each port gets different values so the trade shows: port 1 has source 3 and type 2, port 2
    // has source 2, "guid-b" and type 1. Afterwards port 1 must hold 2, "guid-b" and 1.
    m->settings.pad_type[0] = 2;
    m->settings.player_source[1] = 2;
    snprintf(m->settings.pad_guid[1], 40, "%s", "guid-b");
    snprintf(m->settings.pad_name[1], 64, "%s", "Pad B");
    m->settings.pad_type[1] = 1;
    EXPECT_EQ(qui_model_mouse_port(m), 1);
    // Asking for the current port must not trade, or the mouse would leave the port that was asked
    // for.
    qui_model_set_mouse_port(m, 1);   // already there
    EXPECT_EQ(qui_model_mouse_port(m), 1);
    qui_model_set_mouse_port(m, 2);
    EXPECT_EQ(qui_model_mouse_port(m), 2);
    EXPECT_EQ(m->settings.player_source[0], 2);
    EXPECT_STREQ(m->settings.pad_guid[0], "guid-b");
    EXPECT_EQ(m->settings.pad_type[0], 1);
    EXPECT_EQ(m->settings.pad_type[1], 2);
    EXPECT_STREQ(m->settings.pad_name[1], "Pad B");   // names stay with their player
}

TEST_F(PsxPadTest, WithoutACatalogueAKeyboardHasNoSticks)
{
    QuiModel *m = psx();
    // The model's descriptor is copied and the copy changed, so the original stays intact. The
    // model points at this local from here on.
    QuiConsoleDescriptor plain = *m->console;
    plain.pad_types = nullptr;
    plain.pad_type_count = 0;
    m->console = &plain;
    EXPECT_EQ(labels(m), (std::vector<std::string>{"Analog", "D-Pad"}));
    m->settings.player_source[0] = 1;
    m->settings.pad_type[0] = 2;
    EXPECT_STREQ(qui_model_psx_pad_type_refusal(m, 0, 0), "A keyboard has no analog sticks.");
    qui_model_set_psx_pad_type(m, 0, 0);
    // A refused entry leaves the stored type as it was.
    EXPECT_EQ(m->settings.pad_type[0], 2);
    EXPECT_STREQ(qui_model_psx_pad_type_label(m, 0), "D-Pad");
    m->settings.pad_type[0] = 1;   // read as the digital pad
    EXPECT_EQ(qui_model_psx_pad_type_index(m, 0), 1);

    // A gamepad player: ids clamped, 0 stored as 1, 3 refused without the flag.
    m->settings.player_source[1] = 2;
    struct Case {
        // 7 is clamped down to 2 and -4 up to 1, but 3 is refused outright, so the 1 stored
        // beforehand remains.
        int id, expect;
    } cases[] = {{2, 2}, {0, 1}, {7, 2}, {-4, 1}, {3, 1}};
    for (const Case &c : cases) {
        // Reset each time so that a refused id cannot be mistaken for the previous case's result.
        m->settings.pad_type[1] = 1;
        qui_model_set_pad_type(m, 1, c.id);
        EXPECT_EQ(m->settings.pad_type[1], c.expect) << c.id;
    }
    m->psx_pad_flag_a = true;
    qui_model_set_pad_type(m, 1, 3);
    EXPECT_EQ(m->settings.pad_type[1], 3);
}

TEST_F(PsxPadTest, CatalogueLimitsTheStoredType)
{
    QuiModel *m = psx();
    m->settings.pad_type[0] = 1;
    qui_model_set_pad_type(m, 0, 2);   // not in the PlayStation catalogue
    EXPECT_EQ(m->settings.pad_type[0], 1);
    m->psx_pad_flag_b = true;
    // Type 4 is in the catalogue only with this flag, so the same setter that ignored type 2 now
    // stores it.
    qui_model_set_pad_type(m, 0, 4);
    EXPECT_EQ(m->settings.pad_type[0], 4);
    EXPECT_STREQ(qui_model_psx_pad_type_label(m, 0), "DualShock (Analog)");
}

TEST_F(PsxPadTest, Multitap)
{
    QuiModel *m = psx(4, false);
    m->default_pad_type = 2;
    ASSERT_TRUE(qui_model_has_multitap(m));
    // The fixed pad is the digital one, so there are no sticks for the analog option to switch.
    // With default type 1 below, the option appears.
    EXPECT_FALSE(qui_model_has_multitap_analog(m));
    qui_model_toggle_multitap_analog(m);
    EXPECT_EQ(m->settings.multitap_analog_on, 0);
    qui_model_toggle_multitap(m);
    EXPECT_TRUE(qui_model_multitap_on(m));
    m->current_player = 3;
    qui_model_toggle_multitap(m);
    EXPECT_FALSE(qui_model_multitap_on(m));
    // Player index 3 exists only with the multitap on; switching it off must bring the selection
    // back to a player that is still there.
    EXPECT_EQ(m->current_player, 1);
    m->default_pad_type = 1;
    qui_model_toggle_multitap_analog(m);
    EXPECT_TRUE(qui_model_multitap_analog_on(m));

    QuiModel *two = psx(2);
    EXPECT_FALSE(qui_model_has_multitap(two));
    qui_model_toggle_multitap(two);
    EXPECT_EQ(two->settings.multitap_on, 0);
}

} // namespace

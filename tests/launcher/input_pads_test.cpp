// Binding code texts, the mod-option capture and the pad slots, the last with SDL's
// virtual joysticks plugged and unplugged between refreshes.
#include "launcher/input/input.h"

#include "platform/checksum.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks how binding codes turn into text, how an armed capture turns input events into a result
// string, and how pads get their ids and slots. The label and capture tests build their codes and
// events by hand and need no device. The slot tests plug in SDL virtual pads, call qui_pad_refresh
// to have them listed and opened, and then query them by instance id. The capture state and the
// slot table are globals, so tests reset or close them.
std::string pad_label(int code, size_t size = 96)
{
    // The preset text shows up in the result if the call writes nothing. The size passed must not
    // exceed these 96 bytes.
    char out[96] = "untouched";
    qui_pad_binding_label(code, out, size);
    return out;
}

TEST(PadBindingLabel, CodesReadAsButtonsAxesAndChords)
{
    // Codes from 1 are SDL button indexes plus one, so 5 is button 4, select. Codes from 100 are
    // 100 + 2 * axis, plus 1 for the positive direction: 103 is axis 1 pushed positive, ls_down.
    // Codes from 1000 carry a mask of buttons: 1005 is 1000 + 1 + 4, bits 0 and 2, "a + x". An
    // empty mask, 1000, is unbound.
    struct {
        int code;
        const char *text;
    } cases[] = {
        {0, "(unbound)"},       {-5, "(unbound)"},          {1, "a"},         {5, "select"},
        {8, "l3"},              {10, "l1"},                 {11, "r1"},       {12, "dpup"},
        {102, "ls_up"},         {103, "ls_down"},           {109, "l2"},      {1000, "(unbound)"},
        // Axes by the console's names, as the buttons: a trigger is l2 or r2, a stick's
        // direction ls_ or rs_ and the way it is pushed.
        {100, "ls_left"},       {101, "ls_right"},          {104, "rs_left"}, {107, "rs_down"},
        {111, "r2"},            {110, "r2-"},               {113, "axis+"},
        {1005, "a + x"},        {1003, "a + b"},            {1000 + (1 << 4) + (1 << 6), "select + start"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pad_label(c.code), c.text) << c.code;
    // The size includes the terminator, so 4 leaves room for three characters.
    EXPECT_EQ(pad_label(1005, 4), "a +");
    qui_pad_binding_label(1, nullptr, 10); // a null buffer is left alone
    char one[1] = {'x'};
    // With size 0 not even a terminator may be written.
    qui_pad_binding_label(1, one, 0);
    EXPECT_EQ(one[0], 'x');
}

TEST(PadBindingLabel, ButtonNamesAndConsoleTests)
{
    // This takes the bare SDL button index, one less than the binding code: select is 4 here and 5
    // above.
    EXPECT_STREQ(qui_pad_button_name(4), "select");
    EXPECT_STREQ(qui_pad_button_name(9), "l1");
    EXPECT_STREQ(qui_pad_button_name(6), "start");
    EXPECT_STREQ(qui_pad_button_name(40), "button");
    EXPECT_TRUE(qui_is_wii("WII"));
    EXPECT_TRUE(qui_is_wii("NintendoWii"));
    // The test is no plain search for "wii", since "NintendoWii" passes and "wiiu" must not.
    EXPECT_FALSE(qui_is_wii("wiiu"));
    EXPECT_TRUE(qui_is_gamecube("GCN"));
    EXPECT_TRUE(qui_is_saturn("Sega Saturn"));
    EXPECT_FALSE(qui_is_saturn(nullptr));
}

TEST(BindingLabels, KeyNamesPadInputsAndSnesNames)
{
    char out[32];
    // Keyboard codes are SDL scancodes and mouse codes are 512 plus the button number, so 513 is
    // Mouse1. 518 would be a sixth button and reads as unbound.
    struct {
        int code;
        const char *text;
    } keys[] = {{513, "Mouse1"}, {517, "Mouse5"}, {0, "(unbound)"}, {4, "A"}, {40, "Return"}, {518, "(unbound)"},
                {-3, "(unbound)"}};
    for (const auto &k : keys) {
        qui_binds_key_name(k.code, out, sizeof out);
        EXPECT_STREQ(out, k.text) << k.code;
    }
    // The first argument is the kind of input: 0 none, 1 button, 2 axis. The third is the axis
    // direction, and the names are SDL's own, unlike the console names in the binding labels.
    qui_binds_pad_input_label(2, 4, -1, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger-");
    qui_binds_pad_input_label(2, 1, 1, out, sizeof out);
    EXPECT_STREQ(out, "lefty+");
    qui_binds_pad_input_label(1, 0, 0, out, sizeof out);
    EXPECT_STREQ(out, "a");
    qui_binds_pad_input_label(0, 0, 0, out, sizeof out);
    EXPECT_STREQ(out, "(unbound)");
    struct {
        const char *name;
        const char *text;
    } snes[] = {{"lb", "L1"}, {"RB", "R1"}, {"dpadup", "D-Pad Up"}, {"START", "Start"}, {"Select", "Select"},
                {"", "(unbound)"}, {nullptr, "(unbound)"}, {"r2", "R2"}};
    for (const auto &s : snes) {
        qui_binds_snes_button_label(s.name, out, sizeof out);
        EXPECT_STREQ(out, s.text);
    }
}

SDL_Event key_down(SDL_Scancode sc, SDL_Keycode sym, int repeat = 0)
{
    // Zeroed first, so that fields not set below hold nothing random.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.repeat = Uint8(repeat);
    return e;
}

TEST(OptionCapture, FillsTheResultOnlyWhileArmed)
{
    // A reference to the global state, cleared here so that nothing left by another test arms it.
    QuiOptionCapture &c = qui_option_capture;
    c = QuiOptionCapture{};
    SDL_Event k = key_down(SDL_SCANCODE_Q, SDLK_q);
    // With widget_id at 0 nothing is armed, and false lets the event go on to its usual handling.
    EXPECT_FALSE(qui_option_binding_capture(&k));

    c.widget_id = 7;
    c.slot = 1;
    EXPECT_TRUE(qui_option_binding_capture(&k));
    // 20 is the scancode of Q; its keycode would be 113.
    EXPECT_STREQ(c.result, "key:20");
    // A repeat is swallowed without a code of its own.
    SDL_Event rep = key_down(SDL_SCANCODE_W, SDLK_w, 1);
    EXPECT_TRUE(qui_option_binding_capture(&rep));
    EXPECT_STREQ(c.result, "key:20");

    SDL_Event m{};
    m.type = SDL_MOUSEBUTTONDOWN;
    m.button.button = 3;
    // Still swallowed after a result was stored: recording a key does not disarm the capture, and
    // a later input overwrites the result.
    EXPECT_TRUE(qui_option_binding_capture(&m));
    EXPECT_STREQ(c.result, "mouse:3");
    m.button.button = 6;
    // Button 6 is swallowed but gives no code, so the earlier result stays.
    EXPECT_TRUE(qui_option_binding_capture(&m));
    EXPECT_STREQ(c.result, "mouse:3");

    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = 1;
    c.wheel_allowed = false;
    // A wheel that is not allowed is still kept from the rest of the program; it only leaves no
    // result.
    EXPECT_TRUE(qui_option_binding_capture(&w));
    EXPECT_STREQ(c.result, "mouse:3");
    c.wheel_allowed = true;
    // A flipped wheel reports the opposite sign, so y = 1 counts as -1, which is down.
    w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    EXPECT_TRUE(qui_option_binding_capture(&w));
    EXPECT_STREQ(c.result, "wheel:down");

    SDL_Event up{};
    up.type = SDL_KEYUP;
    EXPECT_TRUE(qui_option_binding_capture(&up));
    SDL_Event other{};
    other.type = SDL_WINDOWEVENT;
    EXPECT_FALSE(qui_option_binding_capture(&other));

    SDL_Event esc = key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    // Escape cancels and does not become a key code: it clears the widget, the slot and any result
    // already stored.
    EXPECT_TRUE(qui_option_binding_capture(&esc));
    EXPECT_EQ(c.widget_id, 0);
    EXPECT_EQ(c.slot, 0);
    EXPECT_STREQ(c.result, "");
}

TEST(PadStableId, HashesGuidWithPathOrSerial)
{
    const char *guid = "030000005e0400008e02000010010000";
    // 64 hex digits of a SHA-256 digest and the terminator.
    char id[65];
    qui_pad_stable_id(id, guid, "/dev/input/by-id/usb-pad-event-joystick", nullptr);
    ASSERT_EQ(std::strlen(id), 64u);
    // The bytes hashed: the GUID, a zero byte, the tag and the key.
    std::string bytes = std::string(guid) + std::string(1, '\0') + "p" + "/dev/input/by-id/usb-pad-event-joystick";
    uint8_t digest[32];
    SDL_memset(digest, 0, sizeof digest);
    qui_sha256(bytes.data(), bytes.size(), digest);
    char hex[65];
    // Each step writes two digits and a terminator, which the next step overwrites; the last
    // terminator lands on hex[64].
    for (int i = 0; i < 32; ++i)
        SDL_snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ(id, hex);

    char a[65], b[65], c[65], d[65];
    // The path goes before the serial here, otherwise the shared SER1 would give both pads one id.
    qui_pad_stable_id(a, guid, "/sys/devices/pci0000:00/usb1/1-2", "SER1");
    qui_pad_stable_id(b, guid, "/sys/devices/pci0000:00/usb1/1-3", "SER1");
    EXPECT_STRNE(a, b); // two identical pads on different ports
    qui_pad_stable_id(c, guid, "/dev/hidraw3", "SER1");  // no known prefix: the serial
    qui_pad_stable_id(d, guid, "\\\\?\\HID#VID_045E", nullptr);
    EXPECT_EQ(std::strlen(c), 64u);
    EXPECT_EQ(std::strlen(d), 64u);
    char e[65];
    qui_pad_stable_id(e, guid, nullptr, "SER1");
    // A path with an unknown prefix counts as no path at all, so both calls hash the serial.
    EXPECT_STREQ(c, e);

    // Each row lacks a usable path and serial, or has a GUID that is null or 41 characters long
    // where the real one has 32. The answer is then an empty id, not a hash that many pads would
    // share.
    struct {
        const char *guid, *path, *serial;
    } empty[] = {
        {guid, "/dev/hidraw3", nullptr}, {guid, nullptr, nullptr}, {guid, nullptr, ""}, {nullptr, nullptr, "S"},
        {"12345678901234567890123456789012345678901", nullptr, "S"},
    };
    for (const auto &x : empty) {
        char out[65] = "x";
        qui_pad_stable_id(out, x.guid, x.path, x.serial);
        EXPECT_STREQ(out, "");
    }
    // 32768 characters is the longest key accepted, so one more gives an empty id.
    std::string long_key(32769, 's');
    qui_pad_stable_id(a, guid, nullptr, long_key.c_str());
    EXPECT_STREQ(a, "");
    long_key.pop_back();
    qui_pad_stable_id(a, guid, nullptr, long_key.c_str());
    EXPECT_EQ(std::strlen(a), 64u);
}

class VirtualPads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before SDL_Init, because the joystick drivers start there.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        // The opened controllers are closed while their devices and SDL still exist.
        qui_pad_close_all();
        // The stored values are instance ids, not device indexes, whatever the loop variable is
        // called.
        for (int index : attached_)
            detach(index);
        SDL_Quit();
    }
    // A virtual pad with SDL's game-controller layout; returns its device index.
    int attach()
    {
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        // Device indexes shift when a pad goes away, so the instance id is what gets remembered.
        attached_.push_back(SDL_JoystickGetDeviceInstanceID(index));
        return index;
    }
    void detach(SDL_JoystickID id)
    {
        // Looks up the current index for the id. The loop ends at the first match, since detaching
        // changes the indexes.
        for (int k = 0; k < SDL_NumJoysticks(); ++k)
            if (SDL_JoystickGetDeviceInstanceID(k) == id && SDL_JoystickIsVirtual(k)) {
                SDL_JoystickDetachVirtual(k);
                break;
            }
    }
    void unplug(SDL_JoystickID id)
    {
        detach(id);
        // Forgotten here so that TearDown does not look for it again.
        std::erase(attached_, id);
    }
    // SDL finds only opened joysticks this way, so a refresh has to come first.
    SDL_Joystick *joystick(SDL_JoystickID id) { return SDL_JoystickFromInstanceID(id); }
    std::vector<SDL_JoystickID> attached_;
};

TEST_F(VirtualPads, InstanceZeroIsAPadAndSlotsFollowHotPlug)
{
    QuiPadInfo pads[8];
    EXPECT_EQ(qui_pad_refresh(pads, 8, 0), 0);
    EXPECT_EQ(qui_pad_refresh(nullptr, 8, 0), 0);
    EXPECT_EQ(qui_pad_refresh(pads, 0, 0), 0);

    attach();
    attach();
    ASSERT_EQ(qui_pad_refresh(pads, 8, 0), 2);
    SDL_JoystickID first = pads[0].instance_id, second = pads[1].instance_id;
    EXPECT_EQ(first, attached_[0]);
    // Zero is a valid instance id, so it cannot be used to mean "no pad".
    EXPECT_GE(first, 0);
    EXPECT_NE(pads[0].name[0], '\0');
    EXPECT_EQ(std::strlen(pads[0].guid), 32u);
    ASSERT_NE(qui_pad_slot_find(first), nullptr);
    EXPECT_EQ(qui_pad_slot_find(first), &qui_pad_slots[0]);
    EXPECT_EQ(qui_pad_slot_find(second), &qui_pad_slots[1]);
    int listed = 0;
    const QuiPadInfo *list = qui_pad_list(&listed);
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(list[1].instance_id, second);

    // Unplugging the first frees slot 0; the next pad plugged in takes it.
    unplug(first);
    ASSERT_EQ(qui_pad_refresh(pads, 8, 0), 1);
    EXPECT_EQ(pads[0].instance_id, second);
    EXPECT_EQ(qui_pad_slot_find(first), nullptr);
    EXPECT_EQ(qui_pad_slots[0].controller, nullptr);
    attach();
    ASSERT_EQ(qui_pad_refresh(pads, 8, 0), 2);
    SDL_JoystickID third = attached_.back();
    // A slot is not a list position: the new pad fills the free slot 0 while the older one stays
    // in slot 1.
    EXPECT_EQ(qui_pad_slot_find(third), &qui_pad_slots[0]);
    EXPECT_EQ(qui_pad_slot_find(second), &qui_pad_slots[1]);

    // A capacity of one lists only the first pad, and the other's slot is released.
    EXPECT_EQ(qui_pad_refresh(pads, 1, 0), 1);
    // The order of the list is not assumed, so the pad that was left out is worked out from the
    // one listed.
    EXPECT_EQ(qui_pad_slot_find(pads[0].instance_id == second ? third : second), nullptr);

    qui_pad_close_all();
    for (const QuiPadSlot &s : qui_pad_slots)
        EXPECT_EQ(s.controller, nullptr);
}

TEST_F(VirtualPads, NineControllersListEightAndAPlainJoystickNone)
{
    int plain = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 1, 1, 0);
    ASSERT_GE(plain, 0);
    attached_.push_back(SDL_JoystickGetDeviceInstanceID(plain));
    // SDL may have a mapping even for this joystick, in which case the check that it is not listed
    // is skipped.
    bool plain_is_controller = SDL_IsGameController(plain);
    for (int i = 0; i < 9; ++i)
        attach();
    QuiPadInfo pads[8];
    int n = qui_pad_refresh(pads, 8, 0);
    EXPECT_EQ(n, 8);
    if (!plain_is_controller) {
        for (int i = 0; i < n; ++i)
            EXPECT_NE(pads[i].instance_id, attached_[0]);
    }
    for (int i = 0; i < n; ++i)
        EXPECT_NE(qui_pad_slot_find(pads[i].instance_id), nullptr);
}

TEST_F(VirtualPads, ButtonsAxesAndRelease)
{
    attach();
    QuiPadInfo pads[8];
    ASSERT_EQ(qui_pad_refresh(pads, 8, 0), 1);
    SDL_JoystickID id = pads[0].instance_id;
    // Not null only because the refresh opened the pad.
    SDL_Joystick *j = joystick(id);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(qui_pad_all_released(id), 1);
    EXPECT_EQ(qui_pad_buttons(id), 0u);

    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    // Values set on a virtual joystick take effect at the next update.
    SDL_JoystickUpdate();
    // Bits are SDL button indexes: B is 1 and d-pad up is 11.
    EXPECT_EQ(qui_pad_buttons(id), (1u << 1) | (1u << 11));
    EXPECT_EQ(qui_pad_all_released(id), 0);
    // Both buttons go up before the axis rows, or every row would read as not released.
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 0);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_UP, 0);

    // An axis counts as released while its magnitude is below 8000, in both directions.
    struct {
        int value;
        int released;
    } axes[] = {{7999, 1}, {-7999, 1}, {8000, 0}, {-8000, 0}, {0, 1}};
    for (const auto &a : axes) {
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, Sint16(a.value));
        SDL_JoystickUpdate();
        EXPECT_EQ(qui_pad_all_released(id), a.released) << a.value;
    }
    // An id that no slot holds answers released and no buttons.
    EXPECT_EQ(qui_pad_all_released(id + 100), 1);
    EXPECT_EQ(qui_pad_buttons(id + 100), 0u);
}

} // namespace

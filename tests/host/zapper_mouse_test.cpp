// The Zapper mouse: pointer to crosshair and aim, and the trigger that waits
// for the button to come up after the menu closed.
#include "host/host.h"
#include "host/input/input_internal.h"

#include <gtest/gtest.h>

namespace {

TEST(ZapperAim, FrameAndPictureCoordinates)
{
    struct Case
    {
        float x, y;
        int w, h, left;
        HostZapperAim expected;
    };
    const Case cases[] = {
        {10.7f, 20.2f, 256, 240, 0, {10, 20, 10, 20}},
        {0.0f, 0.0f, 256, 240, 0, {0, 0, 0, 0}},
        {255.9f, 239.9f, 256, 240, 0, {255, 239, 255, 239}},
        {256.0f, 100.0f, 256, 240, 0, {-1, -1, -1, -1}},
        {-0.1f, 100.0f, 256, 240, 0, {-1, -1, -1, -1}},
        {100.0f, 240.0f, 256, 240, 0, {-1, -1, -1, -1}},
        // A 320-wide composed frame with the picture 32 pixels in.
        {42.5f, 7.0f, 320, 240, 32, {42, 7, 10, 7}},
        // On the frame's border, outside the picture: crosshair but no aim.
        {20.0f, 7.0f, 320, 240, 32, {20, 7, -1, -1}},
        {300.0f, 7.0f, 320, 240, 32, {300, 7, -1, -1}},
        // A frame taller than the picture: rows below 240 aim off-screen.
        {5.0f, 250.0f, 256, 260, 0, {5, 250, -1, -1}},
    };
    for (const Case &c : cases) {
        HostZapperAim a = host_zapper_aim(c.x, c.y, c.w, c.h, c.left);
        EXPECT_EQ(a.crosshair_x, c.expected.crosshair_x) << c.x << "," << c.y << " in " << c.w;
        EXPECT_EQ(a.crosshair_y, c.expected.crosshair_y) << c.x << "," << c.y << " in " << c.w;
        EXPECT_EQ(a.aim_x, c.expected.aim_x) << c.x << "," << c.y << " in " << c.w;
        EXPECT_EQ(a.aim_y, c.expected.aim_y) << c.x << "," << c.y << " in " << c.w;
    }
}

TEST(ZapperTrigger, ClickThatClosedTheMenuDoesNotFire)
{
    host_zapper_wait_release = false;
    EXPECT_TRUE(host_zapper_trigger(true));
    EXPECT_FALSE(host_zapper_trigger(false));

    // The menu closed with the button down: released until it comes up.
    host_zapper_wait_release = true;
    EXPECT_FALSE(host_zapper_trigger(true));
    EXPECT_FALSE(host_zapper_trigger(true));
    EXPECT_TRUE(host_zapper_wait_release);
    EXPECT_FALSE(host_zapper_trigger(false));
    EXPECT_FALSE(host_zapper_wait_release);
    // The next click fires.
    EXPECT_TRUE(host_zapper_trigger(true));
}

} // namespace

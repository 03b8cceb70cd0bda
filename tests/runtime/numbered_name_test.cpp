/*
 * Checks how cyc_numbered_name builds a numbered .png name from a path and a frame, and that it
 * reports failure when the result does not fit the buffer.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <string>

TEST(NumberedName, BaseExtensionAndFrame)
{
    struct Case {
        const char *path;
        // Padded with zeros to five digits, not limited to them: 7 gives 00007, while 123456 keeps
        // all six.
        long frame;
        const char *name;
    } cases[] = {
        {"shot.png", 0, "shot_00000.png"},
        {"shot.png", 60, "shot_00060.png"},
        {"out/shot", 7, "out/shot_00007.png"},
        {"a.b/shot", 1, "a.b/shot_00001.png"},     // the dot of a folder is not an extension
        {"a.b\\shot", 1, "a.b\\shot_00001.png"},
        {"dir/x.tar.png", 123456, "dir/x.tar_123456.png"},
        {".png", 2, "_00002.png"},
    };
    for (const Case &c : cases) {
        char out[1024];
        ASSERT_TRUE(cyc_numbered_name(out, sizeof out, c.path, c.frame)) << c.path;
        EXPECT_STREQ(out, c.name);
    }
}

TEST(NumberedName, TooLongIsRefusedNotCut)
{
    char out[1024];
    std::string base(1014, 'x');  // + "_00000" + ".png" = 1024 characters
    // The terminating null counts too: 1024 characters would need 1025 bytes.
    EXPECT_FALSE(cyc_numbered_name(out, sizeof out, (base + ".png").c_str(), 0));
    // One x fewer gives 1023 characters, which with the null fill the buffer exactly.
    EXPECT_TRUE(cyc_numbered_name(out, sizeof out, (base.substr(1) + ".png").c_str(), 0));
    EXPECT_EQ(std::string(out).size(), 1023u);
    char small[8];
    EXPECT_FALSE(cyc_numbered_name(small, sizeof small, "shot.png", 0));
}

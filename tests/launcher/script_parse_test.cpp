// Loading ZKL_SCRIPT: commands split at ';', at most 64 kept.
#include <gtest/gtest.h>

#include "launcher/services/script_driver.h"

#include <cstdlib>
#include <string>

namespace {

// Clearing `keep` first makes the load read the variable afresh instead of resuming a kept script.
// Null removes the variable, which the tests use to leave the global script empty.
void load(const char *value)
{
    qui_script.keep = false;
    if (value)
        setenv("ZKL_SCRIPT", value, 1);
    else
        unsetenv("ZKL_SCRIPT");
    qui_script_load();
}

// Empty pieces, as between ";;" or around the lone spaces, take no slot.
TEST(ScriptLoad, SplitsAndTrims)
{
    load("  click:10,20;;view:settings; \tkey:a;  ;quit");
    ASSERT_TRUE(qui_script_active());
    ASSERT_EQ(qui_script.count, 4);
    EXPECT_STREQ(qui_script.commands[0], "click:10,20");
    EXPECT_STREQ(qui_script.commands[1], "view:settings");
    EXPECT_STREQ(qui_script.commands[2], "\tkey:a"); // only spaces lead a command away
    EXPECT_STREQ(qui_script.commands[3], "quit");
    EXPECT_EQ(qui_script.cursor, 0);
    load(nullptr);
}

// Of 65 commands, "wait:0" to "wait:63" fit and "wait:64" is dropped.
TEST(ScriptLoad, SixtyFourCommandsAtMost)
{
    std::string text;
    for (int i = 0; i < 65; ++i)
        text += "wait:" + std::to_string(i) + ";";
    load(text.c_str());
    ASSERT_EQ(qui_script.count, 64);
    EXPECT_STREQ(qui_script.commands[63], "wait:63");
    load(nullptr);
}

TEST(ScriptLoad, EmptyOrUnsetIsInert)
{
    load("");
    EXPECT_FALSE(qui_script_active());
    load(" ; ;");
    EXPECT_FALSE(qui_script_active());
    load(nullptr);
    EXPECT_FALSE(qui_script_active());
}

TEST(ScriptLoad, KeptScriptResumes)
{
    load("wait:1;quit");
    qui_script.cursor = 1;
    qui_script_suspend();
    // The different value would show up below if the load read the variable again.
    setenv("ZKL_SCRIPT", "view:mods", 1);
    qui_script_load(); // keeps the suspended script and its place
    EXPECT_EQ(qui_script.count, 2);
    EXPECT_EQ(qui_script.cursor, 1);
    // The flag covers one load; the next one reads the variable again.
    EXPECT_FALSE(qui_script.keep);
    load(nullptr);
}

// Names must match whole: "quitnow" and "wait-ready" begin like accepted commands but are refused.
TEST(ScriptLoad, ModelFreeCommands)
{
    for (const char *c : {"size:800x600", "click:1,2", "key:a", "text:x", "wait:3", "shot:a.png", "quit"})
        EXPECT_TRUE(qui_script_model_free(c)) << c;
    for (const char *c : {"view:settings", "play", "quitnow", "wait-ready", "media-key:x"})
        EXPECT_FALSE(qui_script_model_free(c)) << c;
}

} // namespace

// Shader sources and one-pass presets as files: what loads, what a preset
// sets, and every preset that must be refused whole.
#include "host/host.h"
#include "host_test_support.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Loads shader files and one-pass presets from a scratch folder and checks the text, the filter
// and the wrap that come back, or the reason when a file is refused. Most fixture tests write
// small files and go through load, which turns a refusal into "<null>"; the later ones ask
// host_shader_check for its message instead. The tests without the fixture cover the trimming of
// text and the short notice made from a long error.
class ShaderSource : public ::testing::Test {
protected:
    HostScratch dir;
    unsigned filter = 0;
    unsigned wrap = GL_CLAMP_TO_EDGE;

    // The loaded source, or "<null>".
    std::string load(const std::string &path)
    {
        // Both are set again before each load, since a file that says nothing about them leaves
        // them as they were and an earlier preset's values would show through. Zero is not a GL
        // filter, so it means that none was chosen.
        filter = 0;
        wrap = GL_CLAMP_TO_EDGE;
        char *text = host_shader_load_source(path.c_str(), &filter, &wrap);
        std::string result = text ? text : "<null>";
        // The caller owns the returned text and frees it, after the copy above. Freeing the null
        // of a refused file does nothing.
        std::free(text);
        return result;
    }
};

TEST_F(ShaderSource, AGlslFileIsTheSourceAsItIs)
{
    host_write_file(dir.path("plain.glsl"), "void main() {}\n");
    EXPECT_EQ(load(dir.path("plain.glsl")), "void main() {}\n");
    EXPECT_EQ(filter, 0u);
    EXPECT_EQ(wrap, unsigned(GL_CLAMP_TO_EDGE));
}

TEST_F(ShaderSource, APresetLoadsItsShaderFromItsOwnFolder)
{
    std::filesystem::create_directories(dir.path("set"));
    host_write_file(dir.path("set/pass.glsl"), "// pass\n");
    // The loose forms a preset may have: comment and empty lines, blanks around a line, a carriage
    // return at its end, and values with or without quotes. The two scale lines ask for the full
    // output size and are accepted.
    host_write_file(dir.path("set/one.glslp"), "# a comment\n"
                                               "\n"
                                               "  shaders = \"1\"  \r\n"
                                               "shader0 = \"pass.glsl\"\n"
                                               "filter_linear0 = true\n"
                                               "wrap_mode0 = clamp_to_border\n"
                                               "scale_type0 = viewport\n"
                                               "scale0 = 1.0\n");
    EXPECT_EQ(load(dir.path("set/one.glslp")), "// pass\n");
    EXPECT_EQ(filter, unsigned(GL_LINEAR));
    EXPECT_EQ(wrap, unsigned(GL_CLAMP_TO_BORDER));

    // A later line overrides an earlier one.
    host_write_file(dir.path("set/two.glslp"), "shaders = 2\nshaders = 1\nshader0 = pass.glsl\n"
                                               "filter_linear0 = true\nfilter_linear0 = false\n");
    // The first line says 2 passes and the next says 1, so the count has to be judged after the
    // whole file is read, not line by line.
    EXPECT_EQ(load(dir.path("set/two.glslp")), "// pass\n");
    // An explicit false selects GL_NEAREST; it does not leave the 0 that stands for no choice.
    EXPECT_EQ(filter, unsigned(GL_NEAREST));
}

TEST_F(ShaderSource, TheFolderEndsAtTheLastSeparatorOfEitherKind)
{
    // Here a backslash is part of a file name, so a path can end in either.
    std::filesystem::create_directories(dir.path("a\\b"));
    // Each pass.glsl holds a different text, so the loaded text tells which folder was used. For
    // "x\p.glslp" a search for slashes alone would find "// beside". For "a\b/p.glslp", stopping
    // at the backslash would look for "a\pass.glsl", which does not exist.
    host_write_file(dir.path("pass.glsl"), "// beside\n");
    host_write_file(dir.path("x\\pass.glsl"), "// after the backslash\n");
    host_write_file(dir.path("a\\b/pass.glsl"), "// after the slash\n");
    host_write_file(dir.path("x\\p.glslp"), "shaders = 1\nshader0 = pass.glsl\n");
    host_write_file(dir.path("a\\b/p.glslp"), "shaders = 1\nshader0 = pass.glsl\n");
    EXPECT_EQ(load(dir.path("x\\p.glslp")), "// after the backslash\n");
    EXPECT_EQ(load(dir.path("a\\b/p.glslp")), "// after the slash\n");
}

TEST_F(ShaderSource, MalformedPresetsAreRefused)
{
    // This shader is there and loads, so the rows that name it are refused for the fault in their
    // preset and not for a missing file.
    host_write_file(dir.path("pass.glsl"), "// pass\n");
    const struct {
        const char *text, *why;
    } cases[] = {
        {"shaders = 2\nshader0 = pass.glsl\n", "two passes"},
        {"shaders = 1\nshader0 = pass.glsl\nalias0 = x\n", "an unknown key"},
        {"shaders = 1\nshader0 = pass.glsl\nscale0 = 2\n", "a scale of 2"},
        {"shaders = 1\nshader0 = pass.glsl\nscale_type0 = source\n", "a source scale"},
        {"shaders = 1\nshader0 = pass.glsl\nfilter_linear0 = yes\n", "a filter that is not true or false"},
        {"shaders = 1\nshader0 = pass.glsl\nwrap_mode0 = repeat\n", "a repeating wrap"},
        {"shaders = 1\nshader0 = pass.glsl\njust words\n", "a line without ="},
        {"shader0 = pass.glsl\n", "no shaders line"},
        {"shaders = 1\n", "no shader file"},
        {"shaders = 1\nshader0 = \"\"\n", "an empty shader file name"},
        {"shaders = 1\nshader0 = missing.glsl\n", "a shader file that is not there"},
    };
    int i = 0;
    for (const auto &c : cases) {
        // A new file name for each row, so no row can pass on what an earlier one left behind.
        std::string path = dir.path("bad" + std::to_string(i++) + ".glslp");
        host_write_file(path, c.text);
        EXPECT_EQ(load(path), "<null>") << c.why;
    }
}

TEST_F(ShaderSource, FilesAreReadUpTo128KiBWithAKnownExtension)
{
    // 128 KiB is 131072 bytes. A file of exactly that size loads, and one byte more is refused
    // whole, not cut.
    host_write_file(dir.path("full.glsl"), std::string(131072, 'x'));
    host_write_file(dir.path("over.glsl"), std::string(131073, 'x'));
    host_write_file(dir.path("empty.glsl"), "");
    host_write_file(dir.path("shader.txt"), "void main() {}\n");
    host_write_file(dir.path("upper.GLSL"), "void main() {}\n");
    host_write_file(dir.path("noext"), "void main() {}\n");
    EXPECT_EQ(load(dir.path("full.glsl")).size(), 131072u);
    EXPECT_EQ(load(dir.path("over.glsl")), "<null>");
    EXPECT_EQ(load(dir.path("empty.glsl")), "<null>");
    EXPECT_EQ(load(dir.path("shader.txt")), "<null>");
    // The extension is matched with its letter case, so ".GLSL" is not known.
    EXPECT_EQ(load(dir.path("upper.GLSL")), "<null>");
    EXPECT_EQ(load(dir.path("noext")), "<null>");
    EXPECT_EQ(load(dir.path("missing.glsl")), "<null>");
}

TEST_F(ShaderSource, TheCheckSaysWhyAFileCannotBeLoaded)
{
    host_write_file(dir.path("pass.glsl"), "// pass\n");
    host_write_file(dir.path("good.glslp"), "shaders = 1\nshader0 = pass.glsl\n");
    host_write_file(dir.path("lost.glslp"), "shaders = 1\nshader0 = missing.glsl\n");
    host_write_file(dir.path("two.glslp"), "shaders = 2\nshader0 = pass.glsl\n");
    host_write_file(dir.path("fbo.glslp"), "shaders = 1\nshader0 = pass.glsl\nscale_type0 = source\n");
    host_write_file(dir.path("notes.txt"), "text\n");
    host_write_file(dir.path("empty.glsl"), "");
    const struct {
        const char *file;
        const char *why; // "" when it loads
    } cases[] = {
        {"good.glslp", ""},
        {"pass.glsl", ""},
        {"lost.glslp", "lost.glslp: its shader missing.glsl cannot be read (No such file or directory)"},
        {"gone.glslp", "gone.glslp cannot be read (No such file or directory)"},
        {"two.glslp", "two.glslp: a preset here has exactly one pass (shaders = 1) and names its shader0 file"},
        {"fbo.glslp", "fbo.glslp: \"scale_type0 = source\" is not a setting this one-pass output can honour"},
        {"notes.txt", "notes.txt is neither a .glsl shader nor a .glslp preset"},
        {"empty.glsl", "empty.glsl is empty"},
    };
    for (const auto &c : cases) {
        // Starts with old text to show that a successful check empties the buffer and does not
        // merely leave it alone.
        char why[256] = "stale";
        EXPECT_EQ(host_shader_check(dir.path(c.file).c_str(), why, sizeof why), c.why[0] == '\0') << c.file;
        // The reasons begin with the bare file name, although the check was given the full path.
        EXPECT_STREQ(why, c.why) << c.file;
    }
}

// A preset named under assets/shaders is looked for beside the program first; when it is
// there but cannot load, its reason is the one given, wherever the program runs.
TEST_F(ShaderSource, AShippedPresetThatCannotLoadGivesItsOwnReason)
{
    char *base = SDL_GetBasePath();
    ASSERT_NE(base, nullptr);
    const std::filesystem::path shipped = std::filesystem::path(base) / "assets" / "shaders";
    // SDL2 hands over ownership of the base path, so it is released with SDL_free, once the path
    // above has its own copy.
    SDL_free(base);
    std::filesystem::create_directories(shipped);
    // The process id keeps two runs of this program from sharing or removing each other's preset
    // in the common folder.
    const std::string name = "broken-" + std::to_string(getpid()) + ".glslp";
    host_write_file((shipped / name).string(), "shaders = 1\nshader0 = missing.glsl\n");
    const std::filesystem::path was = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back below before anything
    // else runs. The check in between is an EXPECT, as an ASSERT would return early and leave both
    // the folder and the preset behind.
    std::filesystem::current_path(dir.path()); // no assets/shaders here
    char why[256] = "";
    EXPECT_FALSE(host_shader_check(("assets/shaders/" + name).c_str(), why, sizeof why));
    std::filesystem::current_path(was);
    std::filesystem::remove(shipped / name);
    // The reason names the missing shader. If the search had gone on to the current folder, it
    // would say that the preset itself cannot be read.
    EXPECT_EQ(std::string(why), name + ": its shader missing.glsl cannot be read (No such file or directory)");
}

TEST(TextTrim, TakesBlanksTabsAndCarriageReturnsOffBothEnds)
{
    // Blanks inside the text stay, both of them.
    char a[] = " \t value with  inner \r\t ";
    EXPECT_STREQ(host_text_trim(a), "value with  inner");
    char b[] = "\r\r";
    EXPECT_STREQ(host_text_trim(b), "");
    char c[] = "x";
    EXPECT_STREQ(host_text_trim(c), "x");
}

} // namespace

// The window's notice of a shader that did not load: the reason's first line whole, or
// cut after a word when it goes on, then where the rest is; never a word cut in half.
TEST(ShaderNotice, TheFirstLineWholeOrCutAfterAWord)
{
    const std::string compile = "crt.glslp: the shader does not compile: 0:6(24): error: operands to arithmetic "
                                "operators must be numeric";
    const std::string log = "fragment stage:\n0:6(24): error: operands to arithmetic operators must be numeric\n";
    const std::string ending = "... (the session log has the whole compiler log)";
    // A reason as long as its buffer holds: its last word is cut.
    std::string full(sizeof host_shader_error - 1, 'x');
    // The new text is 40 characters like the part it replaces, so the length does not change. The
    // loop then puts a blank at 50, 59 and so on, which makes words of eight letters.
    full.replace(0, 40, "crt.glslp: it cannot be read because of ");
    for (size_t at = 50; at < full.size(); at += 9)
        full[at] = ' ';
    // In the last row 100 bytes hold 99 characters, and the 48 of the ending leave 51. The
    // reason's words fit up to "0:6(24):", 48 characters, and the colon at the cut is dropped, so
    // 47 are shown. A reason that fits on one line is shown without an ending even when there is a
    // log, and without a log the ending is just the dots.
    struct {
        const char *name;
        std::string reason, log;
        size_t size;
        std::string shown;
    } cases[] = {
        {"one line", compile, log, 320, compile},
        {"more lines", compile + "\n0:6(51): error: size mismatch", log, 320, compile + ending},
        {"no compiler", "crt.glslp: its shader a.glsl cannot be read\nmore", "", 320,
         "crt.glslp: its shader a.glsl cannot be read..."},
        {"too long for the notice", compile + "\n", log, 100,
         "crt.glslp: the shader does not compile: 0:6(24)" + ending},
    };
    for (const auto &c : cases) {
        char out[320];
        host_shader_notice_text(c.reason.c_str(), c.log.c_str(), out, c.size);
        EXPECT_EQ(std::string(out), c.shown) << c.name;
    }
    // The cut reason ends after its last whole word.
    char out[320];
    host_shader_notice_text(full.c_str(), "", out, sizeof out);
    const std::string shown = out;
    // Stops before the subtraction below could wrap around on a text shorter than the dots.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    const std::string kept = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(full.compare(0, kept.size(), kept), 0);
    // The kept part is an unchanged start of the reason, and the next character there is a blank,
    // so the cut lies exactly at the end of a word.
    EXPECT_EQ(full[kept.size()], ' ') << shown;
    EXPECT_LT(kept.size(), full.size() - 1);
}

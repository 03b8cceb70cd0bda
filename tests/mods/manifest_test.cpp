/*
 * Checks how manifest text becomes a ModPackage, which texts are refused and with what exact
 * message. Most texts go through one table: small helpers append sections to a minimal manifest
 * that reads, read_error folds the outcome into one string, and a loop compares it with the
 * expected one. The other tests look at the filled records, the stored form of defaults, value
 * checks on a bare ModOption, and read_manifest with real paths. Many messages carry a line
 * number, so the number of lines in the helpers matters to the expected results.
 */
#include "mods/mods.h"
#include "mods_test_support.h"

namespace {

// The table also cuts this text by character offset: "format_version = 1" with its newline takes
// 19 characters, and the id line for "demo" brings that to 31. substr(0, 49) has to stop before
// the name line, since its case expects a missing name but no missing version. Changing the length
// of an early line moves these cuts. The text ends inside its [[feature]] section, so a key
// appended without a header belongs to that feature.
const std::string base = minimal_manifest_text;  // 10 lines; appended lines start at 11
// Forty lower-case hex digits, the length of a SHA-1 written as text; the table shows the same
// length in upper case being refused.
const std::string sha_a = std::string(40, 'a');
// Has to differ from sha_a, because a list that names one digest twice is refused.
const std::string sha_b = std::string(40, 'b');

// Builds an external ROM section that reads as it stands and puts EXTRA behind it. A later line
// for the same key replaces the earlier one, so "size = 17" in EXTRA overrides the 16 set here,
// and a case can try a bad value without a template of its own.
std::string rom(const std::string &id, const std::string &extra = "")
{
    return "[[external_rom]]\nfeature = \"main\"\nid = \"" + id +
           "\"\nlabel = \"Disk\"\nformat = \"raw\"\nidentity = \"Disk 1\"\nsize = 16\nnormalized_sha1 = \"" + sha_a +
           "\"\n" + extra;
}

// Sets no type, and the option then reads as a boolean: a default of "maybe" fails with "Speed
// must be true or false". Cases for other types start EXTRA with a type line. Messages about the
// value begin with the label, so changing it changes the expected errors.
std::string option(const std::string &extra)
{
    return "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\n" + extra;
}

// One row of the table. The error is compared whole, not by a part of it, so any change of wording
// shows up here.
struct ManifestCase {
    const char *what;
    std::string text;
    std::string error;  // empty: the manifest reads
};

// Folds success and message into one string, so that a row needs a single comparison: "" for a
// text that reads, otherwise the message.
std::string read_error(const std::string &text)
{
    // A fresh package for each call, so that records of an earlier text cannot make a later one
    // look like a duplicate.
    ModPackage package;
    std::string error;
    if (read_manifest_text(text, package, &error))
        return "";
    // A refusal without a message must not come back as "", which would count as success in the
    // rows that expect the manifest to read.
    return error.empty() ? "(failed without a message)" : error;
}

TEST(Manifest, TableOfTextsGivesResultsAndMessages)
{
    // Ends in an open quote; a row adds the key, the closing quote and the line. In the byte-order
    // mark case the key includes the three bytes of the mark, because it is not skipped and
    // becomes part of the first key.
    const std::string field = "invalid or unsupported manifest field '";
    // Integer steps count from min: with min 0 and step 3 a default of 4 leaves a remainder of 1
    // and is refused, while min -4 and step 4 accept +04, at a distance of 8. An integer option
    // without a default line fails because the default it starts with is "false". Order matters as
    // well: a plugin has to come after its feature and a choice after an option. A ROM id may be
    // declared twice if both are shared and agree in their fields; a changed size is enough to
    // refuse the second.
    const ManifestCase cases[] = {
        // Line syntax, comments, BOM and line ends.
        {"minimal manifest", base, ""},
        {"empty file", "", "manifest is missing required package fields: format_version, id, version, name, [[target]], [[feature]]"},
        {"only comments and blanks", "# one\n\n   # two\n", "manifest is missing required package fields: format_version, id, version, name, [[target]], [[feature]]"},
        {"format_version with a comment", "format_version = 1 # the first\n" + base.substr(19), ""},
        {"format_version 2", "format_version = 2\n" + base.substr(19), field + "format_version' on line 1"},
        {"format_version quoted", "format_version = \"1\"\n" + base.substr(19), field + "format_version' on line 1"},
        {"format_version missing", base.substr(19), "manifest is missing required package fields: format_version"},
        {"byte-order mark", "\xEF\xBB\xBF" + base, field + "\xEF\xBB\xBF" "format_version' on line 1"},
        {"CR LF line ends", [] { std::string t; for (char c : base) { if (c == '\n') t += '\r'; t += c; } return t; }(), ""},
        {"comment lines are counted", "# a\n# b\nformat_version\n", "invalid manifest line 3"},
        {"line without equals", base + "bogus\n", "invalid manifest line 11"},
        {"single-bracket header", base + "[feature]\n", "invalid manifest line 11"},
        {"spaces inside a header", base + "[[ feature ]]\nid = \"b\"\nname = \"B\"\n", ""},
        {"unknown section", base + "[[features]]\n", "unsupported manifest section [[features]]"},
        {"empty section name", base + "[[]]\n", "unsupported manifest section [[]]"},
        {"choice before any option", base + "[[option.choice]]\n", "option.choice appears before option"},
        {"unknown top-level key", "colour = \"red\"\n" + base, field + "colour' on line 1"},
        {"package key after a header", base + "author = \"Me\"\n", field + "author' on line 11"},
        {"bad escape in a string", base + "description = \"a\\q\"\n", field + "description' on line 11"},
        {"backslash before the closing quote", base + "description = \"a\\\"\n", field + "description' on line 11"},
        {"unquoted string", base + "description = plain\n", field + "description' on line 11"},
        {"resolver declarative", "resolver = \"declarative\"\nsave_compatibility = \"any\"\n" + base, ""},
        {"resolver other", "resolver = \"greedy\"\n" + base, field + "resolver' on line 1"},
        // Targets.
        {"no target", "format_version = 1\nid = \"demo\"\nversion = \"1\"\nname = \"D\"\n[[feature]]\nid = \"m\"\nname = \"M\"\n",
         "manifest is missing required package fields: [[target]]"},
        {"upper-case target CRC", base + "[[target]]\ngame_id = \"x\"\nrom_crc32 = \"0123ABCD\"\n", "manifest has an invalid target"},
        {"target without game", base + "[[target]]\nrom_crc32 = \"0123abcd\"\n", "manifest has an invalid target"},
        {"package id not an id", "format_version = 1\nid = \"Demo\"\n" + base.substr(31),
         "manifest is missing required package fields: id (\"Demo\" is not a package id)"},
        {"no name and no feature", base.substr(0, 49) + "[[target]]\ngame_id = \"x\"\nrom_crc32 = \"0123abcd\"\n",
         "manifest is missing required package fields: name, [[feature]]"},
        // Features and their references.
        {"requires two references", base + "requires = [ \"a/b\" , \"c/d\" ]\n", ""},
        {"requires empty list", base + "requires = []\n", field + "requires' on line 11"},
        {"requires trailing comma", base + "requires = [\"a/b\",]\n", field + "requires' on line 11"},
        {"requires one part", base + "requires = [\"a\"]\n", "manifest has an invalid or duplicate feature"},
        {"requires three parts", base + "requires = [\"a/b/c\"]\n", "manifest has an invalid or duplicate feature"},
        {"migration of two parts", base + "migrate_from_option = \"a/b\"\n", "manifest has an invalid or duplicate feature"},
        {"migration of three parts", base + "migrate_from_option = \"a/b/c\"\n", ""},
        {"exclusive group not an id", base + "exclusive_group = \"Big\"\n", "manifest has an invalid or duplicate feature"},
        {"exclusive groups list", base + "exclusive_groups = [\"x\", \"y.z\"]\n", ""},
        {"duplicate feature", base + "[[feature]]\nid = \"main\"\nname = \"Again\"\n", "manifest has an invalid or duplicate feature"},
        {"feature without name", base + "[[feature]]\nid = \"b\"\n", "manifest has an invalid or duplicate feature"},
        {"boolean as text", base + "default_enabled = \"true\"\n", field + "default_enabled' on line 11"},
        // Options and choices.
        {"boolean option", base + option("default = true\n"), ""},
        {"boolean option bad default", base + option("default = \"maybe\"\n"), "Speed must be true or false"},
        {"integer option keeps the default false", base + option("type = \"integer\"\n"), "Speed is outside its allowed range"},
        {"integer option in range", base + option("type = \"integer\"\nmin = -4\nmax = 8\nstep = 4\ndefault = +04\n"), ""},
        {"integer option off its step", base + option("type = \"integer\"\nmin = 0\nmax = 8\nstep = 3\ndefault = 4\n"),
         "Speed is outside its allowed range"},
        {"integer option step 0", base + option("type = \"integer\"\nstep = 0\ndefault = 0\n"), "Speed is outside its allowed range"},
        {"integer in hex", base + option("type = \"integer\"\nmax = 0x10\n"), field + "max' on line 16"},
        {"unknown option type", base + option("type = \"float\"\n"), field + "type' on line 15"},
        {"choice option without choices", base + option("type = \"choice\"\ndefault = \"a\"\n"), "Speed has an unknown choice"},
        {"choice option", base + option("type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"), ""},
        {"choice without label", base + option("type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\n"),
         "choice option has no valid choices"},
        {"option of an unknown feature", base + "[[option]]\nfeature = \"other\"\nid = \"x\"\nlabel = \"X\"\n", "manifest has an invalid option"},
        {"option twice", base + option("") + option(""), "manifest has an invalid option"},
        {"option without label", base + "[[option]]\nfeature = \"main\"\nid = \"x\"\n", "manifest has an invalid option"},
        // Plugins.
        {"plugin claim", base + "[[plugin]]\nfeature = \"main\"\nid = \"vurudove.demo\"\n", ""},
        {"empty plugin section", base + "[[plugin]]\n[[target]]\ngame_id = \"x\"\nrom_crc32 = \"00000000\"\n", ""},
        {"plugin before its feature",
         base + "[[plugin]]\nfeature = \"late\"\nid = \"p\"\n[[feature]]\nid = \"late\"\nname = \"Late\"\n",
         "plugin has an invalid feature or id"},
        {"plugin id not an id", base + "[[plugin]]\nfeature = \"main\"\nid = \"P\"\n", "plugin has an invalid feature or id"},
        {"plugin with half a condition", base + "[[plugin]]\nfeature = \"main\"\nid = \"p\"\nwhen_option = \"speed\"\n",
         "plugin condition requires both when_option and when_value"},
        {"plugin condition of an unknown option",
         base + "[[plugin]]\nfeature = \"main\"\nid = \"p\"\nwhen_option = \"turbo\"\nwhen_value = \"true\"\n",
         "plugin condition references unknown option 'turbo'"},
        {"plugin condition with a bad value",
         base + option("") + "[[plugin]]\nfeature = \"main\"\nid = \"p\"\nwhen_option = \"speed\"\nwhen_value = \"on\"\n",
         "Speed must be true or false"},
        {"plugin key that plugins lack", base + "[[plugin]]\nname = \"x\"\n", field + "name' on line 12"},
        // External ROMs.
        {"external ROM", base + rom("disk"), ""},
        {"ROM size 0", base + rom("disk", "size = 0\n"), field + "size' on line 19"},
        {"ROM size negative", base + rom("disk", "size = -1\n"), field + "size' on line 19"},
        {"ROM size in hex", base + rom("disk", "size = 0x10\n"), field + "size' on line 19"},
        {"ROM digest upper case", base + rom("disk", "normalized_sha1 = \"" + std::string(40, 'A') + "\"\n"),
         "manifest has an invalid external ROM resource"},
        {"ROM digest list", base + rom("disk", "normalized_sha1 = [\"" + sha_a + "\", \"" + sha_b + "\"]\n"), ""},
        {"ROM digest twice", base + rom("disk", "normalized_sha1 = [\"" + sha_a + "\", \"" + sha_a + "\"]\n"),
         "manifest has an invalid external ROM resource"},
        {"ROM format unknown", base + rom("disk", "format = \"zip\"\n"), "manifest has an invalid external ROM resource"},
        {"ROM without size", base + "[[external_rom]]\nfeature = \"main\"\nid = \"d\"\nlabel = \"D\"\nformat = \"raw\"\n"
                                    "identity = \"I\"\nnormalized_sha1 = \"" + sha_a + "\"\n",
         "manifest has an invalid external ROM resource"},
        {"shared ROM declared twice alike", base + rom("disk", "shared = true\n") + rom("disk", "shared = true\n"), ""},
        {"ROM declared twice not shared", base + rom("disk") + rom("disk"), "manifest has an invalid external ROM resource"},
        {"shared ROMs that differ", base + rom("disk", "shared = true\n") + rom("disk", "shared = true\nsize = 17\n"),
         "manifest has an invalid external ROM resource"},
        // HD packs.
        {"HD pack in the package", base + "[[hd_pack]]\nfeature = \"main\"\ndirectory = \"hd/pack/\"\n", ""},
        {"HD pack absolute", base + "[[hd_pack]]\nfeature = \"main\"\ndirectory = \"/hd\"\n", "manifest has an invalid HD pack descriptor"},
        {"HD pack leaving the package", base + "[[hd_pack]]\nfeature = \"main\"\ndirectory = \"hd/../x\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"HD patch without CRC", base + "[[hd_pack]]\nfeature = \"main\"\ndirectory = \"hd\"\npatch = \"p.ips\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"HD patch with CRC", base + "[[hd_pack]]\nfeature = \"main\"\ndirectory = \"hd\"\npatch = \"p.ips\"\npatched_rom_crc32 = \"89abcdef\"\n", ""},
        {"second HD pack of a feature",
         base + "[[hd_pack]]\nfeature = \"main\"\ndirectory = \"a\"\n[[hd_pack]]\nfeature = \"main\"\ndirectory = \"b\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"Mesen pack", base + "[[hd_pack]]\nfeature = \"main\"\nsource = \"mesen\"\nresource_id = \"pack\"\nlabel = \"Pack\"\n"
                              "artwork_provider = \"art\"\n", ""},
        {"Mesen pack named like a ROM",
         base + rom("disk") + "[[hd_pack]]\nfeature = \"main\"\nsource = \"mesen\"\nresource_id = \"disk\"\nlabel = \"P\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"Mesen pack with a directory",
         base + "[[hd_pack]]\nfeature = \"main\"\nsource = \"mesen\"\nresource_id = \"p\"\nlabel = \"P\"\ndirectory = \"hd\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"artwork provider on a package pack",
         base + "[[hd_pack]]\nfeature = \"main\"\ndirectory = \"hd\"\nartwork_provider = \"art\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"HD pack of another source", base + "[[hd_pack]]\nfeature = \"main\"\ndirectory = \"hd\"\nsource = \"web\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"HD pack of no feature", base + "[[hd_pack]]\nfeature = \"none\"\ndirectory = \"hd\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"HD pack path not UTF-8", base + "[[hd_pack]]\nfeature = \"main\"\ndirectory = \"hd\xff\"\n",
         "manifest has an invalid HD pack descriptor"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's description tells which
    // one failed.
    for (const ManifestCase &c : cases)
        EXPECT_EQ(read_error(c.text), c.error) << c.what;
}

// A header opens a new record and the keys below it fill that record. [[option.choice]] belongs to
// the option opened last, so both choices here land in options[1].
TEST(Manifest, FillsEveryRecordFromItsSection)
{
    // The package's own keys stand before the first header, because below a header a key is read
    // for that section: the table has an author line after [[feature]] refused.
    const std::string text =
        "format_version = 1\n"
        "id = \"demo.pack\"\n"
        "version = \"2.0 beta\"\n"
        "name = \"First\"\n"
        "name = \"Demo # one\" # the later line wins; the first '#' is in the string\n"
        "author = \"A \\\"quoted\\\" # name\"\n"
        "description = \"two\\nlines\\tand\\\\\"\n"
        "license = \"MIT\"\n"
        "[[target]]\n"
        "game_id = \"vorthune-usa\"\n"
        "rom_crc32 = \"0123abcd\"\n"
        "[[feature]]\n"
        "id = \"main\"\n"
        "name = \"Main\"\n"
        "group = \"Looks\"\n"
        "requires = [\"other/base\"]\n"
        "default_enabled = true\n"
        "camera_controls = true\n"
        "[[option]]\n"
        "feature = \"main\"\n"
        "id = \"level\"\n"
        "label = \"Level\"\n"
        "type = \"integer\"\n"
        "min = -10\n"
        "max = 10\n"
        "default = -007\n"
        "[[option]]\n"
        "feature = \"main\"\n"
        "id = \"look\"\n"
        "label = \"Look\"\n"
        "type = \"choice\"\n"
        "default = \"crt\"\n"
        "[[option.choice]]\n"
        "value = \"crt\"\n"
        "label = \"CRT\"\n"
        "[[option.choice]]\n"
        "value = \"flat\"\n"
        "label = \"Flat\"\n"
        "[[plugin]]\n"
        "feature = \"main\"\n"
        "id = \"vurudove.look\"\n"
        "when_option = \"look\"\n"
        "when_value = \"crt\"\n"
        "[[hd_pack]]\n"
        "feature = \"main\"\n"
        "directory = \"hd\"\n";
    ModPackage p;
    std::string error;
    // The checks below index into the vectors, so a failed read has to end the test here.
    ASSERT_TRUE(read_manifest_text(text, p, &error)) << error;
    EXPECT_EQ(p.format_version, 1);
    EXPECT_EQ(p.id, "demo.pack");
    EXPECT_EQ(p.version, "2.0 beta");
    EXPECT_EQ(p.name, "Demo # one");
    // An escaped quote does not end the string, so the '#' behind it is still text and not the
    // start of a comment.
    EXPECT_EQ(p.author, "A \"quoted\" # name");
    // The manifest holds the escapes \n, \t and a doubled backslash; reading turns them into a
    // newline, a tab and a single backslash.
    EXPECT_EQ(p.description, "two\nlines\tand\\");
    ASSERT_EQ(p.features.size(), 1u);
    const ModFeature &f = p.features[0];
    EXPECT_EQ(f.group, "Looks");
    EXPECT_EQ(f.requirements, std::vector<std::string>{"other/base"});
    EXPECT_TRUE(f.default_enabled);
    EXPECT_TRUE(f.camera_controls);
    // No line of the text sets this flag, so the value is the record's own default.
    EXPECT_FALSE(f.experimental);
    // The section's own plugin first, then the one every HD pack claims.
    ASSERT_EQ(f.plugins.size(), 2u);
    EXPECT_EQ(f.plugins[0].id, "vurudove.look");
    EXPECT_EQ(f.plugins[0].when_option, "look");
    EXPECT_EQ(f.plugins[0].when_value, "crt");
    EXPECT_EQ(f.plugins[1].id, "vurudove.hd-pack");
    // The claim added for the HD pack carries no condition, unlike the one above it.
    EXPECT_TRUE(f.plugins[1].when_option.empty());
    ASSERT_EQ(p.options.size(), 2u);
    EXPECT_EQ(p.options[0].type, ModOptionType::integer);
    // The default is parsed as a number and written back as text, so -007 becomes -7. No step is
    // given, and a distance of 3 from min has to pass all the same.
    EXPECT_EQ(p.options[0].default_value, "-7");
    EXPECT_EQ(p.options[0].min, -10);
    // ASSERT, since index 1 is read below.
    ASSERT_EQ(p.options[1].choices.size(), 2u);
    EXPECT_EQ(p.options[1].choices[1].value, "flat");
    EXPECT_EQ(p.options[1].choices[1].label, "Flat");
    ASSERT_EQ(p.hd_packs.size(), 1u);
    EXPECT_EQ(p.hd_packs[0].directory, "hd");
}

TEST(Manifest, UnescapedInnerQuoteEndsTheStringForTheCommentScan)
{
    // "a"#b": the second quote closes the string for the comment scan, so '#' cuts the
    // line and the value is "a"; without the '#' the inner quote is an ordinary character.
    ModPackage cut, kept;
    // The line is looked at twice: the comment scan cuts it first, and what is left is then parsed
    // as a value. The caller may pass nullptr if it does not want the message.
    ASSERT_TRUE(read_manifest_text(base + "description = \"a\"#b\"\n", cut, nullptr));
    EXPECT_EQ(cut.features[0].description, "a");
    // Here the value parser sees the whole line and takes off the first and the last quote.
    ASSERT_TRUE(read_manifest_text(base + "description = \"a\"b\"\n", kept, nullptr));
    EXPECT_EQ(kept.features[0].description, "a\"b");
}

// A default may be written bare or quoted. Both end up in one text form, so two spellings of the
// same value are stored alike.
TEST(Manifest, DefaultsAreStoredAsText)
{
    // Integers are parsed and written anew: +07 loses its sign and its zero and becomes 7, and -0
    // becomes 0. Booleans keep their word, without the quotes if there were any.
    const struct {
        const char *line;
        const char *type;
        const char *stored;
    } cases[] = {
        {"default = +07", "integer", "7"},
        {"default = 0", "integer", "0"},
        {"default = -0", "integer", "0"},
        {"default = true", "boolean", "true"},
        {"default = \"false\"", "boolean", "false"},
        {"default = \"3\"", "integer", "3"},
    };
    for (const auto &c : cases) {
        ModPackage p;
        std::string error;
        // The line max = 10 makes sure that 7 and 3 are in range. A boolean option accepts the
        // same line, so one template serves both types.
        std::string text = base + option(std::string("type = \"") + c.type + "\"\nmax = 10\n" + c.line + "\n");
        ASSERT_TRUE(read_manifest_text(text, p, &error)) << c.line << ": " << error;
        EXPECT_EQ(p.options[0].default_value, c.stored) << c.line;
    }
}

// The three types are checked on one ModOption whose type is switched in between, so fields set
// for an earlier type stay in place. Messages start with the label, and the error pointer may be
// null.
TEST(Manifest, ValidateValueByType)
{
    // Counts as a boolean as long as no type is set.
    ModOption o;
    o.label = "Gain";
    std::string error;
    EXPECT_TRUE(o.validate_value("true", &error));
    EXPECT_FALSE(o.validate_value(" true", &error));  // booleans are not trimmed
    EXPECT_EQ(error, "Gain must be true or false");

    o.type = ModOptionType::integer;
    // The widest range there is. The distance from min can reach 2^64 - 1, which fits an unsigned
    // 64-bit number but not a signed one.
    o.min = INT64_MIN;
    o.max = INT64_MAX;
    o.step = 2;
    // The distance from min exceeds the signed range here and must still be exact.
    EXPECT_TRUE(o.validate_value("0", nullptr));
    // From INT64_MIN to 0 is 9223372036854775808, an even distance, so 0 fits step 2. 1 is one
    // further, at an odd distance, and fails; counted from zero it would fail too, but the
    // distance has to be computed without overflow to tell the two apart.
    EXPECT_FALSE(o.validate_value("1", nullptr));
    EXPECT_TRUE(o.validate_value(" 4 ", nullptr));  // integers are read trimmed
    // One above INT64_MAX. The text does not fit the type at all, and that is reported in the same
    // way as a number beyond max.
    EXPECT_FALSE(o.validate_value("9223372036854775808", &error));
    EXPECT_EQ(error, "Gain is outside its allowed range");

    // min, max and step are still set from the integer part and play no role for a choice.
    o.type = ModOptionType::choice;
    // The pair is the value and then the label; the value is what gets matched.
    o.choices = {{"a", "A"}};
    EXPECT_TRUE(o.validate_value("a", nullptr));
    // Emptied so that the message checked below has to come from the next call.
    error.clear();
    // "A" is the label, and it differs from the value only in case. Neither is enough for a match.
    EXPECT_FALSE(o.validate_value("A", &error));
    EXPECT_EQ(error, "Gain has an unknown choice");
}

TEST(Manifest, FileThatCannotBeOpened)
{
    ScratchDir dir;
    ModPackage p;
    std::string error;
    EXPECT_FALSE(read_manifest(dir.path / "missing.toml", p, &error));
    // The part after the path is the system's text for a missing file.
    EXPECT_EQ(error, "cannot open manifest: " + (dir.path / "missing.toml").string() + ": No such file or directory");
    // A folder in place of the file is no manifest either.
    std::filesystem::create_directories(dir.path / "folder.toml");
    // On POSIX systems a folder can be opened for reading and fails only when it is read, so a
    // successful open does not prove that there is a file. The message names the kind of thing
    // found instead.
    EXPECT_FALSE(read_manifest(dir.path / "folder.toml", p, &error));
    EXPECT_EQ(error, "cannot open manifest: " + (dir.path / "folder.toml").string() + ": a folder, not a regular file");

    write_file(dir.path / "manifest.toml", base);
    // A second package, so that the id below cannot be left over from the refused reads.
    ModPackage q;
    // The result alone tells success; error may still hold the message about the folder.
    EXPECT_TRUE(read_manifest(dir.path / "manifest.toml", q, &error));
    EXPECT_EQ(q.id, "demo");
}

}  // namespace

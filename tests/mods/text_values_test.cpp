/*
 * Checks the small text helpers of the mod code: id and digest checks, reference splitting,
 * trimming, UTF-8 validation, and the TOML value readers with their quoting counterpart. The tests
 * feed literal texts to the functions and compare results, without touching any file. Where a
 * failed parse matters, the output variable is loaded with a marker first, so the test shows what
 * the failure left in it. The last test instead pins field widths and offsets of the provider
 * records, which are a binary contract.
 */
#include "mods/mods.h"
#include "mods/toml_lines.h"
#include "mods/mod_provider.h"

#include <gtest/gtest.h>

namespace {

TEST(TextChecks, Ids)
{
    // The length limit is inclusive: 96 characters pass and 97 fail. A dot is accepted inside an
    // id but not at either end.
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {"a", true}, {"demo.pack_2-x", true}, {std::string(96, 'a'), true}, {"", false},
        {std::string(97, 'a'), false}, {".a", false}, {"a.", false}, {"A", false}, {"a/b", false},
        {"a b", false}, {"\xc3\xa9", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_mod_id(c.text), c.ok) << c.text;
}

TEST(TextChecks, DigestTextsAreLowerCaseHex)
{
    // The length is exact: 7 and 9 digits fail beside 8, and for SHA-1 39 fails beside 40.
    EXPECT_TRUE(is_crc32_text("0123abcd"));
    EXPECT_FALSE(is_crc32_text("0123ABCD"));
    EXPECT_FALSE(is_crc32_text("0123abc"));
    EXPECT_FALSE(is_crc32_text("0123abcde"));
    EXPECT_FALSE(is_crc32_text("0123abcg"));
    EXPECT_TRUE(is_sha1_text(std::string(40, 'f')));
    EXPECT_FALSE(is_sha1_text(std::string(39, 'f')));
    EXPECT_FALSE(is_sha1_text(std::string(40, 'F')));
}

TEST(TextChecks, ReferencesAndTrim)
{
    // The number is the exact count of parts wanted. Failure is reported as an empty vector, so
    // one empty part fails the whole split.
    EXPECT_EQ(split_mod_reference("pkg/feat", 2), (std::vector<std::string>{"pkg", "feat"}));
    EXPECT_EQ(split_mod_reference("p/f/o", 3), (std::vector<std::string>{"p", "f", "o"}));
    EXPECT_TRUE(split_mod_reference("p/f/o", 2).empty());
    EXPECT_TRUE(split_mod_reference("p/", 2).empty());
    EXPECT_TRUE(split_mod_reference("/f", 2).empty());
    EXPECT_TRUE(split_mod_reference("p//f", 2).empty());
    EXPECT_TRUE(split_mod_reference("", 1).empty());
    EXPECT_EQ(trim_text(" \t\v\f\r\nx y\r\n"), "x y");
    EXPECT_EQ(trim_text("\xa0x\xa0"), "\xa0x\xa0");  // bytes above 127 are never white space
}

TEST(TextChecks, Utf8)
{
    // One string holds sequences of one, two, three and four bytes.
    EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xff"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));           // cut short
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));       // overlong '/'
    EXPECT_FALSE(is_valid_utf8("\xe0\x80\xaf"));   // overlong '/'
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));   // surrogate
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
}

TEST(TomlValues, Integers)
{
    const struct {
        const char *text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0", true, 0}, {" +07 ", true, 7}, {"-12", true, -12},
        {"9223372036854775807", true, INT64_MAX}, {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0}, {"", false, 0}, {"+", false, 0}, {"-", false, 0},
        {"+-5", false, 0}, {"0x10", false, 0}, {"1_000", false, 0}, {"1.5", false, 0}, {"1 2", false, 0},
        {"- 5", false, 0},
    };
    for (const auto &c : cases) {
        // 99 appears in no case as a value, so finding it afterwards proves the parser left the
        // output alone.
        int64_t v = 99;
        EXPECT_EQ(parse_toml_integer(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 99) << c.text;  // written only on success
    }
    // Starting from true shows that the first parse really writes false; the refused "True" must
    // then leave that false in place.
    bool b = true;
    EXPECT_TRUE(parse_toml_bool(" false ", &b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(parse_toml_bool("True", &b));
    EXPECT_FALSE(b);
}

TEST(TomlValues, Strings)
{
    const struct {
        const char *text;
        bool ok;
        const char *decoded;  // what the output holds afterwards, also on failure
    } cases[] = {
        {"\"\"", true, ""},
        {"  \"a b\"  ", true, "a b"},
        {"\"q\\\"b\\\\s\\nn\\rr\\tt\"", true, "q\"b\\s\nn\rr\tt"},
        {"\"in\"ner\"", true, "in\"ner"},
        {"\"ab\\x\"", false, "ab"},
        {"\"ab\\\"", false, "ab"},
        {"\"", false, ""},
        {"'single'", false, ""},
        {"plain", false, ""},
    };
    for (const auto &c : cases) {
        // Unlike the integer parser, this one replaces the old content even on failure: "stale"
        // gives way to the text decoded before the bad escape, such as "ab", or to nothing.
        std::string out = "stale";
        EXPECT_EQ(parse_toml_string(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.decoded) << c.text;
    }
}

TEST(TomlValues, StringArrays)
{
    std::vector<std::string> out;
    EXPECT_TRUE(parse_toml_string_array("[ \"a\" , \"b,c\", \"d\\\"],\" ]", &out));
    // The bracket and comma after the escaped quote belong to the third element, so the scan must
    // track quotes and escapes before it splits.
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b,c", "d\"],"}));
    for (const char *bad : {"[]", "[ ]", "[\"a\",]", "[,\"a\"]", "[[\"a\"]]", "[\"a]", "[\"a\\",
                            "\"a\"", "[\"a\", b]"}) {
        EXPECT_FALSE(parse_toml_string_array(bad, &out)) << bad;
    }
    // Without a comma two strings are one element whose inner quotes are ordinary.
    EXPECT_TRUE(parse_toml_string_array("[\"a\" \"b\"]", &out));
    EXPECT_EQ(out, std::vector<std::string>{"a\" \"b"});
}

TEST(TomlValues, QuoteIsReversedByTheStringParser)
{
    // Besides the escaped characters this holds comment and table signs, a control byte and a byte
    // that is not UTF-8; all must survive the round trip.
    const std::string hostile = "a\"b\\c\nd\re\tf # g = [h] \x01\xff";
    EXPECT_EQ(toml_quote("a\"b\\c\nd\re\tf"), "\"a\\\"b\\\\c\\nd\\re\\tf\"");
    std::string back;
    ASSERT_TRUE(parse_toml_string(toml_quote(hostile), &back));
    EXPECT_EQ(back, hostile);
    // And the comment scan keeps a quoted '#' even after an escaped quote.
    EXPECT_EQ(toml_line_content("k = " + toml_quote(hostile) + " # note"), "k = " + toml_quote(hostile));
}

TEST(TomlValues, CommentCut)
{
    EXPECT_EQ(toml_line_content("  key = 1 # c"), "key = 1");
    EXPECT_EQ(toml_line_content("key = \"#\" # c"), "key = \"#\"");
    // The escaped quote does not end the string, so the '#' behind it is still quoted and stays.
    EXPECT_EQ(toml_line_content("key = \"\\\"#\""), "key = \"\\\"#\"");
    EXPECT_EQ(toml_line_content("# whole\r"), "");
    EXPECT_EQ(toml_line_content("k = 1\r"), "k = 1");
}

TEST(ProviderRecords, TextWidthsAreThoseTheLauncherReads)
{
    // The launcher copies texts cut to these widths; a changed width breaks its records.
    EXPECT_EQ(sizeof(ModPackageInfo{}.id), 96u);
    EXPECT_EQ(sizeof(ModPackageInfo{}.version), 32u);
    EXPECT_EQ(sizeof(ModFeatureInfo{}.status), 256u);
    EXPECT_EQ(sizeof(ModResourceInfo{}.path), 1024u);
    EXPECT_EQ(sizeof(ModDiagnosticInfo{}.key), 192u);
    EXPECT_EQ(sizeof(ModOptionInfo{}.default_value), 128u);
    // 42 fields: 40 pointer-sized and two u32 flags side by side.
    EXPECT_EQ(offsetof(QuarnModProvider, apply_preset), 40 * sizeof(void *));
    // The four bytes leave no room for padding between the two fields.
    EXPECT_EQ(offsetof(QuarnModProvider, hide_flagged_features) + 4, offsetof(QuarnModProvider, prepare_async));
}

}  // namespace

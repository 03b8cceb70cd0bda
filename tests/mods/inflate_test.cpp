// The inflater against zlib as an oracle, and hand-made streams for every refusal.
#include "mods/zip/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

// The streams are raw deflate, with no zlib header or checksum, which the negated window size asks
// of zlib. With flush_every at 0 the whole input goes through one Z_FINISH call.
std::vector<uint8_t> deflate_raw(const std::vector<uint8_t> &input, int level, int strategy, int window_bits = 15,
                                 size_t flush_every = 0)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -window_bits, 8, strategy), Z_OK);
    // deflateBound reckons with a single deflate call, so the sync flushes need extra room. For
    // 200000 bytes flushed every 1000 the margin is 64 + 25000 bytes, far above the few bytes each
    // flush adds.
    std::vector<uint8_t> out(deflateBound(&z, uLong(input.size())) + 64 + input.size() / 8);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    size_t done = 0;
    // Feeding in pieces with sync flushes adds block boundaries and empty stored blocks.
    while (true) {
        // Empty input gives a piece of 0, which already counts as the last one, so the loop still
        // makes its finishing call and yields a valid empty stream.
        size_t piece = flush_every ? std::min(flush_every, input.size() - done) : input.size() - done;
        z.next_in = const_cast<Bytef *>(input.data() + done);
        z.avail_in = uInt(piece);
        done += piece;
        bool last = done == input.size();
        // A sync flush keeps the window, so later blocks may still copy from data before the
        // flush.
        int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        EXPECT_TRUE(result == Z_OK || result == Z_STREAM_END);
        if (last) {
            // The buffer holds the whole result, so one finishing call has to end the stream. Any
            // other result would mean a truncated oracle.
            EXPECT_EQ(result, Z_STREAM_END);
            break;
        }
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> from(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> oracle_inputs()
{
    // The fixed seed gives the same inputs on each run. The draws share one generator, so a new
    // input that draws from it changes the random ones after it.
    std::mt19937 rng(12345);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    inputs.push_back({"empty", {}});
    inputs.push_back({"one byte", {0x42}});
    inputs.push_back({"abc", from("abc")});
    std::string words;
    const char *vocabulary[] = {"hyrule ", "sprite ", "palette ", "tile ", "bank ", "mapper ", "\n", "NES ", "0x2000 "};
    // More than 65535 bytes, the most a stored block can hold, and more than twice the 32 KiB
    // window.
    while (words.size() < 70000)
        words += vocabulary[rng() % 9];
    inputs.push_back({"words", from(words)});
    // Random bytes hardly compress, so this input leans on literals and stored blocks.
    std::vector<uint8_t> noise(50000);
    for (uint8_t &b : noise)
        b = uint8_t(rng());
    inputs.push_back({"noise", noise});
    std::vector<uint8_t> runs;
    // Runs of 1 to 300 bytes can pass 258, the longest copy deflate can express, so a long run
    // needs more than one copy.
    while (runs.size() < 40000)
        runs.insert(runs.end(), 1 + rng() % 300, uint8_t(rng() % 4));
    inputs.push_back({"runs", runs});
    inputs.push_back({"zeros", std::vector<uint8_t>(200000, 0)});
    // Repeats at the far edge of the 32 KiB window.
    std::vector<uint8_t> far(32768 + 1000);
    // The first 32768 bytes are random, and the last 1000 repeat the start exactly 32768 bytes
    // back, the largest distance the format has.
    for (size_t i = 0; i < 32768; ++i)
        far[i] = uint8_t(rng());
    for (size_t i = 32768; i < far.size(); ++i)
        far[i] = far[i - 32768];
    inputs.push_back({"window edge", far});
    std::vector<uint8_t> structured;
    // Four-byte records with a slowly changing counter: i = 300 gives 2C 01 34 00. Repeats are
    // short and mixed with literals.
    for (int i = 0; i < 8000; ++i) {
        structured.push_back(uint8_t(i));
        structured.push_back(uint8_t(i >> 8));
        structured.push_back(uint8_t(i * 7));
        structured.push_back(0);
    }
    inputs.push_back({"structured", structured});
    return inputs;
}

TEST(Inflate, MatchesZlibAtEveryLevelAndStrategy)
{
    const struct {
        const char *name;
        int strategy;
    } strategies[] = {{"default", Z_DEFAULT_STRATEGY}, {"filtered", Z_FILTERED}, {"huffman-only", Z_HUFFMAN_ONLY},
                      {"rle", Z_RLE}, {"fixed", Z_FIXED}};
    for (const auto &[name, input] : oracle_inputs()) {
        for (const auto &strategy : strategies) {
            for (int level = 0; level <= 9; ++level) {
                std::vector<uint8_t> packed = deflate_raw(input, level, strategy.strategy);
                std::vector<uint8_t> out;
                // The size passed in is the exact unpacked size. The assertion ends the test at
                // the first mismatch, so a broken inflater does not report hundreds of
                // combinations.
                ASSERT_TRUE(inflate_raw(packed.data(), packed.size(), input.size(), out))
                    << name << " " << strategy.name << " level " << level;
                ASSERT_EQ(out, input) << name << " " << strategy.name << " level " << level;
            }
        }
    }
}

TEST(Inflate, MatchesZlibWithSmallWindowsAndFlushedBlocks)
{
    for (const auto &[name, input] : oracle_inputs()) {
        // Windows of 512 and 4096 bytes. inflate_raw is not told the window, so it has to cope
        // with whatever distances the stream holds.
        for (int window : {9, 12}) {
            std::vector<uint8_t> packed = deflate_raw(input, 9, Z_DEFAULT_STRATEGY, window);
            std::vector<uint8_t> out;
            ASSERT_TRUE(inflate_raw(packed.data(), packed.size(), input.size(), out)) << name << " window " << window;
            ASSERT_EQ(out, input) << name;
        }
        // Inputs of at most 1000 bytes are finished in their first piece and get no flush. The
        // 200000 zeros get 199 flushes, the last piece being the finishing one.
        std::vector<uint8_t> flushed = deflate_raw(input, 6, Z_DEFAULT_STRATEGY, 15, 1000);
        std::vector<uint8_t> out;
        ASSERT_TRUE(inflate_raw(flushed.data(), flushed.size(), input.size(), out)) << name << " flushed";
        ASSERT_EQ(out, input) << name;
    }
}

TEST(Inflate, ExactSizeAndTrailingInput)
{
    // 64 bytes with a repeated phrase, so the compressing levels have something to copy while
    // level 0 stores it.
    std::vector<uint8_t> input = from("the quick brown fox jumps over the lazy dog, the quick brown fox");
    std::vector<uint8_t> out;
    for (int level : {0, 1, 9}) {
        std::vector<uint8_t> packed = deflate_raw(input, level, Z_DEFAULT_STRATEGY);
        // The expected size is exact, not an upper limit: for these 64 bytes both 63 and 65 are
        // refused.
        EXPECT_FALSE(inflate_raw(packed.data(), packed.size(), input.size() - 1, out)) << level;
        EXPECT_FALSE(inflate_raw(packed.data(), packed.size(), input.size() + 1, out)) << level;
        EXPECT_FALSE(inflate_raw(packed.data(), packed.size() - 1, input.size(), out)) << level;  // cut short
        packed.push_back(0xFF);  // bytes after the final block are ignored
        EXPECT_TRUE(inflate_raw(packed.data(), packed.size(), input.size(), out)) << level;
        EXPECT_EQ(out, input);
    }
    // No input is not the same as an empty stream: without a final block it is refused, although
    // the expected size of 0 would match.
    EXPECT_FALSE(inflate_raw(nullptr, 0, 0, out));
}

// Writes a deflate stream by hand: plain bits least significant first, Huffman codes
// most significant first.
class BitWriter {
public:
    // bits(2, 2) writes 0 and then 1, the order of header fields, extra bits and stored bytes.
    void bits(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1u);
    }
    // code(1, 5) writes 0, 0, 0, 0, 1, so a decoder reading bit by bit sees the prefix of the code
    // first.
    void code(uint32_t value, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            bit((value >> i) & 1u);
    }
    // Fixed-block codes.
    void fixed_symbol(int s)
    {
        // The four ranges of the fixed code: 'a' (97) is 0x91 in 8 bits, the end of block (256) is
        // seven zero bits, and 258 is 2 in 7 bits. Symbols 286 and 287 have codes here too, which
        // lets the refusal tests write them.
        if (s < 144)
            code(0x30 + s, 8);
        else if (s < 256)
            code(0x190 + (s - 144), 9);
        else if (s < 280)
            code(s - 256, 7);
        else
            code(0xC0 + (s - 280), 8);
    }
    // Pads the last byte with zero bits in a copy, leaving the writer as it was. Those zeros are
    // input to the inflater, so a stream that ends early can still offer up to seven of them.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out = done;
        if (used)
            out.push_back(current);
        return out;
    }

private:
    std::vector<uint8_t> done;
    uint8_t current = 0;
    // Between calls this is 0 to 7, and the bits of `current` from this position up are zero, so
    // adding a bit needs no clearing.
    int used = 0;
    void bit(uint32_t b)
    {
        // `b` has to be 0 or 1, which both callers ensure by masking. A final fixed block starts
        // with 1, 1, 0, which fills the low bits as 3.
        current |= uint8_t(b << used);
        if (++used == 8) {
            done.push_back(current);
            current = 0;
            used = 0;
        }
    }
};

bool inflates(const BitWriter &w, size_t expected, std::vector<uint8_t> *out_bytes = nullptr)
{
    std::vector<uint8_t> data = w.bytes();
    std::vector<uint8_t> out;
    bool ok = inflate_raw(data.data(), data.size(), expected, out);
    // The output is handed over even on a refusal, so look at the result first.
    if (out_bytes)
        *out_bytes = out;
    return ok;
}

// A dynamic block header in which every code-length symbol has a 5-bit code equal to its
// value, then the given code lengths written with those codes. With `lengths` giving 9
// bits to every literal/length symbol and 5 to every distance symbol, symbol s is the
// 9-bit code s and distance d the 5-bit code d.
void dynamic_header(BitWriter &w, int literal_count, int distance_count, const std::vector<int> &length_symbols)
{
    // Counts are stored less their minimum: 286 becomes 29, and 288 becomes 31, the largest value
    // that fits in five bits.
    w.bits(literal_count - 257, 5);
    w.bits(distance_count - 1, 5);
    w.bits(19 - 4, 4);
    // All 19 lengths are the same, so the shuffled order in which the format stores them does not
    // matter. The code uses 19 of 32 places, so the inflater has to accept an incomplete one.
    for (int i = 0; i < 19; ++i)
        w.bits(5, 3);
    // The list may be shorter than the declared counts, and symbols 16 to 18 need extra bits that
    // are not written here. The caller adds what is left out.
    for (int s : length_symbols)
        w.code(uint32_t(s), 5);
}

// Literal/length and distance lengths form one sequence, in this order. Codes of equal length are
// numbered upwards from 0, so 'x' (120) is 001111000.
std::vector<int> uniform_lengths(int literal_count, int distance_count)
{
    std::vector<int> symbols(size_t(literal_count), 9);
    symbols.insert(symbols.end(), size_t(distance_count), 5);
    return symbols;
}

TEST(Inflate, HandMadeBlocks)
{
    // Fixed block: "ab", then a copy of length 4 at distance 2 overlapping itself.
    BitWriter fixed;
    fixed.bits(1, 1);
    fixed.bits(1, 2);
    fixed.fixed_symbol('a');
    fixed.fixed_symbol('b');
    fixed.fixed_symbol(258);  // length 4
    // The copy reads bytes it has just written: from "ab" it takes a, b and then its own a, b.
    // Copying the four bytes as one block would read past the output so far.
    fixed.code(1, 5);         // distance 2
    fixed.fixed_symbol(256);
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflates(fixed, 6, &out));
    EXPECT_EQ(out, from("ababab"));

    // Dynamic block with the uniform codes: "x", then length 3 at distance 1.
    BitWriter dynamic;
    dynamic.bits(1, 1);
    dynamic.bits(2, 2);
    dynamic_header(dynamic, 286, 30, uniform_lengths(286, 30));
    dynamic.code('x', 9);
    // Symbol 257 is length 3 and distance code 0 is distance 1, neither with extra bits, so the
    // output is 1 + 3 = 4 bytes.
    dynamic.code(257, 9);
    dynamic.code(0, 5);
    dynamic.code(256, 9);
    ASSERT_TRUE(inflates(dynamic, 4, &out));
    EXPECT_EQ(out, from("xxxx"));

    // Repeat codes 16, 17 and 18 build the same tables.
    BitWriter repeats;
    repeats.bits(1, 1);
    repeats.bits(2, 2);
    // 286 nines as one 9, 47 repeats of six more (code 16 with extra bits 3), and three
    // plain 9s; then 30 distance lengths of 5.
    repeats.bits(286 - 257, 5);
    repeats.bits(30 - 1, 5);
    repeats.bits(19 - 4, 4);
    for (int i = 0; i < 19; ++i)
        repeats.bits(5, 3);
    // The first 9 is written out because code 16 needs a previous length. The sum is 1 + 47 * 6 +
    // 3 = 286.
    repeats.code(9, 5);
    for (int i = 0; i < 47; ++i) {
        repeats.code(16, 5);
        repeats.bits(3, 2);  // 3 + 3 = 6 more
    }
    for (int i = 0; i < 3; ++i)
        repeats.code(9, 5);
    repeats.code(5, 5);
    for (int i = 0; i < 29; ++i)
        repeats.code(5, 5);
    repeats.code('y', 9);
    repeats.code(256, 9);
    ASSERT_TRUE(inflates(repeats, 1, &out));
    EXPECT_EQ(out, from("y"));
}

// Accepted control streams stand beside the refused ones, so that a refusal comes from the named
// fault and not from a mistake in the helpers.
TEST(Inflate, RefusesEveryFault)
{
    auto stored = [](uint16_t len, uint16_t nlen, const std::string &payload) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(0, 2);
        w.bits(0, 5);  // to the byte boundary
        // The second field is the complement of the first: 3 goes with 0xFFFC and 4 with 0xFFFB.
        // Written low bit first, both come out little-endian.
        w.bits(len, 16);
        w.bits(nlen, 16);
        for (char c : payload)
            w.bits(uint8_t(c), 8);
        return w;
    };
    EXPECT_TRUE(inflates(stored(3, 0xFFFC, "abc"), 3));
    EXPECT_FALSE(inflates(stored(3, 0xFFFD, "abc"), 3)) << "LEN and NLEN disagree";
    EXPECT_FALSE(inflates(stored(3, 0xFFFC, "abc"), 2)) << "stored data past the expected size";
    EXPECT_FALSE(inflates(stored(4, 0xFFFB, "abc"), 4)) << "stored data past the input";

    BitWriter reserved;
    reserved.bits(1, 1);
    reserved.bits(3, 2);
    // Fills the stream up to two whole bytes, so there is input after the block type.
    reserved.bits(0, 13);
    EXPECT_FALSE(inflates(reserved, 0)) << "block type 3";

    auto fixed = [](std::initializer_list<std::pair<int, int>> items) {
        // Each item: a literal/length symbol, and when it is a length, its distance code
        // (5 bits; no extra bits are written, so only codes 0-3 are meaningful).
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        for (auto [symbol, distance] : items) {
            w.fixed_symbol(symbol);
            if (symbol > 256)
                w.code(uint32_t(distance), 5);
        }
        return w;
    };
    // One literal and a copy of length 3 give the 4 bytes expected by the refused variants below,
    // so their size is not what refuses them.
    EXPECT_TRUE(inflates(fixed({{'a', 0}, {257, 0}, {256, 0}}), 4)) << "the control: aaaa";
    EXPECT_FALSE(inflates(fixed({{'a', 0}, {257, 1}, {256, 0}}), 4)) << "distance 2 after one byte";
    EXPECT_FALSE(inflates(fixed({{257, 0}, {256, 0}}), 3)) << "distance before any output";
    EXPECT_FALSE(inflates(fixed({{'a', 0}, {286, 0}, {256, 0}}), 4)) << "length symbol 286";
    EXPECT_FALSE(inflates(fixed({{'a', 0}, {287, 0}, {256, 0}}), 4)) << "length symbol 287";
    EXPECT_FALSE(inflates(fixed({{'a', 0}, {257, 30}, {256, 0}}), 4)) << "distance symbol 30";
    EXPECT_FALSE(inflates(fixed({{'a', 0}, {257, 31}, {256, 0}}), 4)) << "distance symbol 31";
    EXPECT_FALSE(inflates(fixed({{'a', 0}, {'b', 0}, {256, 0}}), 1)) << "literal past the expected size";
    EXPECT_FALSE(inflates(fixed({{'a', 0}, {257, 0}, {256, 0}}), 3)) << "copy past the expected size";
    // Header and literal take 11 bits, leaving five zero bits of padding. The end-of-block code is
    // seven zeros, so the padding cannot pass for it.
    EXPECT_FALSE(inflates(fixed({{'a', 0}}), 1)) << "no end of block";

    // Not the final block, and nothing follows.
    BitWriter open_ended;
    open_ended.bits(0, 1);
    open_ended.bits(1, 2);
    open_ended.fixed_symbol(256);
    EXPECT_FALSE(inflates(open_ended, 0));

    auto dynamic = [](int literals, int distances, const std::vector<int> &length_symbols,
                      std::initializer_list<std::pair<int, int>> codes) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        dynamic_header(w, literals, distances, length_symbols);
        for (auto [value, length] : codes)
            w.code(uint32_t(value), length);
        return w;
    };
    // Over-subscribed literal/length code: three codes of length 1.
    std::vector<int> over = uniform_lengths(286, 30);
    // One bit has room for two codes, so a third one of length 1 cannot fit.
    over[0] = over[1] = over[2] = 1;
    EXPECT_FALSE(inflates(dynamic(286, 30, over, {}), 0)) << "over-subscribed literal code";
    // Repeat of the previous length with nothing before it.
    EXPECT_FALSE(inflates(dynamic(257, 1, {16}, {{0, 2}}), 0)) << "repeat without a previous length";
    // Zero runs past the declared count: two runs of 11 + 127 zeros for 258 lengths.
    BitWriter long_run;
    long_run.bits(1, 1);
    long_run.bits(2, 2);
    dynamic_header(long_run, 257, 1, {});
    // The first run fills 138 of the 258 lengths and leaves 120, so the second goes 18 too far.
    long_run.code(18, 5);
    long_run.bits(127, 7);
    long_run.code(18, 5);
    long_run.bits(127, 7);
    EXPECT_FALSE(inflates(long_run, 0)) << "repeat past the declared lengths";
    // No distance codes at all.
    std::vector<int> no_distance = uniform_lengths(257, 0);
    no_distance.push_back(0);
    EXPECT_FALSE(inflates(dynamic(257, 1, no_distance, {{'a', 9}, {256, 9}}), 1)) << "no distance code";
    // Symbols 286 and 287 and distance symbols 30 and 31 exist in the tables but fail when used.
    std::vector<int> wide = uniform_lengths(288, 32);
    EXPECT_TRUE(inflates(dynamic(288, 32, wide, {{'a', 9}, {256, 9}}), 1));
    EXPECT_FALSE(inflates(dynamic(288, 32, wide, {{'a', 9}, {287, 9}, {256, 9}}), 4));
    EXPECT_FALSE(inflates(dynamic(288, 32, wide, {{'a', 9}, {257, 9}, {31, 5}, {256, 9}}), 4));
    // An over-subscribed code-length code.
    BitWriter bad_lengths;
    bad_lengths.bits(1, 1);
    bad_lengths.bits(2, 2);
    // Three zero fields mean the smallest counts: 257 literal/length codes, 1 distance code and 4
    // code-length lengths, matching the loop below.
    bad_lengths.bits(0, 5);
    bad_lengths.bits(0, 5);
    bad_lengths.bits(0, 4);
    for (int i = 0; i < 4; ++i)
        bad_lengths.bits(1, 3);  // four codes of length 1
    EXPECT_FALSE(inflates(bad_lengths, 0)) << "over-subscribed code-length code";
}

TEST(Inflate, HuffmanTables)
{
    HuffmanTable t;
    // The lengths fill the code exactly: 1/4 + 1/2 + 1/8 + 1/8 = 1. `counts` is indexed by length,
    // and `symbols` is sorted by length and then by symbol, so symbol 1 with its one-bit code
    // comes first.
    EXPECT_TRUE(build_huffman_table({2, 1, 3, 3}, t));
    EXPECT_EQ(t.counts[1], 1);
    EXPECT_EQ(t.counts[2], 1);
    EXPECT_EQ(t.counts[3], 2);
    EXPECT_EQ(t.symbols, (std::vector<uint16_t>{1, 0, 2, 3}));
    EXPECT_TRUE(build_huffman_table({0, 4, 0}, t)) << "incomplete codes are accepted";
    EXPECT_FALSE(build_huffman_table({1, 1, 1}, t)) << "over-subscribed";
    EXPECT_FALSE(build_huffman_table({0, 0, 0}, t)) << "no code";
    EXPECT_FALSE(build_huffman_table({16}, t)) << "longer than 15 bits";
}

}  // namespace

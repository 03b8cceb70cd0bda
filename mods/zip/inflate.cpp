// Raw deflate: stored, fixed and dynamic Huffman blocks, decoded one bit at a time
// through canonical tables.
#include "mods/zip/inflate.h"

#include <exception>

bool build_huffman_table(const std::vector<uint8_t> &lengths, HuffmanTable &table)
{
    for (uint16_t &count : table.counts)
        count = 0;
    table.symbols.clear();
    for (uint8_t length : lengths) {
        // A larger length would index past the 16 counters.
        if (length > 15)
            return false;
        table.counts[length]++;
    }
    if (table.counts[0] == lengths.size())
        return false;  // no code at all
    // Each length can hold twice what the shorter one left over; more is over-subscribed.
    int left = 1;
    // Lengths {1, 1, 1} give left = 2 - 3 = -1 and are refused; {1, 2} ends above zero, an
    // incomplete code, and passes.
    for (int length = 1; length <= 15; ++length) {
        left <<= 1;
        left -= table.counts[length];
        if (left < 0)
            return false;
    }
    // offsets[n] is where the symbols of length n start in table.symbols. Lengths {2, 1, 3, 3}
    // give offsets 0, 1 and 2 for lengths 1, 2 and 3, and the symbols come out as {1, 0, 2, 3}.
    uint16_t offsets[16] = {};
    for (int length = 1; length < 15; ++length)
        offsets[length + 1] = uint16_t(offsets[length] + table.counts[length]);
    table.symbols.assign(lengths.size() - table.counts[0], 0);
    // Going through the symbols in rising order keeps those of equal length sorted by value, which
    // decode() relies on to turn a code into an index.
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] != 0)
            table.symbols[offsets[lengths[symbol]]++] = uint16_t(symbol);
    }
    return true;
}

namespace {

// Length and distance bases and extra bits of the deflate format.
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// Entry i belongs with length_base[i]: symbol 265 is entry 8, base 11 with one extra bit, so it
// means length 11 or 12.
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// The last entry reaches 24577 + 8191 = 32768, the longest distance a copy can go back.
const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the lengths of the code-length code.
const uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Thrown by the bit reader and the decoder on any fault; caught in inflate_raw only.
struct InflateFault {};

// Decodes one stream into a vector owned by the caller. That vector is also the history that
// copies read from, so it must hold this stream's output and nothing else. Each write is checked
// against expected first, which keeps expected - out.size() from wrapping.
class Inflater {
public:
    Inflater(const uint8_t *data, size_t size, size_t expected, std::vector<uint8_t> &out)
        : data(data), size(size), expected(expected), out(out)
    {
    }

    void run()
    {
        bool final_block = false;
        while (!final_block) {
            // A first byte of 0x05 gives 1 for the final flag and then 2 for the type: a single
            // dynamic block.
            final_block = bits(1) != 0;
            switch (bits(2)) {
            case 0: stored_block(); break;
            case 1: fixed_block(); break;
            case 2: dynamic_block(); break;
            default: throw InflateFault();
            }
        }
        if (out.size() != expected)
            throw InflateFault();
    }

private:
    const uint8_t *data;
    size_t size;
    size_t expected;
    std::vector<uint8_t> &out;
    // Index of the next byte not yet loaded into bit_buffer; it never passes size.
    size_t position = 0;
    uint32_t bit_buffer = 0;
    // Unread bits left in bit_buffer; at 0 the next read loads a new byte.
    int bit_count = 0;

    // Bits come least significant first, one input byte at a time.
    uint32_t bits(int count)
    {
        // A count of 0 returns 0 without touching the input, which the symbols without extra bits
        // depend on.
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit_count == 0) {
                if (position >= size)
                    throw InflateFault();
                bit_buffer = data[position++];
                bit_count = 8;
            }
            value |= (bit_buffer & 1u) << i;
            bit_buffer >>= 1;
            --bit_count;
        }
        return value;
    }

    void stored_block()
    {
        // A stored block starts on a byte boundary. Only one byte is ever buffered, so dropping
        // its remaining bits is enough and position already points at the length field.
        bit_buffer = 0;
        bit_count = 0;
        if (size - position < 4)
            throw InflateFault();
        uint32_t length = data[position] | uint32_t(data[position + 1]) << 8;
        uint32_t complement = data[position + 2] | uint32_t(data[position + 3]) << 8;
        position += 4;
        // Two 16-bit values add up to 0xFFFF only when one is the bitwise complement of the other,
        // as 0x0005 and 0xFFFA are.
        if (length + complement != 0xFFFF || length > expected - out.size() || length > size - position)
            throw InflateFault();
        out.insert(out.end(), data + position, data + position + length);
        position += length;
    }

    // Walks the canonical code one length at a time: first is the lowest code of the current
    // length and index the place of its symbol. With symbols {1, 0, 2, 3} of lengths 1, 2, 3, 3,
    // the bits 1, 0 miss at length 1, then give code 2, first 2, index 1, hence symbol 0. Code
    // bits arrive highest first, unlike the numbers read by bits().
    int decode(const HuffmanTable &table)
    {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= 15; ++length) {
            code |= int(bits(1));
            int count = table.counts[length];
            if (code - count < first) {
                size_t at = size_t(index + (code - first));
                if (at >= table.symbols.size())
                    throw InflateFault();
                return table.symbols[at];
            }
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        // Fifteen bits matched nothing, which an incomplete code makes possible.
        throw InflateFault();
    }

    void codes(const HuffmanTable &literals, const HuffmanTable &distances)
    {
        while (true) {
            int symbol = decode(literals);
            if (symbol < 256) {
                if (out.size() >= expected)
                    throw InflateFault();
                out.push_back(uint8_t(symbol));
                continue;
            }
            if (symbol == 256)
                return;
            symbol -= 257;
            if (symbol >= 29)
                throw InflateFault();  // literal/length symbols 286 and 287
            // The extra length bits come before the distance code in the stream, so this read must
            // stay ahead of the next decode().
            size_t length = length_base[symbol] + bits(length_extra[symbol]);
            int distance_symbol = decode(distances);
            if (distance_symbol >= 30)
                throw InflateFault();  // distance symbols 30 and 31
            size_t distance = distance_base[distance_symbol] + bits(distance_extra[distance_symbol]);
            // A copy may not reach back before the first output byte or run past the expected
            // size.
            if (distance > out.size() || length > expected - out.size())
                throw InflateFault();
            // Byte by byte: an overlapping copy repeats what it has just written.
            size_t from = out.size() - distance;
            // With "ab" written, distance 2 and length 5 append "ababa".
            for (size_t i = 0; i < length; ++i)
                out.push_back(out[from + i]);
        }
    }

    void fixed_block()
    {
        // Built once, on the first fixed block, and shared by later calls.
        static const auto tables = [] {
            std::vector<uint8_t> lengths(288);
            // Symbols 286 and 287 get lengths although codes() refuses them, because the codes of
            // the other symbols are assigned with them counted in.
            for (size_t s = 0; s < 288; ++s)
                lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            std::pair<HuffmanTable, HuffmanTable> built;
            build_huffman_table(lengths, built.first);
            build_huffman_table(std::vector<uint8_t>(32, 5), built.second);
            return built;
        }();
        codes(tables.first, tables.second);
    }

    void dynamic_block()
    {
        size_t literal_count = bits(5) + 257;
        size_t distance_count = bits(5) + 1;
        size_t code_length_count = bits(4) + 4;
        // Lengths the block does not list stay 0, meaning the symbol is unused.
        std::vector<uint8_t> code_lengths(19, 0);
        for (size_t i = 0; i < code_length_count; ++i)
            code_lengths[code_length_order[i]] = uint8_t(bits(3));
        HuffmanTable code_length_table;
        if (!build_huffman_table(code_lengths, code_length_table))
            throw InflateFault();

        // Literal and distance lengths form one sequence, and a repeat may run across the border
        // between them, so the split comes only after all are read.
        std::vector<uint8_t> lengths;
        size_t total = literal_count + distance_count;
        lengths.reserve(total);
        while (lengths.size() < total) {
            int symbol = decode(code_length_table);
            if (symbol < 16) {
                lengths.push_back(uint8_t(symbol));
                continue;
            }
            // Symbols 17 and 18 repeat this zero, 3 to 10 and 11 to 138 times; symbol 16 repeats
            // the previous length 3 to 6 times.
            uint8_t value = 0;
            size_t repeat;
            if (symbol == 16) {
                if (lengths.empty())
                    throw InflateFault();  // nothing to repeat
                value = lengths.back();
                repeat = 3 + bits(2);
            } else if (symbol == 17) {
                repeat = 3 + bits(3);
            } else if (symbol == 18) {
                repeat = 11 + bits(7);
            } else {
                throw InflateFault();
            }
            if (lengths.size() + repeat > total)
                throw InflateFault();
            lengths.insert(lengths.end(), repeat, value);
        }
        HuffmanTable literals;
        HuffmanTable distances;
        std::vector<uint8_t> literal_lengths(lengths.begin(), lengths.begin() + ptrdiff_t(literal_count));
        std::vector<uint8_t> distance_lengths(lengths.begin() + ptrdiff_t(literal_count), lengths.end());
        if (!build_huffman_table(literal_lengths, literals) || !build_huffman_table(distance_lengths, distances))
            throw InflateFault();
        codes(literals, distances);
    }
};

}  // namespace

bool inflate_raw(const uint8_t *data, size_t size, size_t expected_size, std::vector<uint8_t> &out)
{
    out.clear();
    try {
        // Reserving the whole size up front makes an impossible size fail before any decoding and
        // spares the output from being moved as it grows.
        out.reserve(expected_size);
        Inflater(data, size, expected_size, out).run();
        return true;
    } catch (const InflateFault &) {
    } catch (const std::exception &) {
        // An expected size the machine cannot hold.
    }
    return false;
}

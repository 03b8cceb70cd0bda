// The raw-deflate decoder of the ZIP reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Canonical Huffman decoding table: the number of codes of each length 0..15 and the
// symbols of non-zero length ordered by length, then by value.
struct HuffmanTable {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

// Builds the table for one code length per symbol; refuses lengths above 15, an
// all-zero list and over-subscribed codes (incomplete codes are accepted).
bool build_huffman_table(const std::vector<uint8_t> &lengths, HuffmanTable &table);

// Decodes raw deflate data (no zlib or gzip wrapper) into `out`, which is cleared first.
// True only when the final block ends with exactly `expected_size` bytes produced.
bool inflate_raw(const uint8_t *data, size_t size, size_t expected_size, std::vector<uint8_t> &out);

// What the fuzz targets check on one input; the regression test runs the kept corpora
// through the same functions.
#pragma once

#include "mods/mods.h"
#include "mods/zip/inflate.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

// The manifest reader refuses with a message or succeeds; the value parsers never
// misbehave; quoting is reversed exactly.
inline bool fuzz_manifest_one(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    ModPackage package;
    std::string error;
    if (!read_manifest_text(text, package, &error) && error.empty())
        return false;
    std::string s;
    std::vector<std::string> list;
    int64_t n = 0;
    parse_toml_string(text, &s);
    parse_toml_string_array(text, &list);
    parse_toml_integer(text, &n);
    std::string back;
    return parse_toml_string(toml_quote(text), &back) && back == text;
}

// The listing accepts only what its rules allow, and never more than it may.
inline bool fuzz_zip_listing_one(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> archive(data, data + size);
    std::vector<ZipEntry> entries;
    std::string error;
    if (!zip_list_entries(archive, entries, &error))
        return !error.empty();
    if (entries.size() > 4096)
        return false;
    uint64_t total = 0;
    for (const ZipEntry &entry : entries) {
        std::string bare = entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        if (!is_safe_zip_name(bare) || (entry.method != 0 && entry.method != 8))
            return false;
        total += entry.uncompressed_size;
    }
    return total <= 268435456;
}

// Input: two bytes of expected size, then raw deflate data. The inflater gives exactly
// the expected size or nothing, and wherever zlib also decodes the stream to that size
// both give the same bytes.
inline bool fuzz_inflate_one(const uint8_t *data, size_t size)
{
    if (size < 2)
        return true;
    size_t expected = size_t(data[0]) | size_t(data[1]) << 8;
    const uint8_t *stream = data + 2;
    size_t length = size - 2;
    std::vector<uint8_t> out;
    bool ok = inflate_raw(stream, length, expected, out);
    if (ok && out.size() != expected)
        return false;

    std::vector<uint8_t> oracle(expected + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return true;
    z.next_in = const_cast<Bytef *>(stream);
    z.avail_in = uInt(length);
    z.next_out = oracle.data();
    z.avail_out = uInt(oracle.size());
    int result = inflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    inflateEnd(&z);
    if (ok && result == Z_STREAM_END && produced == expected)
        return std::equal(out.begin(), out.end(), oracle.begin());
    return true;
}

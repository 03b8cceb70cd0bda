// Builds ZIP archives byte by byte for the tests, with every field open to a lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

// One member of the archive. An unset optional means the true value is computed from `data`; a set
// one is written as given. The false CRC and sizes go into both the local and the central header,
// so the two still agree with each other.
struct TestZipEntry {
    std::string name;
    std::string data;
    uint16_t method = 8;  // 8: deflated with zlib; any other: `data` stored as it is
    uint16_t flags = 0;
    uint32_t external_attributes = 0;
    std::optional<uint32_t> crc32;              // lies about the data
    std::optional<uint32_t> compressed_size;
    std::optional<uint32_t> uncompressed_size;
    std::optional<uint32_t> local_header_offset;
    std::optional<std::string> payload;         // bytes written in place of the packed data
};

// Settings for the archive as a whole. `count` replaces both entry counts of the end record, and
// `central_signature` applies to every central record.
struct TestZipOptions {
    std::string comment;
    std::string trailing;  // bytes after the comment
    std::optional<uint16_t> count;
    std::optional<uint32_t> directory_offset;
    std::optional<uint32_t> central_signature;
};

// Little-endian, as ZIP requires: 0x031E is written as 1E 03. Bits above the low 16 are dropped.
inline void put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Low half first, so 0x04034b50 becomes the bytes 50 4b 03 04, the familiar "PK" mark.
inline void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The negative window size makes zlib write a bare deflate stream without its own header and
// checksum, which is the form ZIP stores.
inline std::string zlib_deflate_raw(const std::string &data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Sized from zlib's upper bound so that the single Z_FINISH call can complete; the surplus is
    // cut off afterwards.
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes each local header with its payload straight to `out` and gathers the central records
// aside, since they must follow the last payload. With no entries only the 22-byte end record
// remains.
inline std::vector<uint8_t> build_zip(const std::vector<TestZipEntry> &entries, const TestZipOptions &options = {})
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> central;
    for (const TestZipEntry &e : entries) {
        // A given payload wins over the method, but the CRC and uncompressed size are still taken
        // from `data`.
        std::string packed = e.payload ? *e.payload : e.method == 8 ? zlib_deflate_raw(e.data) : e.data;
        uint32_t crc = e.crc32 ? *e.crc32 : uint32_t(crc32(0, reinterpret_cast<const Bytef *>(e.data.data()), uInt(e.data.size())));
        uint32_t csize = e.compressed_size ? *e.compressed_size : uint32_t(packed.size());
        uint32_t usize = e.uncompressed_size ? *e.uncompressed_size : uint32_t(e.data.size());
        uint32_t offset = uint32_t(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put32(out, 0);  // time and date
        put32(out, crc);
        put32(out, csize);
        put32(out, usize);
        put16(out, uint32_t(e.name.size()));
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), packed.begin(), packed.end());

        put32(central, options.central_signature ? *options.central_signature : 0x02014b50);
        put16(central, 0x031E);  // made by Unix
        put16(central, 20);
        put16(central, e.flags);
        put16(central, e.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, csize);
        put32(central, usize);
        put16(central, uint32_t(e.name.size()));
        put16(central, 0);  // extra
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, e.external_attributes);
        // The false offset stands only in the central record; the local header stays where it was
        // written.
        put32(central, e.local_header_offset ? *e.local_header_offset : offset);
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    // Must be taken before the central records are appended, while the size still marks their
    // start.
    uint32_t directory_offset = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    uint16_t count = options.count ? *options.count : uint16_t(entries.size());
    put16(out, count);
    put16(out, count);
    put32(out, uint32_t(central.size()));
    put32(out, options.directory_offset ? *options.directory_offset : directory_offset);
    // `trailing` is not counted here, so it lies beyond the end the record declares.
    put16(out, uint32_t(options.comment.size()));
    out.insert(out.end(), options.comment.begin(), options.comment.end());
    out.insert(out.end(), options.trailing.begin(), options.trailing.end());
    return out;
}

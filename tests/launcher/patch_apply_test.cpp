// The BPS, IPS and IPS32 appliers against crafted patches: every action and record
// form, every refusal, and the output cap that a patch's own numbers cannot pass.
#include "launcher/services/patches.h"

#include "platform/checksum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Lowest byte first, whatever the machine's own order: 0x12345678 is written as 78 56 34 12.
void put_le32(Bytes &o, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        o.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Builds BPS patches: numbers in the format's variable-length form, then the footer.
struct Bps {
    // Open to the tests, which add raw bytes to build bodies that the methods below would not
    // produce.
    Bytes b = text("BPS1");
    // Seven bits at a time, lowest first, with the high bit set on the last byte. The decrement
    // gives each number a single form, because a longer form starts where the shorter one ends:
    // 127 is FF and 128 is 00 80.
    void num(uint64_t v)
    {
        for (;;) {
            const uint8_t x = v & 0x7F;
            v >>= 7;
            if (v == 0) {
                b.push_back(0x80 | x);
                return;
            }
            b.push_back(x);
            --v;
        }
    }
    void header(uint64_t source, uint64_t target, const std::string &meta = "")
    {
        num(source);
        num(target);
        num(meta.size());
        b.insert(b.end(), meta.begin(), meta.end());
    }
    // The kind takes the two low bits and the length is stored less one, so a length of 0 cannot
    // be written. Kind 3 with length 3 is (2 << 2) | 3 = 11.
    void action(int kind, uint64_t length) { num(((length - 1) << 2) | uint64_t(kind)); }
    // The sign goes into the lowest bit and the distance above it: 5 becomes 10 and -1 becomes 3.
    void offset(int64_t rel) { num(rel < 0 ? (uint64_t(-rel) << 1) | 1 : uint64_t(rel) << 1); }
    void bytes(const Bytes &d) { b.insert(b.end(), d.begin(), d.end()); }
    // Appends the checksums of the source, the target and the patch so far, in that order; the
    // last one covers the first two. It works on a copy, so one body can be finished against
    // different targets.
    Bytes finish(const Bytes &source, const Bytes &target) const
    {
        Bytes o = b;
        put_le32(o, host_crc32(source.data(), source.size()));
        put_le32(o, host_crc32(target.data(), target.size()));
        put_le32(o, host_crc32(o.data(), o.size()));
        return o;
    }
};

struct Result {
    bool ok = false;
    Bytes data;
};

// Runs the applier chosen by the patch's magic and takes over its buffer: on success the bytes are
// copied and the buffer freed, on refusal the pointer must still be null. An empty source is
// passed as null with size 0.
Result run_patch(const Bytes &source, const Bytes &patch)
{
    uint8_t *out = nullptr;
    size_t size = 0;
    Result r;
    r.ok = qui_patch_apply(source.empty() ? nullptr : source.data(), source.size(), patch.data(), patch.size(), &out,
                           &size);
    if (r.ok) {
        r.data.assign(out, out + size);
        free(out);
    } else {
        EXPECT_EQ(out, nullptr);
    }
    return r;
}

const Bytes kSource = text("ABCDEFGHIJ");

// SourceRead "ABC", TargetRead "xy", SourceCopy back to "B" for 3, TargetCopy of the
// byte just written 3 times (a run through overlap), SourceCopy forward to "J".
Bytes every_action(Bps &p)
{
    const Bytes target = text("ABCxyBCDDDDJ");
    p.header(kSource.size(), target.size(), "meta");
    p.action(0, 3);
    p.action(1, 2);
    p.bytes(text("xy"));
    p.action(2, 3);
    p.offset(1);  // source cursor 0 -> 1 ("B")
    // Output stands at position 8 and reading starts at 7, so the bytes read at 8 and 9 are made
    // by this same action. Copying the three as one block would take bytes not written yet.
    p.action(3, 3);
    p.offset(7);  // target cursor 0 -> 7: the "D" written last, then each byte just copied
    // The source cursor moves only with SourceCopy: the first one left it at 1 + 3 = 4, and the
    // SourceRead before it did not count.
    p.action(2, 1);
    p.offset(5);  // source cursor 4 -> 9 ("J")
    return target;
}

TEST(PatchApply, BpsEveryAction)
{
    Bps p;
    const Bytes target = every_action(p);
    const Result r = run_patch(kSource, p.finish(kSource, target));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data, target);
}

TEST(PatchApply, BpsRefusals)
{
    Bps good;
    const Bytes target = every_action(good);
    const Bytes patch = good.finish(kSource, target);

    // Changes one byte and leaves the footer as it was, so the patch's own checksum no longer
    // fits.
    auto with_byte = [&](size_t at, uint8_t v) {
        Bytes p = patch;
        p[at] = v;
        return p;
    };
    // A correct footer over a changed body.
    auto body = [&](const Bps &b, const Bytes &t) { return b.finish(kSource, t); };

    Bps extra = good;
    extra.b.push_back(0x00);
    Bps wrong_size;
    // Declares 11 source bytes while the checksum in the footer is that of the real ten, so the
    // size alone has to cause the refusal.
    wrong_size.header(kSource.size() + 1, 1);
    wrong_size.action(1, 1);
    wrong_size.bytes(text("A"));
    Bps read_past;
    // The target is declared as 12 too, so the action fits the output and only the limit of the
    // ten source bytes is broken.
    read_past.header(kSource.size(), 12);
    read_past.action(0, 12);
    Bps target_read_past;
    target_read_past.header(kSource.size(), 4);
    target_read_past.action(1, 4);
    // Two bytes where four are announced. The footer follows directly and must not be taken as
    // data.
    target_read_past.bytes(text("ab"));
    Bps source_before_zero;
    source_before_zero.header(kSource.size(), 1);
    source_before_zero.action(2, 1);
    source_before_zero.offset(-1);
    Bps source_past_end;
    source_past_end.header(kSource.size(), 1);
    source_past_end.action(2, 1);
    // The cursor lands on 10, one past the last valid position, 9.
    source_past_end.offset(10);
    Bps target_unwritten;
    target_unwritten.header(kSource.size(), 2);
    target_unwritten.action(1, 1);
    target_unwritten.bytes(text("a"));
    target_unwritten.action(3, 1);
    target_unwritten.offset(1); // reads position 1 while only 0 is written
    Bps too_long;
    too_long.header(kSource.size(), 2);
    // All three bytes are present, but the target has room for two, so the write limit has to stop
    // it.
    too_long.action(1, 3);
    too_long.bytes(text("abc"));
    Bps meta_past;
    // Written by hand because header() always adds as many metadata bytes as it declares; here 500
    // are declared and none follow.
    meta_past.num(kSource.size());
    meta_past.num(1);
    meta_past.num(500);
    Bps endless_number;
    endless_number.header(kSource.size(), 1);
    // Twelve bytes without the end mark carry 84 bits, more than a 64-bit number holds, so the
    // reader has to stop before the mark that follows.
    for (int k = 0; k < 12; ++k)
        endless_number.b.push_back(0x7F);
    endless_number.b.push_back(0x80);

    // The smallest BPS patch has 19 bytes: 4 of magic, three one-byte numbers and a 12-byte
    // footer. The case with 18 bytes is one short of that.
    struct Case {
        const char *what;
        Bytes source;
        Bytes patch;
    } cases[] = {
        {"patch CRC byte changed", kSource, with_byte(patch.size() - 1, patch.back() ^ 1)},
        {"body byte changed", kSource, with_byte(10, patch[10] ^ 0x20)},
        {"another source", text("ABCDEFGHIK"), patch},
        {"source of another size", text("ABCDEFGHIJK"), patch},
        {"declared source size differs", kSource, body(wrong_size, text("A"))},
        {"extra bytes before the footer", kSource, body(extra, target)},
        {"target CRC differs", kSource, good.finish(kSource, text("ABCxyBCDDDDK"))},
        {"SourceRead past the source", kSource, body(read_past, Bytes(12, 'A'))},
        {"TargetRead past the body", kSource, body(target_read_past, text("abab"))},
        {"SourceCopy before the start", kSource, body(source_before_zero, text("A"))},
        {"SourceCopy past the end", kSource, body(source_past_end, text("A"))},
        {"TargetCopy of an unwritten byte", kSource, body(target_unwritten, text("aa"))},
        {"action longer than the target", kSource, body(too_long, text("ab"))},
        {"metadata past the body", kSource, body(meta_past, text("A"))},
        {"number overflowing 64 bits", kSource, body(endless_number, text("A"))},
        {"18 bytes", kSource, Bytes(patch.begin(), patch.begin() + 18)},
        {"bare magic", kSource, text("BPS1")},
    };
    for (const Case &c : cases) {
        // Names the case in any failure, those raised inside run_patch included.
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(run_patch(c.source, c.patch).ok);
    }
}

TEST(PatchApply, BpsTargetSizeOverTheCapIsRefusedWithAMessage)
{
    Bps huge;
    // 1 << 40 is the 1099511627776 in the message. The checksums are right, so it is the declared
    // size that gets the patch refused.
    huge.header(kSource.size(), uint64_t(1) << 40);
    huge.action(1, 1);
    huge.bytes(text("a"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_patch(kSource, huge.finish(kSource, text("a"))).ok);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("launcher: patch refused: a BPS target of 1099511627776 bytes is over the limit"),
              std::string::npos)
        << err;
}

// A null trailer means the usual one for the format; an empty string leaves the trailer out, which
// the truncated patches rely on.
Bytes ips(const std::vector<Bytes> &records, bool wide = false, const char *trailer = nullptr)
{
    Bytes o = wide ? text("IPS32") : text("PATCH");
    for (const Bytes &r : records)
        o.insert(o.end(), r.begin(), r.end());
    const std::string end = trailer ? trailer : (wide ? "EEOF" : "EOF");
    o.insert(o.end(), end.begin(), end.end());
    return o;
}

// The offset has three bytes, or four in the wide form, then two for the size, all highest byte
// first. Empty data gives size 0, which marks a run, and rle() builds on that.
Bytes rec(uint32_t offset, const std::string &data, bool wide = false)
{
    Bytes o;
    if (wide)
        o.push_back(uint8_t(offset >> 24));
    o.push_back(uint8_t(offset >> 16));
    o.push_back(uint8_t(offset >> 8));
    o.push_back(uint8_t(offset));
    o.push_back(uint8_t(data.size() >> 8));
    o.push_back(uint8_t(data.size()));
    o.insert(o.end(), data.begin(), data.end());
    return o;
}

// Adds the count and the value to a record of size 0: three z at offset 5 are 00 00 05, 00 00, 00
// 03, 7A.
Bytes rle(uint32_t offset, uint16_t count, uint8_t value, bool wide = false)
{
    Bytes o = rec(offset, "", wide);
    o.push_back(uint8_t(count >> 8));
    o.push_back(uint8_t(count));
    o.push_back(value);
    return o;
}

TEST(PatchApply, IpsAndIps32Records)
{
    const Bytes src = text("0123456789");
    // Where an expected text holds zero bytes its length is given, since the literal would
    // otherwise end at the first one: 10 + 2 + 1 = 13. In the growing case the second record lies
    // before the first, so records need not be in order.
    struct Case {
        const char *what;
        Bytes source;
        Bytes patch;
        std::string expected;
    } cases[] = {
        {"data and run", src, ips({rec(1, "ab"), rle(5, 3, 'z')}), "0ab34zzz89"},
        {"record past the end zero-fills", src, ips({rec(12, "X")}), std::string("0123456789\0\0X", 13)},
        {"run past the end", src, ips({rle(9, 3, 'r')}), "012345678rrr"},
        {"run of count 0", src, ips({rle(2, 0, 'q')}), "0123456789"},
        {"only the trailer", src, ips({}), "0123456789"},
        {"IPS32 only the trailer", src, ips({}, true), "0123456789"},
        {"IPS32 records", src, ips({rec(0x00000003, "W", true), rle(0, 2, 'v', true)}, true), "vv2W456789"},
        {"missing trailer", src, ips({rec(0, "Q")}, false, ""), "Q123456789"},
        {"bytes after the trailer ignored", src, ips({rec(0, "Q")}, false, "EOFjunkjunk"), "Q123456789"},
        {"empty source grows", Bytes(), ips({rec(4096, "e"), rle(0, 2, 's')}),
         "ss" + std::string(4094, '\0') + "e"},
        {"empty source, no records", Bytes(), ips({}), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run_patch(c.source, c.patch);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(std::string(r.data.begin(), r.data.end()), c.expected);
    }
}

TEST(PatchApply, IpsRefusals)
{
    const Bytes src = text("0123456789");
    Bytes cut_data = ips({rec(0, "abcdef")}, false, "");
    // The header still announces six bytes while four are left.
    cut_data.resize(cut_data.size() - 2);
    Bytes cut_header = text("PATCH");
    // Three offset bytes and one of the two size bytes, so the patch ends inside a record header.
    cut_header.insert(cut_header.end(), {0, 0, 1, 0});
    // A record of size 0 is a run; the count of 5 follows but its value byte does not.
    Bytes cut_run = ips({rec(0, "")}, false, "");
    cut_run.push_back(0);
    cut_run.push_back(5);
    // The shortest patch is the magic and the trailer: 5 + 3 = 8 bytes for IPS and 5 + 4 = 9 for
    // IPS32. The two short cases are one byte below.
    struct Case {
        const char *what;
        Bytes patch;
    } cases[] = {
        {"no magic", text("PATCX\x00\x00\x01\x00\x01" "aEOF")},
        {"four bytes", text("PATC")},
        {"IPS shorter than 8", text("PATCHEO")},
        {"IPS32 shorter than 9", text("IPS32EEO")},
        {"data past the patch", cut_data},
        {"record header past the patch", cut_header},
        {"run value past the patch", cut_run},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(run_patch(src, c.patch).ok);
    }
}

TEST(PatchApply, Ips32OffsetOverTheCapIsRefusedWithAMessage)
{
    testing::internal::CaptureStderr();
    // The output would have to reach 0xFFFFFFF0 + 1 = 4294967281 bytes for a single byte of data.
    EXPECT_FALSE(run_patch(text("abc"), ips({rec(0xFFFFFFF0u, "x", true)}, true)).ok);
    // For a run the count decides: 0x20000000 + 16 = 536870928.
    EXPECT_FALSE(run_patch(text("abc"), ips({rle(0x20000000u, 16, 1, true)}, true)).ok);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("launcher: patch refused: an IPS output of 4294967281 bytes is over the limit"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("an IPS output of 536870928 bytes"), std::string::npos) << err;
}

TEST(PatchApply, ChoiceByMagicAndBadArguments)
{
    uint8_t *out = nullptr;
    size_t size = 0;
    const Bytes p = ips({});
    // A null source with a size is refused, while run_patch shows that null with size 0 is a valid
    // empty source.
    EXPECT_FALSE(qui_patch_apply_ips(nullptr, 3, p.data(), p.size(), &out, &size));
    EXPECT_FALSE(qui_patch_apply_ips(kSource.data(), kSource.size(), nullptr, 0, &out, &size));
    EXPECT_FALSE(qui_patch_apply_ips(kSource.data(), kSource.size(), p.data(), p.size(), nullptr, &size));
    // Each applier checks the magic itself, so an IPS patch handed straight to the BPS applier is
    // refused.
    EXPECT_FALSE(qui_patch_apply_bps(kSource.data(), kSource.size(), p.data(), p.size(), &out, &size));
    // "PATCH" goes to the IPS applier even though a BPS applier exists; "BPS1" to BPS.
    Bps b;
    b.header(kSource.size(), 1);
    b.action(1, 1);
    b.bytes(text("k"));
    const Result r = run_patch(kSource, b.finish(kSource, text("k")));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data, text("k"));
    EXPECT_TRUE(run_patch(kSource, p).ok);
    // Eight bytes with an unknown magic: neither applier may take it.
    EXPECT_FALSE(run_patch(kSource, text("XYZW1234")).ok);
}

} // namespace

/*
 * Checks and cleans the short texts the mod system works with: ids, slash-joined references,
 * checksum texts and UTF-8. The checks work byte by byte on views and keep no state, so they can
 * be called in any order. References are built on the id rule: each part between slashes must
 * itself pass as an id.
 */
#include "mods/mods.h"

static bool is_space_byte(char c)
{
    // ASCII white space only: bytes 0x80 and above belong to UTF-8 characters.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trim_text(std::string_view text)
{
    // Both ends move inwards and stop where they meet, so a text of white space alone gives an
    // empty string.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_space_byte(text[begin]))
        ++begin;
    while (end > begin && is_space_byte(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool is_mod_id(std::string_view text)
{
    // Length is 1 to 96 bytes. Dots are refused at the ends only: "a.b" passes, ".a" does not.
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.')
        return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Capitals fail, so a checksum has one accepted spelling and can be compared as plain text.
static bool is_lower_hex(std::string_view text, size_t length)
{
    if (text.size() != length)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool is_crc32_text(std::string_view text)
{
    return is_lower_hex(text, 8);
}

bool is_sha1_text(std::string_view text)
{
    return is_lower_hex(text, 40);
}

std::vector<std::string> split_mod_reference(std::string_view text, size_t count)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        // "a/b" gives two parts; "a//b" and "a/" give an empty part, which is no id, so the whole
        // reference fails.
        size_t slash = text.find('/', start);
        std::string_view part = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!is_mod_id(part))
            return {};
        parts.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    // An empty result means failure, also for a wrong number of parts.
    if (parts.size() != count)
        return {};
    return parts;
}

void set_error_text(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

bool is_valid_utf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;  // continuation byte, overlong two-byte lead, or beyond U+10FFFF
        }
        // The bytes left include the lead byte, so a sequence cut off at the end fails before the
        // loop reads past it.
        if (text.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = (code << 6) | (cc & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not text.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

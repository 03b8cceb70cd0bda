// UTF-8 well-formedness: paths and names arrive as UTF-8 and are refused otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarn::diagnostics {

// Shortest forms only, no surrogates, nothing above U+10FFFF.
inline bool valid_utf8(std::string_view text)
{
    // The bytes are read as unsigned, because where char is signed the lead-byte tests and the
    // shifts below would work on negative values.
    const auto *p = reinterpret_cast<const uint8_t *>(text.data());
    size_t n = text.size(), i = 0;
    while (i < n) {
        uint8_t c = p[i];
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            i++;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            // A continuation byte without a lead (0x80..0xBF) and the bytes 0xF8..0xFF end here.
            return false;
        }
        // A sequence cut short by the end of the text is refused before its missing bytes are
        // read.
        if (n - i < len)
            return false;
        for (size_t k = 1; k < len; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        // Indexed by sequence length: C0 80 decodes to 0, below the 0x80 that two bytes require,
        // so it is refused.
        static const uint32_t k_min[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < k_min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace quarn::diagnostics
